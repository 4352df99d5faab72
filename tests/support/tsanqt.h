#pragma once
// Announces Qt's hand-overs to the thread sanitizer (tsanqt.cpp); built into
// the test programs of a build with -fsanitize=thread only.
class QObject;
class QEvent;

namespace tsanqt {
// Called by the application's notify before the receiver sees the event.
void delivering(QObject* receiver, QEvent* event);
} // namespace tsanqt
