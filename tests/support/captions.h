#pragma once
// A check over what the operator reads on a screen: every visible button,
// combo box entry and one-line label whose text is wider than the room its
// widget leaves it, and every word-wrapped label whose wrapped text is taller
// than the label (or has a word wider than a line), measured in the font the
// widget has (after its style sheets).
#include <QString>
#include <QStringList>

class QWidget;

// "<text> (<width> > <room>)" for each caption under root that is cut off.
// Skinned buttons that paint their text in a face of their own (ColorButton)
// are not measured here.
QStringList clippedCaptions(QWidget* root);

// "<text>" for each caption under root that its widget does not draw: the
// widget looks the same without it (a text in the colour of its ground, or
// painted over).
QStringList undrawnCaptions(QWidget* root);

// A screenshot for people, with what a person looks for first checked as
// the test's own failures: no caption cut off, every caption drawn. Saved
// at `path` (its folder made); whether it was saved.
bool saveScreenshot(QWidget* root, const QString& path);
