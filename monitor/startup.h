#pragma once
// The process start-up from the application's look to the main window on the
// screen. The main window's construction starts detection, and its cycle
// runs as soon as the event loop does: what follows it may not hold the GUI
// thread for longer than a pass does.
#include <functional>

class MainWindow;
class QApplication;

namespace startup {

// The application fonts and style sheet first: set once widgets exist, they
// polish every widget again (hundreds of milliseconds) while the cycle runs.
// Then the main window (`made` is called right after it, before any event is
// processed), the reporting link's start when it is enabled, and the splash
// screen, shown for at least a second by a timer of the event loop rather
// than a wait, after which the main window is shown full screen. The caller
// runs the event loop.
MainWindow* startMonitor(QApplication& app, const std::function<void(MainWindow*)>& made = {});

} // namespace startup
