/*
 * Counts the runs of runModal still in progress and keeps a queue of boxes to be shown one at a
 * time. A box asked for while a dialog is open, while boxes are held, or while others already wait
 * goes to the back of the queue. Each drain, posted as a queued call on the application object,
 * runs one box and then posts the next drain. So boxes run from the event loop, in order, and only
 * while no kit dialog is open.
 */
#include "widgets/modal.h"

#include <QCoreApplication>
#include <QDialog>
#include <deque>

namespace {
ModalRunner& runner()
{
    static ModalRunner r;
    return r;
}

int gOpen = 0;
bool gHeld = false;
// At most one drain sits in the event queue at a time; drain clears this flag first, so postDrain
// may queue the next one.
bool gDrainPosted = false;
std::deque<std::function<void()>>& waiting()
{
    static std::deque<std::function<void()>> q;
    return q;
}

void drain();

void postDrain()
{
    if (gDrainPosted || gHeld || waiting().empty())
        return;
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object nothing is posted, and the boxes keep waiting.
    if (!app)
        return;
    gDrainPosted = true;
    QMetaObject::invokeMethod(app, &drain, Qt::QueuedConnection);
}

void drain()
{
    gDrainPosted = false;
    if (gOpen > 0 || gHeld || waiting().empty())
        return;
    std::function<void()> box = std::move(waiting().front());
    waiting().pop_front();
    box();
    postDrain(); // a box that opened no dialog leaves the next one to run
}
} // namespace

ModalRunner setModalRunner(ModalRunner r)
{
    ModalRunner old = std::move(runner());
    runner() = std::move(r);
    return old;
}

int runModal(QDialog& dialog)
{
    // The guard decrements in its destructor, so the count drops however the run ends; only the
    // closing of the last open dialog posts a drain.
    struct Open {
        Open() { ++gOpen; }
        ~Open()
        {
            if (--gOpen == 0)
                postDrain();
        }
    } open;
    if (runner())
        return runner()(dialog);
    return dialog.exec();
}

int openModals() { return gOpen; }

void runInTurn(std::function<void()> box)
{
    // Waiting boxes also make a new one wait, so a box never runs ahead of those asked for
    // earlier.
    if (gOpen == 0 && !gHeld && waiting().empty()) {
        box();
        return;
    }
    waiting().push_back(std::move(box));
    postDrain();
}

void holdBoxesInTurn(bool held)
{
    gHeld = held;
    postDrain();
}

bool boxesInTurnHeld() { return gHeld; }

int boxesWaiting() { return int(waiting().size()); }
