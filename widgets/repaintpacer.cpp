/*
 * Batches repaints requested by the machine's pace. request adds a widget to one shared list and,
 * if no batch is timed yet, starts a single-shot timer that fires one screen period after the last
 * batch. The timer callback clears the flag, restarts the clock, and updates each listed widget
 * that still exists.
 */
#include "widgets/repaintpacer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace repaintpacer {
namespace {

struct Pacer {
    std::vector<QPointer<QWidget>> waiting;
    bool due = false;   // a batch is timed
    QElapsedTimer last; // since the last batch
};

Pacer& pacer()
{
    static Pacer p;
    return p;
}

} // namespace

int periodMs()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double hz = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60.0;
    // For example, 60 Hz gives ceil(16.67) = 17 ms. The rate is clamped to 24–240 Hz, so the
    // period lies between 5 and 42 ms.
    return int(std::ceil(1000.0 / std::clamp(hz, 24.0, 240.0)));
}

bool pending() { return pacer().due; }

void request(QWidget* w)
{
    Pacer& p = pacer();
    // A widget asked for twice in one batch is listed once.
    if (std::find(p.waiting.begin(), p.waiting.end(), w) == p.waiting.end())
        p.waiting.emplace_back(w);
    if (p.due)
        return;
    p.due = true;
    const int period = periodMs();
    // Before the first batch, since equals one period, so the delay is 0; after a batch, the wait
    // is only the rest of the period.
    const qint64 since = p.last.isValid() ? p.last.elapsed() : period;
    QTimer::singleShot(int(std::max<qint64>(0, period - since)), qApp, [] {
        Pacer& q = pacer();
        q.due = false;
        q.last.start();
        std::vector<QPointer<QWidget>> widgets;
        // The list is swapped out before the updates, so a request made meanwhile starts a new
        // batch. QPointer skips widgets deleted while they waited.
        widgets.swap(q.waiting);
        for (const QPointer<QWidget>& v : widgets)
            if (v)
                v->update();
    });
}

} // namespace repaintpacer
