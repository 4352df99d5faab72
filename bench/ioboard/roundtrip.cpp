// How long the IO board link takes, with the polling thread and the simulated
// board running by themselves over a pseudo-terminal:
//  - input: from the board raising an input bit to IOInTrigger reporting it;
//  - output: from IOSetOut + IOFlashOut of output 2 (the alarm) to the board
//    storing a word (command 1) in which that output has the state set,
//    polarity applied, as the factory parameters give it.
//
//   bench_ioboard_roundtrip [--edges N] [--no-check]
//
// Prints median, p99 and maximum of each; exits 1 when an edge or an output
// was not seen within 2 s, or (unless --no-check) when a p99 is above 15 ms.
#include "boardsim.h"
#include "monitor/controlport.h"
#include "monitor/ioframes.h"
#include "params/paramdb.h"
#include "params/wizardpara.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {
using Clock = BoardSim::Clock;
using Ms = std::chrono::duration<double, std::milli>;
constexpr double kTargetP99Ms = 15.0;
constexpr auto kGiveUp = std::chrono::seconds(2);
constexpr int kOutput = 2;

void pause(int maxUs)
{
    std::this_thread::sleep_for(std::chrono::microseconds(QRandomGenerator::global()->bounded(maxUs)));
}

// The reader's own poll must not dominate what is measured.
void spin() { std::this_thread::sleep_for(std::chrono::microseconds(50)); }

// Prints the figures; false when an edge went unseen or (checked) the p99
// misses the target.
bool report(const char* what, std::vector<double> ms, int edges, bool check)
{
    const int missed = edges - int(ms.size());
    if (ms.empty()) {
        std::printf("%-7s no samples: none of %d seen within 2 s\n", what, edges);
        return false;
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double p99 = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))];
    std::printf("%-7s edges %zu  median %.2f ms  p99 %.2f ms  max %.2f ms\n", what, ms.size(), median, p99,
                ms.back());
    if (missed > 0)
        std::printf("%-7s %d of %d not seen within 2 s\n", what, missed, edges);
    return missed == 0 && (!check || p99 <= kTargetP99Ms);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int edges = 300;
    bool check = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--edges") == 0 && i + 1 < argc)
            edges = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--no-check") == 0)
            check = false;
    }

    // The link applies the live record's output polarity; the factory one.
    WizardPara para = FactoryParams();
    gpWPara = &para;

    BoardSim sim;
    if (!sim.open()) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", qPrintable(sim.error()));
        return 2;
    }
    // The board's thread notes when a stored word first shows the output in
    // the state wanted (-1: nothing wanted); nothing is copied per poll.
    std::atomic<int> wanted{-1};
    std::atomic<Clock::rep> storedAt{0};
    sim.setOutputsHook([&](int word) {
        const int w = wanted.load();
        if (w >= 0 && ioframe::outputActive(word, kOutput, para) == (w != 0) && storedAt.load() == 0)
            storedAt.store(Clock::now().time_since_epoch().count());
    });
    sim.start();
    ControlPort port(sim.slavePath());

    std::vector<double> in;
    for (int k = 0; k < edges; ++k) {
        pause(10000); // any phase of the 5 ms poll
        const auto t0 = Clock::now();
        sim.setInput(0, true);
        while (!port.IOInTrigger(0) && Clock::now() - t0 < kGiveUp)
            spin();
        const auto t1 = Clock::now();
        if (t1 - t0 < kGiveUp)
            in.push_back(Ms(t1 - t0).count());
        sim.setInput(0, false);
        while (port.IOState(0, 0) && Clock::now() - t1 < kGiveUp) {
            port.IOInTrigger(0);
            spin();
        }
    }

    // On and off in turn: the word the board holds shows the other state
    // until the new one arrives.
    std::vector<double> out;
    for (int k = 0; k < edges; ++k) {
        pause(10000);
        const bool on = k % 2 == 0;
        storedAt.store(0);
        wanted.store(on ? 1 : 0);
        const auto t0 = Clock::now();
        port.IOSetOut(kOutput, on);
        port.IOFlashOut();
        while (storedAt.load() == 0 && Clock::now() - t0 < kGiveUp)
            spin();
        const Clock::rep at = storedAt.load();
        if (at != 0)
            out.push_back(Ms(Clock::time_point(Clock::duration(at)) - t0).count());
        wanted.store(-1);
    }
    sim.setOutputsHook(nullptr);
    sim.stop();

    const bool inOk = report("input", in, edges, check);
    const bool outOk = report("output", out, edges, check);
    if (check)
        std::printf("target p99 %.0f ms: %s\n", kTargetP99Ms, inOk && outOk ? "met" : "missed");
    std::fflush(stdout);
    return inOk && outOk ? 0 : 1;
}
