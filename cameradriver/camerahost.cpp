/*
 * Keeps one set of hooks, copied in by install(), and passes each call to its hook. An unset hook
 * falls back: run state 1, nothing shown, nothing hidden, a real thread sleep, no keep-alive.
 */
#include "cameradriver/camerahost.h"

#include <QThread>

namespace camerahost {

namespace {
Hooks& store()
{
    static Hooks h;
    return h;
}
} // namespace

void install(const Hooks& hooks) { store() = hooks; }

const Hooks& hooks() { return store(); }

int runState() { return store().runState ? store().runState() : 1; }

bool settingsVisible() { return store().settingsVisible && store().settingsVisible(); }

bool exposurePanelVisible() { return store().exposurePanelVisible && store().exposurePanelVisible(); }

void hideWarning()
{
    if (store().hideWarning)
        store().hideWarning();
}

void sleepMs(int ms)
{
    if (store().sleep)
        store().sleep(ms);
    else
        QThread::msleep(ulong(ms));
}

void keepAlive()
{
    if (store().keepAlive)
        store().keepAlive();
}

void waitAlive(int ms)
{
    if (!store().keepAlive) {
        sleepMs(ms);
        return;
    }
    // With 250 ms this gives keepAlive then sleeps of 100, 100 and 50 ms. Zero or negative ms
    // sleeps nothing.
    for (int left = ms; left > 0; left -= 100) {
        keepAlive();
        sleepMs(left < 100 ? left : 100);
    }
}

} // namespace camerahost
