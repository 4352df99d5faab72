// How fast the monitoring cycle answers the machine, measured on the real
// main window with the board simulator on a pseudo-terminal as the IO board
// and simulated cameras of 1280 x 1024 delivering 30 frames per second:
//  - edge:    input 0 raised at the board -> clamp and ejector prohibited at the board;
//  - frames in: the countdown tick that ends a step's delay -> the pass that
//             found a frame taken after it from every camera (the step's
//             last camera sent to the judging);
//  - judge:   the countdown tick that ends a step's delay -> its verdict published
//             (on a frame of every camera taken after that tick: a pass
//             that takes the last one gives it, up to a frame period later;
//             a verdict given from the event loop once the cameras' judgements
//             answered is seen at the next pass, up to 3 ms later);
//  - release: verdict published -> the release received by the board
//             (ejector after the product step, clamp after the mold step);
//  - output:  the two together: end of delay -> release at the board;
//  - pass:    the 3 ms pass while no step runs and no frame came, the
//             pass's time per frame taken when frames came, and the pass that
//             finds a new frame of every camera waiting (all taken at once);
//  - slow work: the wall-clock gap between two passes while the settings
//             window runs a USB export, a group backup, a connectivity test
//             and a program update with every command answering after 300 ms.
// The plain cycle runs first with the window hidden (the cycle alone), then
// as the panel runs it, with the window shown: the reporting link off, the
// same with the cameras at 1 frame per second, and the link's client
// attached with the camera images shared (video type 2). Beside each other:
// the GUI thread's own processor time between two passes and the passes a
// second, shown and hidden; the passes a second at 30 and at 1 frame/s; the
// edge with the camera images shared and with the link off.
// With --screen-video, the plain cycle twice with the window shown and the
// reporting link's client attached (it reads the shared frame every 50 ms):
// without video and with the screen image shared, and the gaps between
// two passes over all the cycles of each.
// Then the same cycle with raw frames saved and the automatic template
// update on (the automatic-parts procedure, a defect region retrained after
// every OK cycle), grey 1280 x 1024 at 30 frames per second and colour
// 2448 x 2048 at 10, with the wall-clock gap between two passes from the
// mold step's verdict to the next trigger.
//
//   bench_cycle [--cycles N] [--rounds N] [--cameras N]... [--no-slow-work] [--no-check] [--edge-bound MS]
//               [--every-edge-answered] [--plain | --panel | --raw-update | --screen-video] [--grey | --colour]
//               [--result-images] [--keep] [--slow-disk MS] [--cpus N] [--busy N] [--load N]
//               [--board-priority fifo|normal] [--seed N]
//
// --load N runs every configuration beside N loops of equal priority spread
// over all the machine's processors (loop i on processor i modulo their
// number), as other programs load a whole machine, and judges only the
// edge: every edge answered at the board before its cycle freed the clamp,
// none later than 50 ms. Each run prints, beside the edge's figures, its
// two legs (edge -> the board's report of it, report -> prohibit), each edge
// over 50 ms with the threads' waits for a processor and the processors
// stopped meanwhile, the machine's load over the cycles, the monitor's IO
// thread's policy before and after them, and how often single processors
// were stopped (by the host of a virtual machine; one real-time watcher per
// processor, tests/support/hostpauses.h).
// --board-priority: the board simulator's thread real-time (fifo, the
// default: a board is a device that answers whatever the computer runs) or
// an ordinary thread (normal). Where a real-time thread is refused, it says
// so and why, and runs as an ordinary one.
// --seed N: the moments of the edges (default 1), the same for a seed.
// --every-edge-answered exits 1 when an edge was not answered at the board
// before its cycle freed the clamp (also with --no-check; no time judged).
//
// --busy N runs each configuration twice, alone and then beside N loops of
// equal priority on the same processors (foreign work: child processes that
// spin), and judges the edge beside them against alone: p99 at most 1.2
// times + 5 ms, and at most 50 ms (these alone, the other targets not
// judged).
// --cpus N runs the whole process on the first N processors it may use
// (as `taskset -c 0-3` does for four), a panel with N cores. Each run
// prints the processor time of every thread over its cycles, by name.
//
// --keep leaves each run's program folder (its journal "RECORD.db") in place
// and prints its path. A cycle that does not complete ends the run with what
// the monitor did: a camera lost (no new frame in time after a delay: the
// clamp stays prohibited, as the safety rule wants), or what the cycle waited
// for with the monitor's verdicts.
//
// --panel runs only the plain cycle's four runs (without the slow work);
// --rounds repeats them, each kind once a round and each run a fresh start,
// and the comparisons pool the rounds. A shown window is painted on an X
// server of the benchmark's own (Xvfb, 1920 x 1080) when Xvfb is installed
// and QT_QPA_PLATFORM names no platform, else offscreen; the first line
// says which.
//
// --result-images keeps the OK images of every cycle, so that the image
// writer encodes and syncs images to the disk while the cycles run.
//
// --slow-disk runs each configuration twice, one run after the other: on the
// disk as it is, then with every fsync, fdatasync, rename and unlink of the
// process (SQLite's and Qt's included, on every thread) MS slower, a panel's
// flash card beside an image writer. It prints the calls the GUI thread made
// during the cycles of each, and judges the slow run against the other: the
// longest pass gap less the run queue at most 25 ms, edge -> prohibit p99 at
// most 1.2 times + 5 ms, end of delay -> verdict and -> output p99 at most
// 1.5 times + 20 ms (these alone, with the other targets not judged).
// Both runs open today's journal (2000 records) on the settings window's
// log page every 10 cycles while the cycles run, a record journaled just
// before each opening; they print asked -> shown, the pass gaps that held
// the page's own work and its processor time on the GUI thread, and the
// slow run fails unless every reading was shown with that record first.
//
// Prints median, p99 and maximum of each; exits 1 when a target is missed
// (plain: edge p99 <= 20 ms, output p99 <= 60 ms plus one frame period, idle
// pass p99 <= 0.5 ms, longest gap during the slow work <= 50 ms; raw frames
// and update: output p99 <= 60 ms plus one frame period grey, longest gap
// after the verdict <= 50 ms; screen video: the longest gap between two
// passes, less the run queue or the host's pauses, with the screen shared at
// most 1.5 times the one without; the panel, pooled over the rounds: passes
// a second over the cycles shown at least 0.9 times hidden and with the
// camera images shared at least 0.8 times, the GUI thread's processor time
// at most 0.25 core above hidden (0.35 with the camera images), edge p99
// shown and with the camera images at most 1.5 times hidden plus 5 ms, every
// edge answered, the GUI thread's own work between passes p50 shown at most
// 2 times hidden, passes a second between cycles with the cameras at 30
// frames/s at least 0.7 times those at 1, edge p99 less the host's pauses
// with the camera images shared at most 1.2 times the link off). --edge-bound judges the edge's p99, less what the machine
// took from the threads it crosses (their waits for a processor, leg by leg,
// or the host's pauses), against MS alone, also with --no-check.
#include "bench/common/benchprogram.h"
#include "bench/common/benchstats.h"
#include "bench/common/framereader.h"
#include "bench/common/processorstalls.h"
#include "bench/common/xscreen.h"
#include "tests/support/hostpauses.h"
#include "boardsim.h"
#include "cameradriver/cameraglobals.h"
#include "cameradriver/cameraloss.h"
#include "cameradriver/camerahost.h"
#include "cameradriver/checkcamera.h"
#include "camera/cammerwidget.h"
#include "inspection/cammerrecongnize.h"
#include "inspection/cammersingleton.h"
#include "monitor/controlport.h"
#include "monitor/ioframes.h"
#include "monitor/iothread.h"
#include "monitor/led.h"
#include "monitor/mainwindow.h"
#include "monitor/savefialimagethread.h"
#include "netlink/network.h"
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "params/procedures.h"
#include "params/wizardpara.h"
#include "platform/cameras/simcamera.h"
#include "platform/commandrunner.h"
#include "platform/paneldevice.h"
#include "platform/procmem.h"
#include "platform/background.h"
#include "platform/sysroot.h"
#include "settings/advancefuncwidget.h"
#include "settings/advanceparamwidget.h"
#include "settings/networkparamswidget.h"
#include "settings/settingshost.h"
#include "settings/systemlogwidget.h"
#include "settings/systemsettingwidget.h"
#include "standinclient.h"
#include "tests/support/diskrunner.h"
#include "tests/support/slowdisk.h"
#include "widgets/keyboards.h"
#include "widgets/modal.h"

#include <QApplication>
#include <QGuiApplication>
#include <QDialog>
#include <QFileDialog>
#include <QPushButton>
#include <QAbstractItemModel>
#include <QStackedLayout>
#include <QTableView>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <time.h>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <dirent.h>
#include <sched.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = BoardSim::Clock;
using Ms = std::chrono::duration<double, std::milli>;

using bench::figures;

void print(const char* what, const std::vector<double>& ms)
{
    bench::print(what, ms, 22, 3);
}

// Sleeps a little between passes of the event loop so the cameras' and the
// board's threads keep their cores.
bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    return bench::waitFor(condition, timeoutMs, 2, 200);
}

// The first output word the board received at or after `from` that makes
// `wanted` true, with its time (and the frame); false when none came.
bool boardGot(const BoardSim& board, Clock::time_point from, const std::function<bool(int)>& wanted,
              Clock::time_point* at, BoardSim::HostFrame* frame = nullptr)
{
    for (const BoardSim::HostFrame& f : board.hostFrames()) {
        if (f.cmd == 1 && f.at >= from && wanted(f.value)) {
            *at = f.at;
            if (frame)
                *frame = f;
            return true;
        }
    }
    return false;
}

// --board-priority: the board simulator's thread real-time (the default) or
// an ordinary thread of the normal priority beside the load.
bool gBoardRealTime = true;

// Whether this process may make a real-time thread, and what says so: the
// privilege (root, or CAP_SYS_NICE) or RLIMIT_RTPRIO, and the share of each
// second the kernel leaves real-time threads (sched_rt_runtime_us).
std::string realTimeRights()
{
    std::string out;
    rlimit rt {};
    getrlimit(RLIMIT_RTPRIO, &rt);
    bool capable = false;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "CapEff:", 7) == 0)
                capable = (std::strtoull(line + 7, nullptr, 16) >> 23) & 1; // CAP_SYS_NICE
        std::fclose(f);
    }
    long runtime = -2;
    if (FILE* f = std::fopen("/proc/sys/kernel/sched_rt_runtime_us", "re")) {
        if (std::fscanf(f, "%ld", &runtime) != 1)
            runtime = -2;
        std::fclose(f);
    }
    out = capable ? "CAP_SYS_NICE held" : "no CAP_SYS_NICE";
    out += ", RLIMIT_RTPRIO " + (rt.rlim_cur == RLIM_INFINITY ? std::string("unlimited") : std::to_string(rt.rlim_cur));
    out += ", sched_rt_runtime_us "
        + (runtime == -2 ? std::string("unknown") : runtime < 0 ? std::string("-1 (no limit)") : std::to_string(runtime));
    return out;
}

// A thread's policy and real-time priority as the kernel has them now.
std::string policyOf(int tid)
{
    if (tid == 0)
        return "not found";
    const int policy = sched_getscheduler(tid);
    sched_param p {};
    sched_getparam(tid, &p);
    switch (policy & ~SCHED_RESET_ON_FORK) {
    case SCHED_FIFO: return "SCHED_FIFO " + std::to_string(p.sched_priority);
    case SCHED_RR: return "SCHED_RR " + std::to_string(p.sched_priority);
    case SCHED_OTHER: return "SCHED_OTHER";
    case SCHED_BATCH: return "SCHED_BATCH";
    case SCHED_IDLE: return "SCHED_IDLE";
    default: return "policy " + std::to_string(policy);
    }
}

// The IO board is a device of its own: its simulator's thread runs on the
// processors the process may not use (taskset, --cpus), when the machine has
// any, so it takes nothing from the panel's. Without spare ones it shares
// them, and its waits for a processor are excused from the edge.
void boardOwnProcessors(const BoardSim& board)
{
    cpu_set_t panel;
    CPU_ZERO(&panel);
    if (sched_getaffinity(0, sizeof panel, &panel) != 0)
        return;
    cpu_set_t spare;
    CPU_ZERO(&spare);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    for (int c = 0; c < online && c < CPU_SETSIZE; ++c)
        if (!CPU_ISSET(c, &panel))
            CPU_SET(c, &spare);
    for (int i = 0; i < 1000 && board.threadId() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (board.threadId() == 0)
        return;
    // A board answers at once, whatever else the machine runs: its
    // simulator's thread is not left waiting behind other work (where the
    // system allows a real-time thread), above the monitor's IO thread.
    bool realTime = false;
    if (gBoardRealTime) {
        sched_param rt {};
        rt.sched_priority = 10;
        realTime = sched_setscheduler(board.threadId(), SCHED_FIFO, &rt) == 0;
        if (!realTime)
            std::printf("  the IO board's simulator NOT made a real-time thread (%s; %s): an ordinary thread, its "
                        "waits for a processor are part of the edge\n",
                        std::strerror(errno), realTimeRights().c_str());
    }
    if (CPU_COUNT(&spare) == 0) {
        std::printf("  the IO board's simulator: %s on every processor of the run\n", policyOf(board.threadId()).c_str());
        return;
    }
    if (sched_setaffinity(board.threadId(), sizeof spare, &spare) != 0)
        std::perror("sched_setaffinity (board simulator)");
    else
        std::printf("  the IO board's simulator on the %d processor(s) the panel does not use, %s\n", CPU_COUNT(&spare),
                    policyOf(board.threadId()).c_str());
}

// The threads an input edge crosses on its way to the prohibit at the board,
// in the order of the snapshots: the GUI thread (this one), the thread that
// talks to the board, the board's.
enum EdgeThread : size_t { kGui, kIo, kBoard };

// The edge's time less what the machine took from it, leg by leg: from the
// edge the board's thread answers a poll with the input, and the thread that
// talks to the board takes the report at its next pass and sends the
// prohibit the cycle published for such an edge at once (`prohibit`). When
// that came later than the GUI thread's pass: the thread that talks to the
// board takes the report (and sends the next frame, `taken`); then the GUI
// thread's pass publishes the prohibit (`published`); then the thread that
// talks to the board sends it and the board receives it (`prohibit`). Each
// leg is excused by the waits for a processor of the threads that carry it
// (a thread that only waits beside the edge excuses nothing), or by the
// host's pauses in it.
double edgeOwnMs(const hostpauses::Snapshot& edge, const std::vector<BoardSim::HostFrame>& frames,
                 const hostpauses::Snapshot& published, const BoardSim::HostFrame& prohibit)
{
    // The link's thread prohibits at the edge itself: the board's thread and
    // it carry the whole span, the GUI thread's pass none of it.
    if (published.wallNs == 0 || prohibit.threads.wallNs <= published.wallNs)
        return double(hostpauses::chainOwnNs(edge, {{prohibit.threads, {kIo, kBoard}}})) / 1e6;
    const hostpauses::Snapshot* taken = nullptr;
    for (size_t i = 0; i + 1 < frames.size() && !taken; ++i)
        if (frames[i].threads.wallNs >= edge.wallNs && frames[i].cmd == 2 && frames[i].inputsAnswered >= 0
            && (frames[i].inputsAnswered & 1))
            taken = &frames[i + 1].threads;
    if (!taken || published.wallNs == 0)
        return double(hostpauses::unpausedNs(edge.wallNs, prohibit.threads.wallNs)) / 1e6;
    // The board notes the next frame once it woke: the GUI thread may have
    // published before that, the report being taken already.
    if (taken->wallNs > published.wallNs)
        taken = &published;
    return double(hostpauses::chainOwnNs(edge, {{*taken, {kIo, kBoard}},
                                                {published, {kGui}},
                                                {prohibit.threads, {kIo, kBoard}}}))
        / 1e6;
}

// The calls by kind and file, the digits of a name made '#' (frames,
// temporaries and cameras alike), most frequent first.
std::vector<std::pair<QString, int>> callKinds(const std::vector<slowdisk::Call>& calls)
{
    std::map<QString, int> counts;
    for (const slowdisk::Call& c : calls) {
        QString path = c.path;
        for (QChar& ch : path)
            if (ch.isDigit())
                ch = QLatin1Char('#');
        ++counts[c.what + QLatin1Char(' ') + path];
    }
    std::vector<std::pair<QString, int>> kinds(counts.begin(), counts.end());
    std::stable_sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return kinds;
}

// One run: its cameras, their frames and what the cycle does beside judging.
struct Config {
    int cameras = 1;
    bool colour = false;
    int width = 1280;
    int height = 1024;
    int framePeriodMs = 33;
    int delayTenths = 1;       // of each step
    bool rawAndUpdate = false; // raw frames saved, automatic template update on (a defect region trained)
    bool slowWork = false;
    bool resultImages = false; // every OK cycle's images written (synced) by the image writer
    int cycles = 200;
    bool shown = false; // the main window shown, as the panel always shows it
    // -1: the reporting link off; 0: on with its client attached and no
    // video; 1: the same with the screen image shared; 2: with the camera
    // images shared.
    int video = -1;
    int slowDiskMs = 0; // every sync, rename and unlink of the process this much slower
    bool busy = false;  // beside the busy loops (--busy)
    // Today's journal (2000 records) opened on the settings window's log
    // page every 10 cycles from cycle 5 on (later while the reading before
    // is on its way), while the cycles run.
    bool logPage = false;
    // The panel's kinds of run, pooled over the rounds: 0 hidden, 1 shown,
    // 2 shown with the cameras at 1 frame/s, 3 shown with the camera video
    // shared; -1 none of them.
    int panel = -1;
    int round = 0;
};

// Processor time of the calling thread: its own work, apart from the time
// the system gave to other programs and the time it slept.
double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

// Notes the GUI thread's processor time as each call queued to the
// application object begins: the log page's answer is one.
class QueuedCallStart : public QObject {
public:
    double cpuMs = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall)
            cpuMs = threadCpuMs();
        return false;
    }
};

// Processor time of every thread of the process, by thread (its run time
// in /proc/self/task/*/schedstat), and of the whole process with the
// threads that ended (getrusage).
struct ThreadTimes {
    struct Thread {
        std::string name;
        double ms = 0;
    };
    std::map<int, Thread> byTid;
    double processMs = 0;
    Clock::time_point at;
    static ThreadTimes now()
    {
        ThreadTimes t;
        t.at = Clock::now();
        rusage u {};
        getrusage(RUSAGE_SELF, &u);
        t.processMs = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000
            + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
        DIR* d = opendir("/proc/self/task");
        if (!d)
            return t;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            char path[300], comm[32] = {};
            std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", e->d_name);
            FILE* f = std::fopen(path, "re");
            if (!f)
                continue;
            if (std::fgets(comm, sizeof comm, f))
                comm[std::strcspn(comm, "\n")] = 0;
            std::fclose(f);
            std::snprintf(path, sizeof path, "/proc/self/task/%s/schedstat", e->d_name);
            long long runNs = 0;
            if ((f = std::fopen(path, "re"))) {
                if (std::fscanf(f, "%lld", &runNs) != 1)
                    runNs = 0;
                std::fclose(f);
            }
            t.byTid[std::atoi(e->d_name)] = {comm, double(runNs) / 1e6};
        }
        closedir(d);
        return t;
    }
};

// Samples the threads every 100 ms on a thread of its own, so that the
// threads that end during the cycles (trainings, jobs) are counted with
// what they spent until their last sample.
class ThreadSampler {
public:
    ThreadSampler()
        : seen_(ThreadTimes::now()), thread_([this] {
              pthread_setname_np(pthread_self(), "threadsampler");
              std::unique_lock<std::mutex> l(m_);
              while (!wake_.wait_for(l, std::chrono::milliseconds(100), [this] { return stop_; })) {
                  l.unlock();
                  const ThreadTimes now = ThreadTimes::now();
                  const uint64_t resident = platform::residentBytes();
                  l.lock();
                  merge(now);
                  mostResident_ = std::max(mostResident_, resident);
              }
          })
    {
    }
    ~ThreadSampler() { finish(); }
    // The largest resident size sampled (every 100 ms).
    uint64_t mostResident()
    {
        std::lock_guard<std::mutex> l(m_);
        return mostResident_;
    }
    // The last sample of every thread seen, taken now for the living ones.
    ThreadTimes finish()
    {
        {
            std::lock_guard<std::mutex> l(m_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
        merge(ThreadTimes::now());
        return seen_;
    }

private:
    void merge(const ThreadTimes& now)
    {
        for (const auto& [tid, t] : now.byTid)
            seen_.byTid[tid] = t;
        seen_.processMs = now.processMs;
        seen_.at = now.at;
    }
    std::mutex m_;
    std::condition_variable wake_;
    bool stop_ = false;
    uint64_t mostResident_ = 0;
    ThreadTimes seen_;
    std::thread thread_;
};

// Per thread name, the processor time spent between the two, most first
// (the GUI thread by itself); what threads that ended unseen spent is one
// line of its own.
struct ThreadUse {
    std::string name;
    int threads = 0;
    double ms = 0;
};
std::vector<ThreadUse> threadUse(const ThreadTimes& from, const ThreadTimes& to, int guiTid)
{
    std::map<std::string, ThreadUse> byName;
    double live = 0;
    for (const auto& [tid, t] : to.byTid) {
        const auto before = from.byTid.find(tid);
        const double ms = t.ms - (before != from.byTid.end() && before->second.name == t.name ? before->second.ms : 0);
        const std::string name = tid == guiTid ? std::string("GUI thread") : t.name;
        ThreadUse& u = byName[name];
        u.name = name;
        ++u.threads;
        u.ms += ms;
        live += ms;
    }
    std::vector<ThreadUse> out;
    for (auto& [name, u] : byName)
        out.push_back(u);
    const double ended = (to.processMs - from.processMs) - live;
    if (ended > 0.5)
        out.push_back({"(ended unseen)", 0, ended});
    std::stable_sort(out.begin(), out.end(), [](const ThreadUse& a, const ThreadUse& b) { return a.ms > b.ms; });
    return out;
}

struct Result {
    std::vector<double> edge, judge, output, passIdle, passFrame, passAll;
    std::vector<double> framesIn; // end of delay -> every camera's frame taken after it, the judging begun
    std::vector<double> release; // verdict -> release, of the steps whose verdict was timed
    std::vector<double> edgeOwn; // the edge less what the machine took from its threads
    std::vector<double> gapAfterVerdict; // between two passes from the mold step's verdict to the next edge
    std::vector<double> heldAfterVerdict; // the same less the time the GUI thread waited for a processor
    std::vector<double> slowGaps; // between two passes while the slow work ran
    std::vector<double> passGaps, passHeld; // between any two passes of the cycles, and less the run queue
    std::vector<double> passWork; // the GUI thread's own processor time between two passes
    unsigned long long screenWritten = 0, screenRead = 0; // shared screen frames written, read by the client
    std::vector<std::pair<const char*, double>> slowLongest; // per piece of work
    std::vector<slowdisk::Call> guiDiskCalls; // syncs, renames and unlinks of the GUI thread during the cycles
    int cycles = 0;
    std::vector<ThreadUse> threadTimes; // over the cycles
    double cyclesWallMs = 0;
    double loadBefore = 0, loadAfter = 0; // the machine's 1-minute load around the cycles
    uint64_t mostResident = 0;             // the process's largest resident size over the cycles
    double warmEdge = -1, warmOutput = -1;  // the warm-up cycle's edge and its slower step's output
    int unjudged = 0; // cycles ended without a verdict for want of a fresh frame
    int answered = 0; // edges answered with the prohibit at the board
    // Edges whose cycle freed the clamp at the board before the board got
    // their prohibit: the machine could have closed on an unchecked mold.
    int unanswered = 0;
    // The timed edges' two legs: edge -> the board's report of it sent (the
    // wait for the next poll), and that report -> the prohibit received.
    std::vector<double> edgePoll, edgeLink;
    // Each edge over kEdgeLateMs, with its legs and the threads' waits for
    // a processor during it.
    std::vector<std::string> lateEdges;
    // The machine's 1-minute load and its runnable threads (/proc/loadavg),
    // sampled at each cycle: lowest, highest, and the mean of the runnable.
    double loadLow = 0, loadHigh = 0, runnableMean = 0;
    // The monitor's IO thread's policy before and after the cycles.
    std::string ioPolicyBefore, ioPolicyAfter;
    // Stops of single processors over the cycles (by the host of a virtual
    // machine): how many, their time in all, those of 50 ms or more, the
    // longest.
    int stalls = 0, longStalls = 0;
    double stalledMs = 0, longestStallMs = 0;
    // The log page: readings asked, shown (asked -> the table filled, ms),
    // and those that showed the record journaled just before them first.
    int logAsked = 0, logNewest = 0;
    std::vector<double> logShown;
    // The pass gaps (less the run queue) that held the page's own work on
    // the GUI thread: the asking, the filling of the table.
    std::vector<double> logGaps;
    // The GUI thread's processor time of the asking and of the filling.
    std::vector<double> logAskCpu, logFillCpu;
};

constexpr int kSlowCommandMs = 300;
// An edge answered later than this is told one by one.
constexpr double kEdgeLateMs = 50;

// The machine's 1-minute load average and the threads runnable now
// (/proc/loadavg); false when it cannot be read.
bool machineLoad(double* load, int* runnable)
{
    FILE* f = std::fopen("/proc/loadavg", "re");
    if (!f)
        return false;
    double l1 = 0, l5 = 0, l15 = 0;
    int running = 0, total = 0;
    const bool read = std::fscanf(f, "%lf %lf %lf %d/%d", &l1, &l5, &l15, &running, &total) == 5;
    std::fclose(f);
    if (read) {
        *load = l1;
        *runnable = running;
    }
    return read;
}

// The words the board stores, watched from the board's own thread without
// a lock the monitor's or the benchmark's threads hold: while an edge waits
// for its prohibit the benchmark reads only these, so that it never holds
// the simulator's lock (a thread of the normal priority, it could be kept
// from a processor while the real-time board waits for it).
struct StoredWords {
    std::atomic<int> last{0};         // the word the board holds
    std::atomic<int64_t> lastNs{0};   // when it was stored
    std::atomic<int64_t> armedNs{0};  // the edge's time; 0 none watched
    std::atomic<int64_t> prohibitNs{0}; // the first word since, clamp and ejector prohibited
    std::unique_ptr<WizardPara> polarity;

    void stored(int word)
    {
        const int64_t now = hostpauses::nowNs();
        last.store(word);
        lastNs.store(now);
        if (armedNs.load() != 0 && prohibitNs.load() == 0 && ioframe::outputActive(word, 0, *polarity)
            && ioframe::outputActive(word, 1, *polarity))
            prohibitNs.store(now);
    }
    void arm(int64_t edgeNs)
    {
        prohibitNs.store(0);
        armedNs.store(edgeNs);
    }
};

bool gKeepFolders = false; // --keep: each run's folder (journal, log) stays for a look afterwards

void putFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
}

// The settings window's maintenance work on a system whose every command
// answers slowly, the passes running on their own timer meanwhile; the
// wall-clock gaps between consecutive passes.
bool slowWork(MainWindow* window, Result* out)
{
    DiskRunner runner;
    runner.listing = kSystemAndStick;
    runner.setDelayMs(kSlowCommandMs);
    DiskRunner::resetSystem();
    platform::CommandRunner& before = platform::CommandRunner::instance();
    platform::CommandRunner::setInstance(&runner);
    const settingshost::Hooks hooksBefore = settingshost::hooks();
    settingshost::Hooks h = hooksBefore;
    h.stopWatchdog = [] {};
    h.exitProgram = [](int) {};
    settingshost::install(h);
    const ModalRunner modalBefore = setModalRunner([](QDialog& d) {
        if (auto* files = qobject_cast<QFileDialog*>(&d))
            files->selectFile(platform::sysPath("/mnt/app.tar.gz"));
        return int(QDialog::Accepted);
    });

    bool recording = false;
    Clock::time_point last{};
    double longest = 0;
    QObject::disconnect(window->runTimer, &QTimer::timeout, nullptr, nullptr);
    QObject::connect(window->runTimer, &QTimer::timeout, window, [&, window] {
        const auto now = Clock::now();
        if (recording && last != Clock::time_point{}) {
            const double gap = Ms(now - last).count();
            out->slowGaps.push_back(gap);
            longest = std::max(longest, gap);
        }
        last = now;
        window->Run();
    });
    window->resize(1920, 1080);
    window->show();
    *gpWParaBak = *gpWPara;
    window->mainStack->setCurrentIndex(1);
    window->runTimer->start();
    waitFor([] { return false; }, 300); // painted once, as before anyone presses
    SystemSettingWidget& settings = *window->settingsWindow;

    struct Piece {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> press;
    };
    const Piece pieces[] = {
        {"USB export", [] {}, [&] { emit settings.advanceFunctions->exportButton->clicked(); }},
        {"group backup", [] { putFile("cammer11/template0.bmp", QByteArray(32 << 20, 't')); },
         [&] {
             settings.advanceParams->groupName->setText("Big");
             emit settings.advanceParams->backupButton->clicked();
         }},
        {"connectivity test", [] {}, [&] { settings.networkParams->testButton->click(); }},
        // Last: it stops detection for the restart that follows.
        {"program update",
         [] {
             DiskRunner::resetSystem();
             putFile(platform::sysPath("/mnt/app.tar.gz"), QByteArray(16 << 20, 'u'));
         },
         [&] { emit settings.advanceFunctions->updateButton->clicked(); }},
    };
    bool ok = true;
    for (const Piece& p : pieces) {
        p.prepare();
        const size_t commandsBefore = runner.calls().size();
        bool pressed = false;
        longest = 0;
        last = {};
        recording = true;
        QTimer::singleShot(0, &settings, [&] {
            p.press();
            pressed = true;
        });
        // Until the press was made and the work was quiet for 50 ms (an
        // answer may start the next piece a little later).
        QElapsedTimer t;
        t.start();
        qint64 quietSince = -1;
        const bool ended = waitFor(
            [&] {
                if (!pressed || platform::backgroundPending() > 0)
                    quietSince = -1;
                else if (quietSince < 0)
                    quietSince = t.elapsed();
                return quietSince >= 0 && t.elapsed() - quietSince >= 50;
            },
            30000);
        recording = false;
        const int commands = int(runner.calls().size() - commandsBefore);
        std::printf("  slow work: %-18s %5lld ms, %d command(s), longest gap %.1f ms\n", p.name,
                    static_cast<long long>(t.elapsed()), commands, longest);
        out->slowLongest.emplace_back(p.name, longest);
        if (!ended) {
            std::fprintf(stderr, "the %s did not end\n", p.name);
            ok = false;
            break;
        }
    }

    QObject::disconnect(window->runTimer, &QTimer::timeout, nullptr, nullptr);
    window->runTimer->stop();
    setModalRunner(modalBefore);
    settingshost::install(hooksBefore);
    platform::CommandRunner::setInstance(&before);
    QDir(platform::sysPath("/mnt")).removeRecursively();
    QDir(platform::sysPath("/proc")).removeRecursively();
    return ok;
}

// The moments the edges come at (the wait before each), from --seed.
QRandomGenerator gSchedule(1);
// The processors' stops, watched throughout.
bench::ProcessorStalls* gStalls = nullptr; // the process's own watchers

// The edge's two legs from the board's frames: the poll the board answered
// with the input raised (its report sent then), then the prohibit. An edge
// over kEdgeLateMs is told with the waits for a processor of the threads it
// crosses, leg by leg, and the host's pauses.
void noteEdgeLegs(int cycle, Clock::time_point edgeAt, const hostpauses::Snapshot& edgeSnap, Clock::time_point at,
                  const BoardSim::HostFrame& prohibit, const hostpauses::Snapshot& published,
                  const std::vector<BoardSim::HostFrame>& frames, Result* out)
{
    const BoardSim::HostFrame* report = nullptr;
    for (const BoardSim::HostFrame& f : frames) {
        if (f.at >= edgeAt && f.cmd == 2 && f.inputsAnswered >= 0 && (f.inputsAnswered & 1)) {
            report = &f;
            break;
        }
    }
    if (!report || report->at > at)
        return;
    out->edgePoll.push_back(Ms(report->at - edgeAt).count());
    out->edgeLink.push_back(Ms(at - report->at).count());
    const double total = Ms(at - edgeAt).count();
    if (total <= kEdgeLateMs)
        return;
    auto waited = [](const hostpauses::Snapshot& from, const hostpauses::Snapshot& to, size_t t) {
        return to.queuedNs.size() > t && from.queuedNs.size() > t ? double(to.queuedNs[t] - from.queuedNs[t]) / 1e6
                                                                  : -1.0;
    };
    const hostpauses::Snapshot& reported = report->threads;
    const int64_t atNs = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    std::string stopped;
    if (gStalls) {
        for (const bench::ProcessorStalls::Stall& st : gStalls->between(edgeSnap.wallNs, atNs)) {
            if (st.ms() < 10)
                continue; // a real-time thread's turn there, or a short stop: not what holds an edge this long
            char one[64];
            std::snprintf(one, sizeof one, "%sprocessor %d %.1f ms", stopped.empty() ? "" : ", ", st.cpu, st.ms());
            stopped += one;
        }
    }
    char line[800];
    std::snprintf(line, sizeof line,
                  "cycle %d: %.1f ms; the board's report after %.1f ms (waits for a processor: IO thread %.1f, "
                  "board %.1f), the prohibit %.1f ms after it (IO thread %.1f, board %.1f); the GUI thread's "
                  "pass published it %s; the host's pauses %.1f ms; processors stopped 10 ms or more meanwhile: %s",
                  cycle, total, Ms(report->at - edgeAt).count(), waited(edgeSnap, reported, kIo),
                  waited(edgeSnap, reported, kBoard), Ms(at - report->at).count(),
                  waited(reported, prohibit.threads, kIo), waited(reported, prohibit.threads, kBoard),
                  published.wallNs == 0
                      ? "not before"
                      : (std::to_string(int(double(published.wallNs - edgeSnap.wallNs) / 1e6)) + " ms after the edge")
                            .c_str(),
                  double(hostpauses::Watcher::instance().heldNs(edgeSnap.wallNs, atNs)) / 1e6,
                  stopped.empty() ? "none" : stopped.c_str());
    out->lateEdges.push_back(line);
}

// One program folder, board and set of cameras; runs the cycles.
bool measure(const Config& cfg, Result* out)
{
    const int cameras = cfg.cameras;
    const int cycles = cfg.cycles;
    const bool withSlowWork = cfg.slowWork;
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    if (gKeepFolders) {
        dir.setAutoRemove(false);
        std::printf("program folder kept: %s/program\n", qPrintable(dir.path()));
    }
    QDir(dir.path()).mkpath("root/dev");
    QDir(dir.path()).mkpath("root/tmp");
    QDir(dir.path()).mkpath("program");
    platform::setSysRoot(dir.path() + "/root");
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path() + "/program");

    camsdk::resetSimulators();
    camsdk::SimBus& bus = camsdk::simBus(camsdk::Vendor::MindVision);
    bus.setActive(true);
    std::vector<camsdk::SimCameraPtr> cams;
    for (int c = 0; c < cameras; ++c) {
        camsdk::SimSpec spec;
        spec.serial = QByteArray("BENCH-") + QByteArray::number(c);
        spec.sensorWidth = cfg.width;
        spec.sensorHeight = cfg.height;
        spec.colour = cfg.colour;
        cams.push_back(bus.add(spec));
        cams.back()->setGrey(200);
        cams.back()->setFramePeriodMs(cfg.framePeriodMs);
    }
    StoredWords words; // before the board: its thread may call into it until the board is gone
    BoardSim board;
    if (!board.open() || !board.link(platform::sysPath("/dev/ttyS0"))) {
        std::fprintf(stderr, "no pseudo-terminal: %s\n", qPrintable(board.error()));
        return false;
    }
    board.start();
    boardOwnProcessors(board);

    WizardPara para = FactoryParams();
    para.enable_correct = -1;
    para.prohibit_optimize = 1; // the sensor's own size
    para.max_mold_num = 1;
    para.ng_max_num = 5;
    para.ok_record_max_num = cfg.resultImages ? 50 : 0;
    para.detect_delay[0] = cfg.delayTenths;
    para.detect_delay[1] = cfg.delayTenths; // after the product step
    para.enable_color_camera = cfg.colour ? 1 : 0;
    para.enable_gray_channel = 1;
    if (cfg.rawAndUpdate) {
        para.procedure = para.procedure_requested = ProcAutoParts;
        para.template_auto_update = 1;
    }
    if (cfg.video >= 0) {
        para.cntnet_enable = 1;
        para.video_type = cfg.video;
        std::strcpy(para.CntNet_UseName, "eth0");
    }
    if (!CreateParamDatabase("PARAM.db", para) || !OpenSqlite(QLatin1String(kParamConnection), "PARAM.db"))
        return false;
    // A dark and a bright area: a good part (grey 200) has neither. With the
    // template update, a defect region in place of the dark area: the update
    // retrains its model after every OK cycle.
    if (cfg.rawAndUpdate)
        bench::writeTwoRegionSteps(cameras, {MethodDefect, 5, 30}, {MethodWhiteArea, 0, 250});
    else
        bench::writeTwoRegionSteps(cameras, {MethodBlackArea, 0, 60}, {MethodWhiteArea, 0, 250});
    CloseSqlite(QLatin1String(kParamConnection));
    // As the start-up orders it: the link, the window, the screen frame.
    std::unique_ptr<CNT_Net> net;
    if (cfg.video >= 0) {
        net = std::make_unique<CNT_Net>(nullptr, 0);
        gpNet = net.get();
    }
    auto* window = bench::startWindow();
    // As the monitor starts: the cycles' jobs make no thread.
    platform::prepareBackgroundWorkers(platform::kWorkersAhead);
    bool ok = numCamera == cameras;
    if (!ok)
        std::fprintf(stderr, "%d cameras opened, %d wanted\n", numCamera, cameras);
    std::unique_ptr<StandInClient> client;
    std::unique_ptr<bench::SharedFrameReader> reader;
    if (ok && cfg.shown) {
        window->showFullScreen(); // as the monitor shows it
        ok = waitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 5000);
        if (!ok)
            std::fprintf(stderr, "the window was not shown\n");
    }
    if (ok && net) {
        net->CNT_FirstInit();
        client = std::make_unique<StandInClient>(net->serverPort());
        ok = client->connectToServer() && waitFor([&] { return net->clientAlive.load(); }, 3000)
            && (cfg.video == 0 || waitFor([&] { return net->memInfoSent; }, 3000));
        if (ok && cfg.video == 1) {
            const VideoShareInfo frame = net->videoShares.value(0);
            reader = std::make_unique<bench::SharedFrameReader>(frame.shmid, frame.semid, frame.size);
        }
        if (ok && cfg.video == 2) {
            // The client reads the first camera's frame as it comes.
            const VideoShareInfo frame = net->videoShares.value(*usedSlots().begin());
            reader = std::make_unique<bench::SharedFrameReader>(frame.shmid, frame.semid, frame.size);
        }
        if (!ok)
            std::fprintf(stderr, "the link's client not attached\n");
    }
    if (ok && cfg.rawAndUpdate) {
        // The cameras' own frames become the templates before the first cycle.
        ok = waitFor([&] { return window->frameCount[*(usedSlots().end() - 1)] > 3; }, 10000);
        window->Run();
        for (int c : usedSlots()) {
            CammerWidget* v = window->cameraViews[c];
            for (int s = 0; s < 2 && ok; ++s) {
                ok = v->SaveReTrainImage(s);
                v->recong->CreateShape(s);
                v->recong->VarTrain(s);
            }
        }
        window->saveOriginalImages = 1;
    }

    // The board's stored words, watched from its thread from now on.
    words.polarity = std::make_unique<WizardPara>(*gpWPara);
    words.last.store(board.outputs());
    board.setOutputsHook([&words](int word) { words.stored(word); });

    // The threads an edge crosses, followed from now on: their waits for a
    // processor are noted at every event of its way.
    std::vector<int> edgeThreads{hostpauses::threadId(), hostpauses::threadNamed("IOThread"), board.threadId()};
    out->ioPolicyBefore = policyOf(edgeThreads[kIo]);
    const bool followed = edgeThreads[kIo] != 0 && edgeThreads[kBoard] != 0;
    if (followed)
        board.followThreads(edgeThreads);
    bool edgePending = false; // raised at the board, not yet published as prohibited
    hostpauses::Snapshot published;

    // The same slots as the start-up connects, with their times taken.
    Clock::time_point tickAt{};
    // Per step, when the tick that ended its delay ran: a slow pass may end
    // both steps' delays before the cycle below looks for the first.
    Clock::time_point endedAt[8] = {};
    // Per step, its tick -> verdict of this cycle (-1 until timed): the
    // release is paired with its own step's verdict.
    double judgedMs[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int tickStep = 0;
    int delaysEnded = 0;
    bool verdictWaits = false; // the step ended its delay and waits for frames taken after it
    bool framesWait = false;   // and its judging did not begin yet
    int verdictsAtTick = 0;    // and the verdicts given before it
    for (int i = 0; i < 8 && ok; ++i) {
        QTimer* t = window->countdownTimers[i];
        QObject::disconnect(t, &QTimer::timeout, nullptr, nullptr);
        QObject::connect(t, &QTimer::timeout, window, [&, window, t, i] {
            const auto t0 = Clock::now();
            const int verdicts = window->verdicts;
            window->TimerUp(i);
            if (!t->isActive()) { // this tick ended the delay
                tickAt = t0;
                endedAt[i] = t0;
                tickStep = i;
                judgedMs[i] = -1;
                delaysEnded |= 1 << i;
                verdictWaits = window->verdicts == verdicts;
                verdictsAtTick = verdicts;
                framesWait = verdictWaits && window->awaitingFrames[i];
                if (!verdictWaits)
                    out->judge.push_back(judgedMs[i] = Ms(Clock::now() - t0).count());
            }
        });
    }
    bool logWorked = false; // the log page worked on the GUI thread since the last pass
    bool afterVerdict = false; // the mold step's verdict came and the next edge did not yet
    Clock::time_point lastPass{};
    hostpauses::Mark lastMark;
    bool cycling = false; // every gap from the first edge to the end of the last cycle
    Clock::time_point lastAnyPass{};
    hostpauses::Mark lastAnyMark;
    double lastAnyCpu = 0;
    QObject::disconnect(window->runTimer, &QTimer::timeout, nullptr, nullptr);
    QObject::connect(window->runTimer, &QTimer::timeout, window, [&, window] {
        const auto at = Clock::now();
        const hostpauses::Mark mark = hostpauses::Mark::now();
        const double cpu = threadCpuMs();
        if (cycling && lastAnyPass != Clock::time_point{}) {
            const double gap = Ms(at - lastAnyPass).count();
            out->passGaps.push_back(gap);
            out->passHeld.push_back(double(hostpauses::ownNs(lastAnyMark, mark)) / 1e6);
            out->passWork.push_back(cpu - lastAnyCpu);
            if (logWorked)
                out->logGaps.push_back(out->passHeld.back());
        }
        logWorked = false;
        lastAnyPass = at;
        lastAnyMark = mark;
        lastAnyCpu = cpu;
        // A verdict given from the event loop since the last pass (its
        // cameras judged off the GUI thread): taken at this pass's start, up
        // to one pass later than it came.
        if (verdictWaits && window->verdicts != verdictsAtTick) {
            verdictWaits = false;
            out->judge.push_back(judgedMs[tickStep] = Ms(at - tickAt).count());
        }
        if (afterVerdict && lastPass != Clock::time_point{}) {
            const double gap = Ms(at - lastPass).count();
            out->gapAfterVerdict.push_back(gap);
            out->heldAfterVerdict.push_back(double(hostpauses::ownNs(lastMark, mark)) / 1e6);
        }
        lastPass = at;
        lastMark = mark;
        bool idle = true;
        for (int l = 0; l < 8; ++l)
            idle = idle && !window->countdownTimers[l]->isActive();
        auto frames = [window] {
            int n = 0;
            for (int c = 0; c < 8; ++c)
                n += window->frameCount[c];
            return n;
        };
        const int framesBefore = frames();
        const auto t0 = Clock::now();
        window->Run();
        const double ms = Ms(Clock::now() - t0).count();
        if (framesWait && !window->awaitingFrames[tickStep]) {
            framesWait = false;
            out->framesIn.push_back(Ms(Clock::now() - tickAt).count());
        }
        if (edgePending) {
            int word;
            {
                QMutexLocker lock(pMutexIO);
                word = gDataOut;
            }
            if (ioframe::outputActive(word, 0, *gpWPara) && ioframe::outputActive(word, 1, *gpWPara)) {
                edgePending = false;
                published = hostpauses::Snapshot::of(edgeThreads);
            }
        }
        if (verdictWaits && window->verdicts != verdictsAtTick) {
            verdictWaits = false;
            out->judge.push_back(judgedMs[tickStep] = Ms(Clock::now() - tickAt).count());
        }
        const int taken = frames() - framesBefore;
        if (!idle || window->runTimer->interval() != 3)
            return;
        if (taken == 0)
            out->passIdle.push_back(ms);
        else
            out->passFrame.push_back(ms / taken);
    });

    const WizardPara& live = *gpWPara;
    auto active = [&](int word, int n) { return ioframe::outputActive(word, n, live); };
    ok = ok && waitFor([&] { return window->frameCount[cameras - 1] > 3; }, 10000);
    // The cycles begin once the start has trained every camera (one after
    // the other, beside the passes): a step due before its camera is trained
    // waits for it, which is the start's time, not a cycle's.
    ok = ok && waitFor([&] { return window->trainingsRunning() == 0 && platform::backgroundPending() == 0; }, 120000);
    QString stuck; // what a cycle that did not complete waited for
    // The log page: a day's journal to read, and when each reading is shown.
    SystemSettingWidget* settingsWindow = window->settingsWindow;
    QueuedCallStart queuedCall;
    Clock::time_point logAskedAt{};
    QString logMark;
    bool logDue = false;
    if (ok && cfg.logPage) {
        for (int i = 0; i < 2000; ++i)
            window->InsertRecord(QStringLiteral("an earlier record of the day, %1").arg(i));
        ok = window->journal().flush(20000);
        qApp->installEventFilter(&queuedCall);
        QObject::connect(settingsWindow, &SystemSettingWidget::pListWClick, window, [&, settingsWindow] {
            if (logAskedAt == Clock::time_point{})
                return;
            out->logShown.push_back(Ms(Clock::now() - logAskedAt).count());
            out->logFillCpu.push_back(threadCpuMs() - queuedCall.cpuMs);
            logWorked = true;
            logAskedAt = {};
            QAbstractItemModel* shown = settingsWindow->systemLog->table->model();
            if (shown && shown->index(0, 2).data().toString() == logMark)
                ++out->logNewest;
        });
    }
    // The disk slow from the first cycle on (the start and the templates'
    // training before it are no part of the figures).
    slowdisk::setDelayMs(cfg.slowDiskMs);
    slowdisk::clearWatched();
    slowdisk::watchThisThread();
    // A cycle whose prohibit the board did not get: when the monitor had
    // judged both steps.
    int verdictsAtEdge = 0;
    Clock::time_point edgeAt, cycleJudgedAt;
    // A camera lost during a cycle ends the cycle without a verdict, the
    // clamp held prohibited until one after the recovery: the safety rule at
    // work, told as such.
    int lossesBefore = gLost;
    int lostCameras = 0, lostStep = -1, lostWaitMs = 0;
    auto lost = [&] {
        if (!gisLost && gLost == lossesBefore)
            return false;
        if (lostCameras == 0) {
            lostCameras = window->noFreshFrameCameras;
            lostStep = window->noFreshFrameStep;
            lostWaitMs = lostStep >= 0 && lostStep < 8 ? window->freshWaitMs[lostStep] : 0;
            for (int c = 0; c < 8 && lostCameras == 0; ++c)
                if (CameraWatch::instance().lossShown[c])
                    lostCameras = 1 << c;
        }
        return true;
    };
    bool heldBefore = false; // the last cycle ended without a verdict
    int loadSamples = 0;
    long runnableSum = 0;
    cycling = true;
    double load[1] = {};
    if (getloadavg(load, 1) == 1)
        out->loadBefore = load[0];
    auto sampler = std::make_unique<ThreadSampler>();
    ThreadTimes timesBefore = ThreadTimes::now();
    int64_t cyclesFromNs = hostpauses::nowNs();
    lastAnyPass = {};
    // Cycle -1 warms up: the first cycle after the start fills the frame
    // pools, the judgements' and the writers' buffers (their pages first
    // touched then). It is reported on a line of its own, not in the figures.
    for (int k = -1; k < cycles && ok; ++k) {
        if (k == 0) {
            out->warmEdge = out->edge.empty() ? -1 : out->edge.back();
            out->warmOutput = out->output.empty() ? -1 : *std::max_element(out->output.begin(), out->output.end());
            for (std::vector<double>* v : {&out->edge, &out->edgeOwn, &out->framesIn, &out->judge, &out->output, &out->release,
                                           &out->passIdle, &out->passFrame, &out->gapAfterVerdict,
                                           &out->heldAfterVerdict, &out->passGaps, &out->passHeld, &out->passWork})
                v->clear();
            out->cycles = out->answered = out->unjudged = out->unanswered = 0;
            out->edgePoll.clear();
            out->edgeLink.clear();
            out->lateEdges.clear();
            cyclesFromNs = hostpauses::nowNs();
            timesBefore = ThreadTimes::now();
        }
        lossesBefore = gLost;
        // Any phase of the pass and of the board's poll, the same for a seed.
        waitFor([] { return false; }, 20 + int(gSchedule.bounded(30)));
        // The input stays low until the thread that talks to the board took
        // a report of it: a low no poll saw is no edge any board could see
        // (on a busy machine the poll may come late).
        waitFor(
            [] {
                QMutexLocker lock(pMutexIO);
                return (gDataIn & 1) == 0;
            },
            20000);
        if (client)
            client->sendHeartbeat(); // the client stays alive past the link's 60 s watchdog
        // Every 10 cycles, or once the reading before is shown: a newer
        // reading would drop the answer of the one on its way.
        logDue = logDue || (cfg.logPage && k % 10 == 5);
        if (logDue && !settingsWindow->recordsReading()) {
            logDue = false;
            // An operator's record, then the page opened (again) on today.
            logMark = QStringLiteral("the log page opened at cycle %1").arg(k);
            window->InsertRecord(logMark);
            if (window->mainStack->currentIndex() != 1) {
                *gpWParaBak = *gpWPara;
                window->mainStack->setCurrentIndex(1);
            }
            logAskedAt = Clock::now();
            ++out->logAsked;
            const double askCpu = threadCpuMs();
            settingsWindow->tabButtons()[7]->click();
            out->logAskCpu.push_back(threadCpuMs() - askCpu);
            logWorked = true;
        }
        double loadNow = 0;
        int runnable = 0;
        if (machineLoad(&loadNow, &runnable)) {
            out->loadLow = loadSamples == 0 ? loadNow : std::min(out->loadLow, loadNow);
            out->loadHigh = std::max(out->loadHigh, loadNow);
            runnableSum += runnable;
            ++loadSamples;
        }
        edgeAt = Clock::now();
        const hostpauses::Snapshot edgeSnap = hostpauses::Snapshot::of(edgeThreads);
        const int64_t edgeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(edgeAt.time_since_epoch()).count();
        verdictsAtEdge = window->verdicts;
        cycleJudgedAt = {};
        afterVerdict = false;
        published = {};
        edgePending = true;
        words.arm(edgeNs);
        board.setInput(0, true);
        Clock::time_point at;
        BoardSim::HostFrame prohibit;
        // Long enough for a machine that runs twice as many programs as it
        // has cores: the figure judged is the edge's time, not this wait.
        // After a cycle without a verdict the board may hold both prohibited
        // already: nothing changes, so no word is sent. A cycle judged and
        // its clamp freed at the board with no prohibit before is an edge
        // not answered. Only the words watched from the board's thread are
        // read meanwhile.
        bool freedFirst = false;
        ok = waitFor(
                 [&] {
                     if (cycleJudgedAt == Clock::time_point{} && window->verdicts >= verdictsAtEdge + 2)
                         cycleJudgedAt = Clock::now();
                     const int held = words.last.load();
                     freedFirst = words.prohibitNs.load() == 0 && window->verdicts >= verdictsAtEdge + 2
                         && words.lastNs.load() > edgeNs && !active(held, 0);
                     return words.prohibitNs.load() != 0 || freedFirst
                         || (heldBefore && active(held, 0) && active(held, 1)) || lost();
                 },
                 20000)
            && !lost();
        words.armedNs.store(0);
        if (!ok) {
            stuck = QStringLiteral("the prohibit at the board");
            if (!lost() && !heldBefore)
                ++out->unanswered; // a camera lost holds the clamp itself
            break;
        }
        edgePending = false;
        if (freedFirst && !heldBefore) {
            ++out->unanswered;
            out->lateEdges.push_back("cycle " + std::to_string(k + 1)
                                     + ": the clamp freed at the board before it got the edge's prohibit");
        } else {
            ++out->answered;
        }
        // After a cycle without a verdict the outputs are still prohibited:
        // that edge's time is no answer to time.
        if (!heldBefore && !freedFirst) {
            if (!boardGot(board, edgeAt, [&](int w) { return active(w, 0) && active(w, 1); }, &at, &prohibit)) {
                at = Clock::time_point(std::chrono::nanoseconds(words.prohibitNs.load()));
                prohibit = {};
            }
            out->edge.push_back(Ms(at - edgeAt).count());
            if (followed && prohibit.threads.wallNs != 0)
                out->edgeOwn.push_back(edgeOwnMs(edgeSnap, board.hostFrames(), published, prohibit));
            else
                out->edgeOwn.push_back(
                    double(hostpauses::unpausedNs(edgeSnap.wallNs,
                                                  std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                      at.time_since_epoch())
                                                      .count()))
                    / 1e6);
            noteEdgeLegs(k + 1, edgeAt, edgeSnap, at, prohibit, published, board.hostFrames(), out);
        }
        heldBefore = false;
        for (int step = 0; step < 2 && ok; ++step) {
            const int released = step == 0 ? 1 : 0;
            ok = waitFor([&] { return (delaysEnded >> step) & 1 || lost(); }, 20000) && !lost();
            if (!ok) {
                stuck = QStringLiteral("the end of step %1's delay").arg(step);
                break;
            }
            const auto tick = endedAt[step];
            // A camera that gave no frame in time (a starved machine) ends
            // the cycle without a verdict, the clamp held: the next edge
            // comes then.
            auto unjudged = [&] {
                if (window->noFreshFrameCameras == 0)
                    return false;
                for (int l = 0; l < 8; ++l)
                    if (window->awaitingFrames[l] || window->countdownTimers[l]->isActive())
                        return false;
                return true;
            };
            bool ended = false;
            ok = waitFor(
                [&] {
                    ended = unjudged();
                    return ended || boardGot(board, tick, [&](int w) { return !active(w, released); }, &at) || lost();
                },
                20000)
                && (ended || !lost());
            if (ok && ended) {
                // The camera is taken for lost and reopened: the next edge
                // once it is back.
                ++out->unjudged;
                heldBefore = true;
                ok = waitFor([] { return gisLost == 0; }, 20000);
                if (!ok)
                    stuck = QStringLiteral("the cameras back after a cycle without a fresh frame");
                break;
            }
            if (ok) {
                out->output.push_back(Ms(at - tick).count());
                if (judgedMs[step] >= 0)
                    out->release.push_back(std::max(0.0, out->output.back() - judgedMs[step]));
            } else {
                stuck = QStringLiteral("step %1's release at the board").arg(step);
            }
        }
        delaysEnded = 0;
        afterVerdict = ok;
        lastPass = Clock::now(); // gaps counted from here: the judgement itself is not one of them
        lastMark = hostpauses::Mark::now();
        board.setInput(0, false);
        board.clearLog();
        window->TimerShow();
        if (ok)
            ++out->cycles;
    }
    cycling = false;
    // A reading still on its way when the cycles end is waited for (the
    // passes go on meanwhile).
    if (cfg.logPage)
        waitFor([&] { return !settingsWindow->recordsReading(); }, 30000);
    const ThreadTimes timesAfter = sampler->finish();
    out->mostResident = std::max(sampler->mostResident(), platform::residentBytes());
    sampler.reset();
    out->threadTimes = threadUse(timesBefore, timesAfter, hostpauses::threadId());
    out->cyclesWallMs = Ms(timesAfter.at - timesBefore.at).count();
    if (getloadavg(load, 1) == 1)
        out->loadAfter = load[0];
    out->runnableMean = loadSamples > 0 ? double(runnableSum) / loadSamples : 0;
    if (gStalls) {
        for (const bench::ProcessorStalls::Stall& st : gStalls->between(cyclesFromNs, hostpauses::nowNs())) {
            ++out->stalls;
            out->longStalls += st.ms() >= 50;
            out->stalledMs += st.ms();
            out->longestStallMs = std::max(out->longestStallMs, st.ms());
        }
    }
    out->ioPolicyAfter = policyOf(edgeThreads[kIo]);
    out->guiDiskCalls = slowdisk::watchedCalls();
    slowdisk::unwatch();
    slowdisk::setDelayMs(0);
    if (!ok && (lostCameras != 0 || gisLost || gLost != lossesBefore)) {
        QStringList which;
        for (int c = 0; c < 8; ++c)
            if ((lostCameras >> c) & 1)
                which << QString::number(c + 1);
        std::fprintf(stderr, "camera %s lost at cycle %d", which.isEmpty() ? "?" : qPrintable(which.join(", ")),
                     out->cycles + 1);
        if (lostStep >= 0)
            std::fprintf(stderr, ": no new frame within %d ms after step %d's delay ended", lostWaitMs, lostStep);
        std::fprintf(stderr, "; the clamp stays prohibited until a verdict after the recovery\n");
    } else if (!ok) {
        std::fprintf(stderr, "cycle %d did not complete: it waited for %s", out->cycles + 1, qPrintable(stuck));
        // The link sends the newest word only: when neither it nor the board
        // ran while the monitor judged the whole cycle, none of the cycle's
        // words reached the board.
        if (cycleJudgedAt != Clock::time_point{}) {
            Clock::time_point last = edgeAt;
            double silent = 0;
            for (const BoardSim::HostFrame& f : board.hostFrames()) {
                if (f.at <= edgeAt)
                    continue;
                silent = std::max(silent, Ms(std::min(f.at, cycleJudgedAt) - last).count());
                last = f.at;
                if (f.at >= cycleJudgedAt)
                    break;
            }
            if (last < cycleJudgedAt)
                silent = std::max(silent, Ms(cycleJudgedAt - last).count());
            std::fprintf(stderr,
                         "; the monitor had judged both steps %.0f ms after the edge, and the board had heard "
                         "nothing from the link for %.0f ms of them",
                         Ms(cycleJudgedAt - edgeAt).count(), silent);
        }
        else if (window->verdicts > verdictsAtEdge)
            std::fprintf(stderr, "; the monitor's last verdict: %s", window->lastVerdictNG ? "NG" : "OK");
        std::fprintf(stderr, "\n");
    }

    // Passes that find a new frame of every camera waiting: the passes are
    // held until each camera delivered, then one pass takes them all.
    QObject::disconnect(window->runTimer, &QTimer::timeout, nullptr, nullptr);
    window->runTimer->stop();
    auto allWaiting = [window] {
        for (int c : usedSlots()) {
            const int cam = window->cameraViews[c]->cameraIndex;
            std::lock_guard<std::mutex> lock(pMutex[cam]);
            if (!isImageFill[cam])
                return false;
        }
        return true;
    };
    for (int k = 0; k < cycles && ok; ++k) {
        if (!waitFor(allWaiting, 2000))
            break;
        const auto t0 = Clock::now();
        window->Run();
        out->passAll.push_back(Ms(Clock::now() - t0).count());
        window->runTimer->stop();
    }
    if (ok && withSlowWork)
        ok = slowWork(window, out);

    if (net && net->screenWriter())
        out->screenWritten = net->screenWriter()->written();
    if (net && net->cameraWriter())
        out->screenWritten = net->cameraWriter()->written();
    if (reader)
        out->screenRead = reader->reads();
    reader.reset();
    client.reset();
    // A loss may still be handled: its recovery's worker ends before the
    // cameras go, and the next run starts with no loss, as a new process.
    CameraWatch::instance().reset();
    delete window;
    net.reset();
    if (gpSaveFialImageThread) {
        gpSaveFialImageThread->requestInterruption();
        gpSaveFialImageThread->wait();
        delete gpSaveFialImageThread;
        gpSaveFialImageThread = nullptr;
    }
    delete gpControlIO;
    gpControlIO = nullptr;
    board.setOutputsHook(nullptr);
    board.stop();
    for (const char* c : {"dbIn", "dbRecord", "dbT"})
        CloseSqlite(QLatin1String(c));
    camsdk::resetSimulators();
    delete gpWPara;
    delete gpWParaBak;
    gpWPara = gpWParaBak = nullptr;
    gisLost = 0;
    gLost = 0;
    QDir::setCurrent(previous);
    return ok;
}

} // namespace

namespace {

double passesPerSecond(const std::vector<double>& gaps)
{
    double total = 0;
    for (double g : gaps)
        total += g;
    return total > 0 ? 1000.0 * double(gaps.size()) / total : 0.0;
}

// The GUI thread's processor time over the cycles, in cores: its own work
// between passes over the time between them.
double guiCores(const Result& r)
{
    double work = 0, wall = 0;
    for (double w : r.passWork)
        work += w;
    for (double g : r.passGaps)
        wall += g;
    return wall > 0 ? work / wall : 0.0;
}

void append(std::vector<double>& into, const std::vector<double>& from) { into.insert(into.end(), from.begin(), from.end()); }

// The runs of one panel kind, pooled over the rounds.
struct Pooled {
    Result r;
    int asked = 0; // cycles asked for
    int runs = 0;
    bool ran = true;
    void add(const Result& one, int cycles, bool ok)
    {
        append(r.edge, one.edge);
        append(r.edgeOwn, one.edgeOwn);
        append(r.gapAfterVerdict, one.gapAfterVerdict);
        append(r.passGaps, one.passGaps);
        append(r.passHeld, one.passHeld);
        append(r.passWork, one.passWork);
        r.cycles += one.cycles;
        r.unjudged += one.unjudged;
        r.answered += one.answered;
        r.screenWritten += one.screenWritten;
        r.screenRead += one.screenRead;
        asked += cycles;
        ++runs;
        ran = ran && ok;
    }
};

// The panel beside the hidden window for one camera count, from the pooled
// rounds; false when a target is missed.
bool comparePanel(int cameras, const Pooled kinds[4])
{
    const Pooled& hidden = kinds[0];
    const Pooled& shown = kinds[1];
    const Pooled& slow = kinds[2];
    const Pooled& video = kinds[3];
    auto p50 = [](const std::vector<double>& v) { return v.empty() ? 0.0 : figures(v).median; };
    auto p99 = [](const std::vector<double>& v) { return v.empty() ? 0.0 : figures(v).p99; };
    const double hiddenRate = passesPerSecond(hidden.r.passGaps), shownRate = passesPerSecond(shown.r.passGaps);
    const double videoRate = passesPerSecond(video.r.passGaps), slowRate = passesPerSecond(slow.r.passGaps);
    const double shownQuiet = passesPerSecond(shown.r.gapAfterVerdict), slowQuiet = passesPerSecond(slow.r.gapAfterVerdict);
    const double hiddenCores = guiCores(hidden.r), shownCores = guiCores(shown.r), videoCores = guiCores(video.r);
    const double hiddenEdge = p99(hidden.r.edge), shownEdge = p99(shown.r.edge), videoEdge = p99(video.r.edge);
    const double edgeBound = 1.5 * hiddenEdge + 5;
    const double workRatio = p50(shown.r.passWork) / std::max(1e-6, p50(hidden.r.passWork));
    const double quietRatio = shownQuiet / std::max(1e-6, slowQuiet);
    const double ownRatio = p99(video.r.edgeOwn) / std::max(1e-6, p99(hidden.r.edgeOwn));
    const double shownRatio = shownRate / std::max(1e-6, hiddenRate);
    const double videoRatio = videoRate / std::max(1e-6, hiddenRate);
    auto missed = [](bool met, const char* target) { return met ? std::string() : std::string(" (target ") + target + " missed)"; };

    std::printf("%d camera(s), the panel beside the hidden window, %d round(s) pooled:\n", cameras, hidden.runs);
    std::printf("  passes a second over the cycles, shown / hidden: %.1f / %.1f = %.2f x%s\n", shownRate, hiddenRate,
                shownRatio, missed(shownRatio >= 0.9, "0.9 x").c_str());
    std::printf("  passes a second over the cycles, camera video / hidden: %.1f / %.1f = %.2f x%s\n", videoRate,
                hiddenRate, videoRatio, missed(videoRatio >= 0.8, "0.8 x").c_str());
    std::printf("  GUI thread's processor time, hidden / shown / camera video: %.3f / %.3f / %.3f core, "
                "+%.3f / +%.3f above hidden%s%s\n",
                hiddenCores, shownCores, videoCores, shownCores - hiddenCores, videoCores - hiddenCores,
                missed(shownCores - hiddenCores <= 0.25, "+0.25 shown").c_str(),
                missed(videoCores - hiddenCores <= 0.35, "+0.35 with video").c_str());
    std::printf("  edge -> prohibit p50 / p99, hidden %.1f / %.1f ms, shown %.1f / %.1f ms, camera video %.1f / %.1f ms "
                "(bound %.1f ms)%s%s\n",
                p50(hidden.r.edge), hiddenEdge, p50(shown.r.edge), shownEdge, p50(video.r.edge), videoEdge, edgeBound,
                missed(shownEdge <= edgeBound, "shown").c_str(), missed(videoEdge <= edgeBound, "camera video").c_str());
    bool answered = true;
    for (int k = 0; k < 4; ++k)
        answered = answered && kinds[k].ran && kinds[k].r.answered == kinds[k].asked;
    std::printf("  edges answered, hidden / shown / 1 frame/s / camera video: %d of %d, %d of %d, %d of %d, %d of %d%s\n",
                hidden.r.answered, hidden.asked, shown.r.answered, shown.asked, slow.r.answered, slow.asked,
                video.r.answered, video.asked, missed(answered, "all").c_str());
    if (hidden.r.unjudged + shown.r.unjudged + slow.r.unjudged + video.r.unjudged > 0)
        std::printf("  cycles ended without a verdict for want of a fresh frame, hidden / shown / 1 frame/s / camera "
                    "video: %d / %d / %d / %d\n",
                    hidden.r.unjudged, shown.r.unjudged, slow.r.unjudged, video.r.unjudged);
    std::printf("  GUI thread's own work between passes, p50, shown / hidden: %.3f / %.3f ms = %.2f x%s\n",
                p50(shown.r.passWork), p50(hidden.r.passWork), workRatio, missed(workRatio <= 2, "2 x").c_str());
    std::printf("  passes a second shown, cameras at 30 / 1 frames/s: %.1f / %.1f over the cycles, "
                "%.1f / %.1f = %.2f x between them%s\n",
                shownRate, slowRate, shownQuiet, slowQuiet, quietRatio, missed(quietRatio >= 0.7, "0.7 x").c_str());
    std::printf("  edge -> prohibit p99 less the host's pauses, camera video / link off: %.2f / %.2f ms = %.2f x%s\n",
                p99(video.r.edgeOwn), p99(hidden.r.edgeOwn), ownRatio, missed(ownRatio <= 1.2, "1.2 x").c_str());
    std::printf("  camera frames shared, written / read by the client: %llu / %llu\n", video.r.screenWritten,
                video.r.screenRead);
    return answered && shownRatio >= 0.9 && videoRatio >= 0.8 && shownCores - hiddenCores <= 0.25 &&
           videoCores - hiddenCores <= 0.35 && shownEdge <= edgeBound && videoEdge <= edgeBound && workRatio <= 2 &&
           quietRatio >= 0.7 && ownRatio <= 1.2;
}

// Foreign work of equal priority: child processes made before any thread,
// each spinning while it runs; they are stopped between the runs beside
// them and end with the benchmark. On the processors the monitor runs on
// (--busy), or spread over every processor of the machine, loop i on the
// i-th one in turn (--load), as other programs load a whole machine.
class BusyLoops {
public:
    explicit BusyLoops(int count, bool spread = false)
    {
        const pid_t parent = getpid();
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent)
                    _exit(0);
                if (spread && online > 0) {
                    cpu_set_t one;
                    CPU_ZERO(&one);
                    CPU_SET(int(i % online), &one);
                    sched_setaffinity(0, sizeof one, &one);
                }
                raise(SIGSTOP); // until the first run beside them
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid < 0) {
                std::perror("fork (busy loop)");
                break;
            }
            pids_.push_back(pid);
        }
        for (pid_t pid : pids_) { // each stopped before the runs begin
            int status = 0;
            waitpid(pid, &status, WUNTRACED);
        }
    }
    ~BusyLoops()
    {
        for (pid_t pid : pids_)
            kill(pid, SIGKILL);
        for (pid_t pid : pids_)
            waitpid(pid, nullptr, 0);
    }
    void run(bool on)
    {
        for (pid_t pid : pids_)
            kill(pid, on ? SIGCONT : SIGSTOP);
    }
    int count() const { return int(pids_.size()); }

private:
    std::vector<pid_t> pids_;
};

// The process on the first `count` of the processors it may use, as a
// panel with that many would run it; says which.
bool onProcessors(int count)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        std::perror("sched_getaffinity");
        return false;
    }
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    std::string list;
    int taken = 0;
    for (int c = 0; c < CPU_SETSIZE && taken < count; ++c) {
        if (!CPU_ISSET(c, &allowed))
            continue;
        CPU_SET(c, &chosen);
        list += (taken++ ? "," : "") + std::to_string(c);
    }
    if (taken < count) {
        std::fprintf(stderr, "--cpus %d: only %d processor(s) may be used\n", count, taken);
        return false;
    }
    if (sched_setaffinity(0, sizeof chosen, &chosen) != 0) {
        std::perror("sched_setaffinity");
        return false;
    }
    std::printf("processors: %s (%d of %d)\n", list.c_str(), taken, CPU_COUNT(&allowed));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // As the monitor starts: it may start the program again in place.
    platform::startWithAllocatorSettings(argv);
    int cycles = -1;
    int rounds = 1;
    bool check = true;
    bool withSlowWork = true;
    bool plain = true, rawGrey = true, rawColour = true;
    bool screenVideo = false;
    bool panelOnly = false;
    bool resultImages = false;
    double edgeBoundMs = 0; // judged alone, also with --no-check
    bool everyEdgeAnswered = false; // judged alone, also with --no-check
    int slowDiskMs = 0;
    int cpus = 0; // --cpus: the first N processors the process may use
    int busy = 0; // --busy: loops of equal priority beside each run
    int load = 0; // --load: loops of equal priority spread over the machine, beside every run
    unsigned seed = 1; // --seed: the moments of the edges
    std::vector<int> cameraCounts;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc)
            cycles = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--cameras") == 0 && i + 1 < argc)
            cameraCounts.push_back(std::clamp(std::atoi(argv[++i]), 1, 8));
        else if (std::strcmp(argv[i], "--no-check") == 0)
            check = false;
        else if (std::strcmp(argv[i], "--edge-bound") == 0 && i + 1 < argc)
            edgeBoundMs = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--every-edge-answered") == 0)
            everyEdgeAnswered = true;
        else if (std::strcmp(argv[i], "--no-slow-work") == 0)
            withSlowWork = false;
        else if (std::strcmp(argv[i], "--plain") == 0)
            rawGrey = rawColour = false;
        else if (std::strcmp(argv[i], "--raw-update") == 0)
            plain = false;
        else if (std::strcmp(argv[i], "--grey") == 0)
            rawColour = false;
        else if (std::strcmp(argv[i], "--colour") == 0)
            plain = rawGrey = false;
        else if (std::strcmp(argv[i], "--screen-video") == 0)
            screenVideo = true;
        else if (std::strcmp(argv[i], "--panel") == 0)
            panelOnly = true;
        else if (std::strcmp(argv[i], "--result-images") == 0)
            resultImages = true;
        else if (std::strcmp(argv[i], "--slow-disk") == 0 && i + 1 < argc)
            slowDiskMs = std::max(0, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--keep") == 0)
            gKeepFolders = true;
        else if (std::strcmp(argv[i], "--cpus") == 0 && i + 1 < argc)
            cpus = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--busy") == 0 && i + 1 < argc)
            busy = std::max(0, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--load") == 0 && i + 1 < argc)
            load = std::max(0, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
            seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else if (std::strcmp(argv[i], "--board-priority") == 0 && i + 1 < argc) {
            const char* kind = argv[++i];
            if (std::strcmp(kind, "fifo") != 0 && std::strcmp(kind, "normal") != 0) {
                std::fprintf(stderr, "--board-priority fifo or normal\n");
                return 1;
            }
            gBoardRealTime = std::strcmp(kind, "fifo") == 0;
        }
    }
    if ((busy > 0 || load > 0) && slowDiskMs > 0) {
        std::fprintf(stderr, "--busy or --load, and --slow-disk: one at a time\n");
        return 1;
    }
    gSchedule.seed(seed);
    std::printf("seed %u; real-time threads: %s\n", seed, realTimeRights().c_str());
    // Before any thread is made: every thread of the run inherits the set,
    // the busy loops too.
    if (cpus > 0 && !onProcessors(cpus))
        return 1;
    std::unique_ptr<BusyLoops> loads;
    if (load > 0) {
        loads = std::make_unique<BusyLoops>(load, true);
        std::printf("load: %d loops of equal priority spread over the machine's %ld processor(s), beside every run\n",
                    loads->count(), sysconf(_SC_NPROCESSORS_ONLN));
    }
    std::unique_ptr<BusyLoops> loops;
    if (busy > 0) {
        loops = std::make_unique<BusyLoops>(busy);
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof set, &set);
        std::printf("busy loops: %d of equal priority on the %d processor(s) of the run\n", loops->count(),
                    CPU_COUNT(&set));
    }
    if (cameraCounts.empty())
        cameraCounts = {1, 2, 8};

    // The plain cycle with the slow work after it, then the same cycle as
    // the panel runs it (window shown: link off, cameras at 1 frame/s, and
    // the camera images shared), each kind once a round, the rounds one
    // after the other; then raw frames and the template update on, grey
    // 1.3 MP at 30 frames per second and colour 5 MP at 10 (their delay
    // 0.2 s, so that a frame taken after the trigger is there when it ends).
    std::vector<Config> configs;
    const int plainCycles = cycles > 0 ? cycles : 200;
    if (screenVideo) {
        // Only the two shown runs, one after the other for each count.
        plain = rawGrey = rawColour = panelOnly = false;
        for (int cameras : cameraCounts) {
            for (int video : {0, 1}) {
                Config c;
                c.cameras = cameras;
                c.shown = true;
                c.video = video;
                c.cycles = plainCycles;
                configs.push_back(c);
            }
        }
    }
    if (panelOnly)
        rawGrey = rawColour = false;
    for (int round = 0; round < rounds && (plain || panelOnly); ++round) {
        for (int cameras : cameraCounts) {
            Config c;
            c.cameras = cameras;
            c.slowWork = withSlowWork && !panelOnly && round == 0;
            c.resultImages = resultImages;
            c.cycles = plainCycles;
            c.panel = 0;
            c.round = round;
            configs.push_back(c);
            Config shown = c;
            shown.slowWork = false;
            shown.shown = true;
            shown.panel = 1;
            configs.push_back(shown);
            Config slow = shown; // every step waits for a frame of each camera taken after its delay
            slow.framePeriodMs = 1000;
            slow.cycles = std::max(2, plainCycles / 10);
            slow.panel = 2;
            configs.push_back(slow);
            Config video = shown;
            video.video = 2;
            video.panel = 3;
            configs.push_back(video);
        }
    }
    for (int colour = 0; colour < 2; ++colour) {
        if (colour ? !rawColour : !rawGrey)
            continue;
        for (int cameras : cameraCounts) {
            Config c;
            c.cameras = cameras;
            c.rawAndUpdate = true;
            c.resultImages = resultImages;
            c.colour = colour != 0;
            if (c.colour) {
                c.width = 2448;
                c.height = 2048;
                c.framePeriodMs = 100;
                c.delayTenths = 2;
            }
            c.cycles = cycles > 0 ? cycles : 60;
            configs.push_back(c);
        }
    }

    if (busy > 0) {
        // Each configuration alone, then beside the busy loops.
        std::vector<Config> pairs;
        for (const Config& c : configs) {
            pairs.push_back(c);
            pairs.push_back(c);
            pairs.back().busy = true;
        }
        configs = pairs;
    }
    if (slowDiskMs > 0) {
        // Each configuration on the disk as it is, then on the slow one.
        std::vector<Config> pairs;
        for (const Config& c : configs) {
            pairs.push_back(c);
            pairs.push_back(c);
            pairs.back().slowDiskMs = slowDiskMs;
        }
        // Both runs of a pair open the log page during their cycles.
        for (Config& c : pairs)
            c.logPage = true;
        configs = pairs;
    }
    // A shown window is measured on an X server of its own when Xvfb is at
    // hand (as a panel paints and flushes it), unless a platform is named.
    bench::XScreen xscreen;
    QString screenNote;
    const bool anyShown = std::any_of(configs.begin(), configs.end(), [](const Config& c) { return c.shown; });
    if (anyShown && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        QString why;
        if (xscreen.start(&why))
            screenNote = QStringLiteral("Xvfb %1, 1920 x 1080 x 24, its own").arg(xscreen.display());
        else
            screenNote = QStringLiteral("offscreen: %1").arg(why);
    }
    bench::headless();
    QApplication app(argc, argv);
    hostpauses::start();
    gStalls = &bench::ProcessorStalls::instance();
    if (!gStalls->realTime())
        std::printf("some processors have no real-time watcher of their own (not allowed here): their stops are not noted\n");
    if (screenNote.isEmpty())
        screenNote = QGuiApplication::platformName() == QLatin1String("xcb")
            ? QStringLiteral("the X server %1").arg(QString::fromLocal8Bit(qgetenv("DISPLAY")))
            : QStringLiteral("as QT_QPA_PLATFORM names it");
    std::printf("screen: %s (platform %s)\n", qPrintable(screenNote), qPrintable(QGuiApplication::platformName()));

    bench::QuietMachine machine;

    bool met = true;
    bool edgeMet = true;
    double longestWithout = 0; // the shown run without video, for the run with it
    Result fastDisk; // the run before a slow-disk one
    std::vector<std::array<Pooled, 4>> panels(9); // per camera count, the panel's kinds
    Result quietRun; // the run before one beside the busy loops
    for (const Config& cfg : configs) {
        Result r;
        if (loops)
            loops->run(cfg.busy);
        if (loads)
            loads->run(true);
        const bool ran = measure(cfg, &r);
        if (loads)
            loads->run(false);
        if (loops)
            loops->run(false);
        const char* link = cfg.video == 0 ? ", link client attached, no video"
            : cfg.video == 1              ? ", link client attached, screen image shared"
            : cfg.video == 2              ? ", link client attached, camera images shared"
                                          : "";
        const QString disk = slowDiskMs == 0 ? QString()
            : cfg.slowDiskMs > 0             ? QStringLiteral(", every sync, rename and unlink %1 ms slower").arg(cfg.slowDiskMs)
                                             : QStringLiteral(", the disk as it is");
        QString beside = busy == 0 ? QString()
            : cfg.busy            ? QStringLiteral(", beside %1 busy loops").arg(loops->count())
                                  : QStringLiteral(", alone");
        if (loads)
            beside += QStringLiteral(", beside %1 loops over the machine").arg(loads->count());
        std::printf("%d camera(s), %s %d x %d at %d frames/s%s%s%s%s%s%s, %d cycles", cfg.cameras,
                    cfg.colour ? "colour" : "grey", cfg.width, cfg.height, 1000 / cfg.framePeriodMs,
                    cfg.rawAndUpdate ? ", raw frames saved and the template updated" : "",
                    cfg.shown ? ", window shown" : ", window hidden", link,
                    cfg.resultImages ? ", OK images written" : "", qPrintable(disk), qPrintable(beside), r.cycles);
        if (rounds > 1 && cfg.panel >= 0)
            std::printf(", round %d of %d", cfg.round + 1, rounds);
        std::printf("\n");
        if (r.warmOutput >= 0)
            std::printf("  first cycle (warm-up, not counted): edge -> prohibit %.1f ms, end of delay -> output %.1f ms\n",
                        r.warmEdge, r.warmOutput);
        print("edge -> prohibit", r.edge);
        print("  less the run queue or pauses", r.edgeOwn);
        print("  edge -> board's report", r.edgePoll);
        print("  report -> prohibit", r.edgeLink);
        const long late = std::count_if(r.edge.begin(), r.edge.end(), [](double ms) { return ms > kEdgeLateMs; });
        std::printf("  edges with the clamp free: %zu answered, %ld of them after %.0f ms; %d not answered before "
                    "their cycle freed the clamp\n",
                    r.edge.size(), late, kEdgeLateMs, r.unanswered);
        for (const std::string& line : r.lateEdges)
            std::printf("    %s\n", line.c_str());
        std::printf("  the monitor's IO thread: %s before the cycles, %s after\n", r.ioPolicyBefore.c_str(),
                    r.ioPolicyAfter.c_str());
        std::printf("  the machine's 1-minute load over the cycles %.1f to %.1f, %.1f threads runnable on average\n",
                    r.loadLow, r.loadHigh, r.runnableMean);
        std::printf("  single processors stopped over the cycles: %d time(s) (%d of 50 ms or more), %.0f ms in all "
                    "(%.2f %% of the processors' time), the longest %.1f ms\n",
                    r.stalls, r.longStalls, r.stalledMs,
                    r.cyclesWallMs > 0 ? 100.0 * r.stalledMs / (r.cyclesWallMs * double(sysconf(_SC_NPROCESSORS_ONLN)))
                                       : 0.0,
                    r.longestStallMs);
        if (r.unjudged > 0)
            std::printf("  %d cycle(s) ended without a verdict: a camera gave no frame in time\n", r.unjudged);
        // The bound CI holds on a loaded machine: the edge alone.
        if (edgeBoundMs > 0 && (!ran || r.edgeOwn.empty() || figures(r.edgeOwn).p99 > edgeBoundMs)) {
            std::printf("  edge -> prohibit p99 above %.0f ms\n", edgeBoundMs);
            edgeMet = false;
        }
        // What CI holds on any machine, however loaded: every edge raised
        // was answered at the board before its cycle freed the clamp.
        if (everyEdgeAnswered && (r.answered == 0 || r.unanswered > 0)) {
            std::printf("  not every edge answered at the board (%d answered, %d not)\n", r.answered, r.unanswered);
            edgeMet = false;
        }
        print("end of delay -> frames in", r.framesIn);
        print("end of delay -> verdict", r.judge);
        // The verdict is published at the end of the judging tick; the board
        // may already hold the release then.
        print("verdict -> release", r.release);
        print("end of delay -> output", r.output);
        print("idle pass", r.passIdle);
        print("pass, per new frame", r.passFrame);
        print("pass, every camera new", r.passAll);
        print("pass gap after the verdict", r.gapAfterVerdict);
        print("  less the run queue or pauses", r.heldAfterVerdict);
        if (cfg.slowWork)
            print("pass gap, slow work", r.slowGaps);
        print("pass gap, all cycles", r.passGaps);
        print("  less the run queue or pauses", r.passHeld);
        print("  GUI thread's own work", r.passWork);
        const double rate = passesPerSecond(r.passGaps);
        const double quiet = passesPerSecond(r.gapAfterVerdict);
        std::printf("  %-22s %8.1f, between cycles %.1f\n", "passes a second", rate, quiet);
        std::printf("  %-22s %8.3f core\n", "GUI thread's time", guiCores(r));
        if (r.mostResident > 0)
            std::printf("  %-22s %8.0f MiB\n", "largest resident size", double(r.mostResident) / (1 << 20));
        if (r.cyclesWallMs > 0) {
            std::printf("  processor time over the cycles (%.1f s, load %.1f -> %.1f), by thread:\n",
                        r.cyclesWallMs / 1000, r.loadBefore, r.loadAfter);
            for (const ThreadUse& u : r.threadTimes)
                if (u.ms >= 1)
                    std::printf("    %-16s %3d %10.0f ms %7.3f core\n", u.name.c_str(), u.threads, u.ms,
                                u.ms / r.cyclesWallMs);
        }
        if (cfg.video == 1 || cfg.video == 2)
            std::printf("  shared frames written %llu, read by the client %llu\n", r.screenWritten, r.screenRead);
        if (cfg.logPage) {
            print("log page asked -> shown", r.logShown);
            print("  pass gap with its work, less the run queue", r.logGaps);
            print("  GUI thread's time asking", r.logAskCpu);
            print("  GUI thread's time filling", r.logFillCpu);
            std::printf("  log page: %d reading(s) asked, %zu shown, %d with the newest record first\n", r.logAsked,
                        r.logShown.size(), r.logNewest);
        }
        if (load > 0 && busy == 0) {
            // Beside the load every edge is answered within its bound; the
            // other targets are not judged.
            const bool edgeOk = ran && !r.edge.empty() && r.unanswered == 0 && late == 0;
            std::printf("  beside the load: every edge answered within %.0f ms: %s\n", kEdgeLateMs,
                        edgeOk ? "yes" : "no (target missed)");
            met = met && edgeOk;
            continue;
        }
        if (busy > 0) {
            // Beside the loops against alone, run just before: the edge is
            // answered by the link's thread, whatever the GUI thread waits for.
            if (!cfg.busy) {
                quietRun = r;
                met = met && ran;
                continue;
            }
            auto p99 = [](const std::vector<double>& v) { return v.empty() ? 0.0 : figures(v).p99; };
            const double quiet = p99(quietRun.edge), loaded = p99(r.edge);
            const double bound = std::min(1.2 * quiet + 5, 50.0);
            const bool edgeOk = ran && !r.edge.empty() && !quietRun.edge.empty() && loaded <= bound;
            std::printf("  beside the busy loops / alone: edge -> prohibit p99 %.1f / %.1f ms, max %.1f / %.1f ms%s\n",
                        loaded, quiet, r.edge.empty() ? 0.0 : figures(r.edge).max,
                        quietRun.edge.empty() ? 0.0 : figures(quietRun.edge).max,
                        edgeOk ? "" : " (target 1.2 x + 5 ms and at most 50 ms missed)");
            met = met && edgeOk;
            continue;
        }
        if (slowDiskMs > 0) {
            std::printf("  %-22s %8zu\n", "GUI thread disk calls", r.guiDiskCalls.size());
            for (const auto& kind : callKinds(r.guiDiskCalls))
                std::printf("    %4d x %s\n", kind.second, qPrintable(kind.first));
            if (cfg.slowDiskMs == 0) {
                fastDisk = r;
                met = met && ran;
                continue;
            }
            // The slow disk against the disk as it is, run just before.
            auto p99 = [](const std::vector<double>& v) { return v.empty() ? 0.0 : figures(v).p99; };
            const double gap = r.passHeld.empty() ? 0 : figures(r.passHeld).max;
            const double edgeFast = p99(fastDisk.edgeOwn), edgeSlow = p99(r.edgeOwn);
            const double judgeFast = p99(fastDisk.judge), judgeSlow = p99(r.judge);
            const double outFast = p99(fastDisk.output), outSlow = p99(r.output);
            const bool gapMet = gap <= 25;
            const bool edgeMet = edgeSlow <= 1.2 * edgeFast + 5;
            const bool judgeMet = judgeSlow <= 1.5 * judgeFast + 20;
            const bool outMet = outSlow <= 1.5 * outFast + 20;
            std::printf("  slow disk / disk as it is:\n");
            std::printf("    longest pass gap less the run queue %.1f ms%s\n", gap, gapMet ? "" : " (target 25 ms missed)");
            std::printf("    edge -> prohibit p99 less the run queue %.2f / %.2f ms%s\n", edgeSlow, edgeFast,
                        edgeMet ? "" : " (target 1.2 x + 5 ms missed)");
            std::printf("    end of delay -> verdict p99 %.2f / %.2f ms%s\n", judgeSlow, judgeFast,
                        judgeMet ? "" : " (target 1.5 x + 20 ms missed)");
            std::printf("    end of delay -> output p99 %.2f / %.2f ms%s\n", outSlow, outFast,
                        outMet ? "" : " (target 1.5 x + 20 ms missed)");
            const bool logMet = r.logAsked > 0 && int(r.logShown.size()) == r.logAsked && r.logNewest == r.logAsked;
            if (!logMet)
                std::printf("    log page: not every reading shown with the newest record first (target missed)\n");
            met = met && ran && !fastDisk.judge.empty() && !r.judge.empty() && gapMet && edgeMet && judgeMet && outMet
                && logMet;
            continue;
        }
        if (screenVideo) {
            // Painting the shown window is in both runs; the screen image
            // is to add next to nothing to the longest gap.
            const double longest = figures(r.passHeld).max;
            met = met && ran && !r.passHeld.empty();
            if (cfg.video == 0) {
                longestWithout = longest;
            } else {
                const double ratio = longest / std::max(1e-3, longestWithout);
                std::printf("  longest pass gap less the run queue, screen shared / not: %.1f / %.1f ms = %.2f x%s\n",
                            longest, longestWithout, ratio, ratio <= 1.5 ? "" : " (target 1.5 x missed)");
                met = met && ratio <= 1.5;
            }
            continue;
        }
        if (cfg.panel >= 0) {
            met = met && ran && !r.passWork.empty();
            panels[size_t(cfg.cameras)][size_t(cfg.panel)].add(r, cfg.cycles, ran);
            if (cfg.shown)
                continue;
        }
        // The targets hold for the plain grey cycle; with raw frames and the
        // update, no output waits for a bitmap or a training, and no pass
        // waits for them either.
        if (cfg.rawAndUpdate)
            met = met && ran && (cfg.colour || figures(r.output).p99 <= 60 + cfg.framePeriodMs)
                && figures(r.heldAfterVerdict).max <= 50;
        else
            met = met && ran && figures(r.edge).p99 <= 20 && figures(r.output).p99 <= 60 + cfg.framePeriodMs
                && figures(r.passIdle).p99 <= 0.5;
        if (cfg.slowWork)
            met = met && !r.slowGaps.empty() && figures(r.slowGaps).max <= 50;
    }
    // Beside loops or a load only the edge is judged.
    if ((plain || panelOnly) && busy == 0 && load == 0) {
        std::printf("screen: %s\n", qPrintable(screenNote));
        for (int cameras : cameraCounts)
            met = comparePanel(cameras, panels[size_t(cameras)].data()) && met;
    }
    gStalls = nullptr;
    std::fflush(stdout);
    return (check && !met) || !edgeMet ? 1 : 0;
}
