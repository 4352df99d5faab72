#pragma once
// Repaints that follow the machine's pace (new camera frames, the 3 ms
// pass) rather than the operator's: the widgets asked for are repainted
// together, so the window composes and flushes once for all of them, and
// at most once per refresh of the screen: nothing paints faster than the
// screen can show it.
class QWidget;

namespace repaintpacer {

// Repaints w with the others asked for, at the next refresh of the screen.
void request(QWidget* w);
// The screen's refresh period in milliseconds (60 Hz when it tells none).
int periodMs();
// Whether a batch of repaints is still waiting for its refresh.
bool pending();

} // namespace repaintpacer
