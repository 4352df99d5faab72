#pragma once
// Lays out a program folder: the databases, text files and folders that the
// monitor expects at its first start. What is already there is left as it
// is, so laying out again never loses data.
#include <QString>

// dir: the program folder; filesDir: a folder whose files are copied in at
// the same relative places (may be empty). False when anything could not be
// made; the reason is logged.
bool LayOutProgramFolder(const QString& dir, const QString& filesDir = QString());

// Gives the demonstration's two cameras (slots 1 and 2) the templates and
// regions that "cammer15/demonstration.txt" of the folder names, so that the
// monitor without cameras judges its pictures as they look. A camera that
// already has a template of those steps (other than the layout's picture)
// or any region keeps its own set-up untouched. False, logged, when the
// layout cannot be read or anything cannot be written: the camera's rows are
// then not written, and the next run lays what is missing.
bool LayOutDemonstration(const QString& dir);
