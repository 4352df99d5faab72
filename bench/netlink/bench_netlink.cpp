// The reporting link with the stand-in client on 127.0.0.1:
//  - throughput: frames per second with a client that acknowledges at once;
//  - enqueue:    the time one enqueue takes on the GUI thread while the
//                client reads nothing (frames of 2 KB), and one statistics
//                message (built, stored and queued);
//  - memory:     the growth of the peak resident size while a client that
//                never acknowledges is offered far more than the queue holds
//                (measured first, so the other parts do not hide it);
//  - video:      the GUI thread's time per frame tick with 1 and 8 camera
//                frames of 1280 x 1024 read by a client, and with 8 that
//                the client holds;
//  - flood:      a client that sends heartbeats and restart requests as fast
//                as the socket takes them for a few seconds: the longest gap
//                between two passes of a 3 ms GUI-thread timer (the cycle's
//                beat), the resident memory's growth, the script starts.
//
//   bench_netlink [--frames N] [--flood-seconds S] [--check]
//
// Prints median, p99 and maximum; with --check exits 1 when the enqueue p99
// (less what the machine's load and the host's pauses took from the
// thread) is above 1 ms, the memory grows by more than 64 MB, or the flood holds the
// GUI thread 50 ms or more between two passes (by the wall clock, less what
// the machine's load and the host's pauses took from it).
#include "bench/common/benchstats.h"
#include "tests/support/hostpauses.h"
#include "netlink/network.h"
#include "params/paramdb.h"
#include "params/wizardpara.h"
#include "platform/commandrunner.h"
#include "platform/sysroot.h"
#include "standinclient.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <opencv2/core.hpp>
#include <sys/resource.h>
#include <sys/sem.h>
#include <time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using bench::Figures;
using bench::figures;

void print(const char* what, const std::vector<double>& ms)
{
    bench::print(what, ms, 34, 4);
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    return bench::waitFor(done, timeoutMs, 5);
}

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long peakRssKb()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

long residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

struct Link {
    std::unique_ptr<CNT_Net> net;
    std::unique_ptr<StandInClient> client;

    bool open(bool autoAck)
    {
        net = std::make_unique<CNT_Net>(nullptr, 0);
        gpNet = net.get();
        if (!net->netEnabled)
            return false;
        client = std::make_unique<StandInClient>(net->serverPort());
        client->setAutoAck(autoAck);
        return client->connectToServer() && waitFor([&] { return net->clientAlive.load(); }, 3000);
    }
    void close()
    {
        client.reset();
        net.reset();
    }
};

} // namespace

int main(int argc, char** argv)
{
    bench::headless();
    QApplication app(argc, argv);
    int frames = 20000;
    int floodSeconds = 5;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = std::max(100, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--flood-seconds") && i + 1 < argc)
            floodSeconds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--check"))
            check = true;
    }

    QTemporaryDir dir(QDir::tempPath() + "/inmold-bench-netlink-XXXXXX");
    QDir(dir.path()).mkpath("root/tmp");
    QDir(dir.path()).mkpath("program");
    platform::setSysRoot(dir.path() + "/root");
    QDir::setCurrent(dir.path() + "/program");
    WizardPara para = FactoryParams();
    para.cntnet_enable = 1;
    para.video_type = 2;
    if (!CreateParamDatabase("PARAM.db", para))
        return 2;
    gpWPara = new WizardPara(para);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {}); // drops are expected here
    bool ok = true;

    std::printf("reporting link, %d frames\n", frames);
    {
        const long before = peakRssKb();
        Link l;
        if (!l.open(false))
            return 2;
        const QByteArray body(20000, 'z');
        for (int i = 0; i < frames; ++i) {
            l.net->enqueueFrame(linkframe::KindStatistics, body);
            if (i % 256 == 0)
                QCoreApplication::processEvents();
        }
        waitFor([] { return false; }, 500);
        const long grown = (peakRssKb() - before) / 1024;
        std::printf("  never acknowledged: %d frames of 20 KB offered (%lld MB), queue %d frames %lld KB, "
                    "%llu dropped; peak memory grew %ld MB\n",
                    frames, static_cast<long long>(qint64(frames) * 20000 / 1000000), l.net->sendQueue.size(),
                    static_cast<long long>(l.net->sendQueue.bytes() / 1024),
                    static_cast<unsigned long long>(l.net->sendQueue.dropped()), grown);
        if (grown > 64) {
            std::printf("  memory not bounded\n");
            ok = false;
        }
        l.close();
    }
    {
        Link l;
        if (!l.open(true))
            return 2;
        const QByteArray body(1000, 'x');
        const int n = std::min(frames, LinkQueue::kMaxFrames);
        const double start = nowMs();
        int sent = 0;
        // Offered in batches that stay within the queue's bound.
        while (sent < frames) {
            const int batch = std::min(n, frames - sent);
            for (int i = 0; i < batch; ++i)
                l.net->enqueueFrame(linkframe::KindCycle, body);
            sent += batch;
            waitFor([&] { return l.net->sendThread->acknowledged() >= quint64(sent); }, 60000);
        }
        const double secs = (nowMs() - start) / 1000;
        std::printf("  throughput, immediate acknowledgement: %.0f frames/s (1 KB bodies, %llu acknowledged)\n",
                    double(frames) / secs, static_cast<unsigned long long>(l.net->sendThread->acknowledged()));
        l.close();
    }
    {
        Link l;
        if (!l.open(false))
            return 2;
        l.client->setReading(false);
        const QByteArray body(2000, 'y');
        std::vector<double> enqueue;
        for (int i = 0; i < frames; ++i) {
            // Less what the machine took from the thread meanwhile, as the
            // bound is judged.
            const hostpauses::Mark t0 = hostpauses::Mark::now();
            l.net->enqueueFrame(linkframe::KindCycle, body);
            enqueue.push_back(double(hostpauses::ownNs(t0, hostpauses::Mark::now())) / 1e6);
            if (i % 64 == 0)
                QCoreApplication::processEvents();
        }
        print("enqueue, not reading, less waits", enqueue);
        std::vector<double> stats;
        for (int c = 0; c < 2; ++c)
            for (int r = 0; r < 20; ++r)
                l.net->ChkandAddStaticticsItem(c, 1, r);
        for (int i = 0; i < 500; ++i) {
            const double t0 = nowMs();
            l.net->CNT_SendStatistics(QStringLiteral("null"));
            stats.push_back(nowMs() - t0);
        }
        print("statistics message (built+stored)", stats);
        const Figures f = figures(enqueue);
        if (f.p99 > 1.0) {
            std::printf("  enqueue p99 above 1 ms\n");
            ok = false;
        }
        l.close();
    }
    {
        for (int cameras : {1, 8}) {
            Link l;
            if (!l.open(true))
                return 2;
            std::vector<cv::Mat> views;
            for (int c = 0; c < cameras; ++c) {
                views.emplace_back(1024, 1280, CV_8UC4, cv::Scalar(40 + c, 90, 160, 255));
                l.net->CNT_AddUseMemory(c, 1280, 1024, views.back().data);
            }
            l.net->CNT_SendMemoryInfo();
            l.net->frameTick(); // the first tick loads the stamp's font
            std::vector<double> ticks;
            for (int i = 0; i < std::max(20, frames / 200); ++i) {
                const double t0 = nowMs();
                l.net->frameTick();
                ticks.push_back(nowMs() - t0);
            }
            char what[64];
            std::snprintf(what, sizeof what, "video tick, %d x 1280x1024", cameras);
            print(what, ticks);
            if (cameras == 8) {
                // A client that holds every frame (stopped, or stuck while
                // reading): each frame is skipped before any work.
                auto holdAll = [&](short by) {
                    for (int c = 0; c < cameras; ++c) {
                        sembuf op {0, by, IPC_NOWAIT};
                        semop(l.net->videoShares[c].semid, &op, 1);
                    }
                };
                holdAll(-1);
                std::vector<double> held;
                for (int i = 0; i < std::max(20, frames / 200); ++i) {
                    const double t0 = nowMs();
                    l.net->frameTick();
                    held.push_back(nowMs() - t0);
                }
                holdAll(+1);
                print("video tick, 8 x 1280x1024, held", held);
            }
            l.close();
        }
    }
    {
        // No script is really started: the recorder keeps the starts.
        platform::RecordingCommandRunner recorder;
        platform::CommandRunner::setInstance(&recorder);
        Link l;
        if (!l.open(true))
            return 2;
        QFile script(QString::fromLatin1(CNT_Net::kClientScript));
        if (!script.open(QIODevice::WriteOnly) || script.write("# stand-in\n") < 0)
            return 2;
        script.close();
        QByteArray heartbeats, restarts;
        while (heartbeats.size() < 60000)
            heartbeats += "/heart/\r\n\r\n";
        for (int i = 0; i < 300; ++i)
            restarts += "/reline/\r\n\r\n";
        std::atomic<bool> flooding{true};
        std::atomic<quint64> sentReplies{0};
        const quint64 perChunk = quint64(heartbeats.size() / 11);
        std::thread flood([&] {
            for (int i = 0; flooding.load(); ++i) {
                if (!l.client->send(i % 16 == 15 ? restarts : heartbeats))
                    break;
                sentReplies += i % 16 == 15 ? 300 : perChunk;
            }
        });
        const long rssBefore = residentKb();
        long rssMax = rssBefore;
        std::vector<double> gaps;
        double last = nowMs();
        hostpauses::PassGaps passes;
        passes.pass();
        QTimer beat;
        beat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const double t = nowMs();
            passes.pass();
            gaps.push_back(t - last);
            last = t;
            if (gaps.size() % 32 == 0)
                rssMax = std::max(rssMax, residentKb());
        });
        beat.start(3);
        const double start = nowMs();
        // A plain event loop, idle between events as the monitor's is.
        QEventLoop loop;
        QTimer::singleShot(floodSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        flooding = false;
        flood.join();
        beat.stop();
        rssMax = std::max(rssMax, residentKb());
        int starts = 0;
        for (const auto& call : recorder.calls())
            starts += call.args == QStringList{QString::fromLatin1(CNT_Net::kClientScript)};
        const double secs = (nowMs() - start) / 1000;
        const std::vector<double> judged = passes.ms();
        print("GUI-thread pass gap under a flood", gaps);
        print("  less the machine's load and pauses", judged);
        std::printf("  flood: %llu replies in %.1f s (%llu read, %llu notices to the GUI thread), %d script starts, "
                    "resident memory +%ld MB\n",
                    static_cast<unsigned long long>(sentReplies.load()), secs,
                    static_cast<unsigned long long>(l.net->sendThread->repliesRead()),
                    static_cast<unsigned long long>(l.net->sendThread->noticesPosted()), starts,
                    (rssMax - rssBefore) / 1024);
        // Judged by the wall clock, so that a wait of the GUI thread (a lock,
        // a sleep) counts as much as its work, less the time a busy machine
        // kept it waiting for a processor or the host paused the process.
        if (passes.longestMs() >= 50.0) {
            std::printf("  the flood held the GUI thread for 50 ms or more\n");
            ok = false;
        }
        if ((rssMax - rssBefore) / 1024 > 64) {
            std::printf("  memory not bounded under the flood\n");
            ok = false;
        }
        l.close();
        platform::CommandRunner::setInstance(nullptr);
    }
    delete gpWPara;
    gpWPara = nullptr;
    return ok || !check ? 0 : 1;
}
