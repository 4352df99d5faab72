// The repaints that follow the machine's pace: at most one per refresh of
// the screen, the widgets asked for within one refresh painted together,
// and none lost: the last state asked for is the one on the screen.
#include "kittest.h"

#include "widgets/repaintpacer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QtTest/QTest>
#include <vector>

namespace {

// Paints its state and notes each paint: when, and what it showed.
class StateWidget : public QWidget {
public:
    explicit StateWidget(const QElapsedTimer& clock) : clock_(clock) { resize(40, 30); }
    struct Paint {
        qint64 ns;
        int state;
    };
    int state = 0;
    std::vector<Paint> paints;

protected:
    void paintEvent(QPaintEvent*) override
    {
        paints.push_back({clock_.nsecsElapsed(), state});
        QPainter(this).fillRect(rect(), QColor(state & 0xFF, 0, 0));
    }

private:
    const QElapsedTimer& clock_;
};

// Until the batch asked for is painted (a busy machine fires its timer late).
bool settle()
{
    QElapsedTimer waited;
    waited.start();
    while (repaintpacer::pending() && waited.elapsed() < 10000)
        QTest::qWait(2);
    QTest::qWait(2 * repaintpacer::periodMs());
    return !repaintpacer::pending();
}

} // namespace

using RepaintPacer = KitTest;

// Requests far faster than the screen refreshes, for two widgets: the
// batches lie a refresh period apart however busy the machine is, so the
// paints cannot outnumber the periods between the first request and the
// last paint (a load only makes them fewer). A request that comes while a
// batch waits joins it: the last state asked for is painted.
TEST_F(RepaintPacer, AtMostOnePaintPerRefreshAndTheLastStateIsPainted)
{
    QElapsedTimer clock;
    clock.start();
    StateWidget a(clock), b(clock);
    b.move(60, 0);
    a.show();
    b.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&a));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
    ASSERT_TRUE(settle());
    a.paints.clear();
    b.paints.clear();

    const qint64 periodNs = qint64(repaintpacer::periodMs()) * 1000000;
    int state = 0;
    auto ask = [&] {
        a.state = b.state = ++state;
        repaintpacer::request(&a);
        repaintpacer::request(&b);
    };
    const qint64 firstNs = clock.nsecsElapsed();
    while (clock.nsecsElapsed() - firstNs < 20 * periodNs) {
        ask();
        QCoreApplication::processEvents();
    }
    // The last change comes while a batch waits for its refresh: it joins it.
    if (!repaintpacer::pending())
        ask();
    ASSERT_TRUE(repaintpacer::pending());
    ask();
    ASSERT_TRUE(settle());

    for (const StateWidget* w : {&a, &b}) {
        SCOPED_TRACE(w == &a ? "first widget" : "second widget");
        ASSERT_FALSE(w->paints.empty());
        EXPECT_EQ(w->paints.back().state, state) << "the last state asked for is painted";
        const qint64 spanNs = w->paints.back().ns - firstNs;
        EXPECT_LE(qint64(w->paints.size()), spanNs / periodNs + 1)
            << w->paints.size() << " paints in " << spanNs / 1000 << " us, a refresh every "
            << periodNs / 1000 << " us";
    }
    std::vector<int> statesA, statesB;
    for (const auto& p : a.paints)
        statesA.push_back(p.state);
    for (const auto& p : b.paints)
        statesB.push_back(p.state);
    EXPECT_EQ(statesA, statesB) << "painted together, in the same batches";
}
