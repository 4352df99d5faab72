// The reporting link's screen video on the real main window, shown at its
// full 1920 x 1080 with simulated cameras of 1280 x 1024 delivering 30
// frames per second, the cycle's own timers running, and a client attached
// that reads the shared frame every 50 ms:
//  - tick:   the GUI thread's time for one 50 ms tick of the screen frame
//            (the shown pixels copied and handed to the writer's thread);
//  - held:   the same while the client holds the frame;
//  - grab:   a widget grab() of the same window, in the same run, between
//            the ticks: what a tick cost when it painted the window again;
//  - writer: the writer's thread per frame (conversion to I420 and the copy
//            under the semaphore), which the GUI thread does not wait for.
// The GUI thread's time is given as wall-clock time and as its own processor
// time (apart from what a busy machine gave to other programs).
//
//   bench_screenvideo [--ticks N] [--cameras N] [--check]
//
// Prints median, p99 and maximum; with --check exits 1 when the median tick
// is not at least 10 times below the median grab (both in processor time).
#include "bench/common/benchprogram.h"
#include "bench/common/benchstats.h"
#include "bench/common/framereader.h"
#include "camera/cammerwidget.h"
#include "cameradriver/checkcamera.h"
#include "monitor/controlport.h"
#include "monitor/mainwindow.h"
#include "monitor/savefialimagethread.h"
#include "netlink/network.h"
#include "params/geometry.h"
#include "params/paramdb.h"
#include "params/wizardpara.h"
#include "platform/cameras/simcamera.h"
#include "platform/sysroot.h"
#include "standinclient.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <time.h>
#include <vector>

namespace {

void print(const char* what, const std::vector<double>& ms) { bench::print(what, ms, 34, 3); }

bool waitFor(const std::function<bool()>& done, int timeoutMs) { return bench::waitFor(done, timeoutMs, 2, 200); }

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

struct Timed {
    std::vector<double> wall, cpu;
    template <typename F>
    void run(F&& f)
    {
        const double w = nowMs(), c = threadCpuMs();
        f();
        cpu.push_back(threadCpuMs() - c);
        wall.push_back(nowMs() - w);
    }
};

} // namespace

int main(int argc, char** argv)
{
    bench::headless();
    QApplication app(argc, argv);
    int ticks = 200;
    int cameras = 2;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--ticks") && i + 1 < argc)
            ticks = std::max(10, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--cameras") && i + 1 < argc)
            cameras = std::clamp(std::atoi(argv[++i]), 1, 8);
        else if (!std::strcmp(argv[i], "--check"))
            check = true;
    }
    bench::QuietMachine machine;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {}); // no board: expected

    QTemporaryDir dir(QDir::tempPath() + "/inmold-bench-screen-XXXXXX");
    QDir(dir.path()).mkpath("root/tmp");
    QDir(dir.path()).mkpath("root/dev");
    QDir(dir.path()).mkpath("program");
    platform::setSysRoot(dir.path() + "/root");
    QDir::setCurrent(dir.path() + "/program");

    camsdk::resetSimulators();
    camsdk::SimBus& bus = camsdk::simBus(camsdk::Vendor::MindVision);
    bus.setActive(true);
    for (int c = 0; c < cameras; ++c) {
        camsdk::SimSpec spec;
        spec.serial = QByteArray("SCREEN-") + QByteArray::number(c);
        spec.sensorWidth = 1280;
        spec.sensorHeight = 1024;
        auto cam = bus.add(spec);
        cam->setGrey(60 + 40 * c);
        cam->setFramePeriodMs(33);
    }

    WizardPara para = FactoryParams();
    para.enable_correct = -1;
    para.prohibit_optimize = 1;
    para.max_mold_num = 1;
    para.cntnet_enable = 1;
    para.video_type = 1;
    std::strcpy(para.CntNet_UseName, "eth0");
    if (!CreateParamDatabase("PARAM.db", para) || !OpenSqlite(QLatin1String(kParamConnection), "PARAM.db"))
        return 2;
    bench::writeTwoRegionSteps(cameras, {MethodBlackArea, 0, 60}, {MethodWhiteArea, 0, 250});
    CloseSqlite(QLatin1String(kParamConnection));

    // As the start-up orders it: the link, the window, then the screen frame
    // (registered here without the link's own 50 ms timer: the benchmark
    // ticks it itself, so that every timed tick copies a frame).
    auto net = std::make_unique<CNT_Net>(nullptr, 0);
    gpNet = net.get();
    if (!net->netEnabled)
        return 2;
    MainWindow* window = bench::startWindow();
    net->CNT_AddUseMemory(0, gShowW, gShowH);
    window->show();
    bool ok = waitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 5000);
    StandInClient client(net->serverPort());
    ok = ok && client.connectToServer() && waitFor([&] { return net->memInfoSent && net->clientAlive.load(); }, 3000);
    if (!ok || numCamera != cameras) {
        std::fprintf(stderr, "no window, client or cameras (%d of %d)\n", numCamera, cameras);
        return 2;
    }
    const VideoShareInfo frame = net->videoShares.value(0);
    auto reader = std::make_unique<bench::SharedFrameReader>(frame.shmid, frame.semid, frame.size);
    waitFor([] { return false; }, 1000); // the views show their cameras
    net->frameTick(); // the first tick makes the writer's thread and buffers
    if (net->screenWriter())
        net->screenWriter()->waitIdle();

    Timed tick, held, grab;
    std::vector<double> writer;
    int grabs = 0;
    for (int i = 0; i < ticks; ++i) {
        if (i % 100 == 0)
            client.sendHeartbeat(); // alive past the link's 60 s watchdog
        waitFor([] { return false; }, 25);
        if (net->screenWriter())
            net->screenWriter()->waitIdle();
        tick.run([&] { net->frameTick(); });
        const double t0 = nowMs();
        if (net->screenWriter())
            net->screenWriter()->waitIdle();
        writer.push_back(nowMs() - t0);
        waitFor([] { return false; }, 25);
        grab.run([&] { grabs += window->grab().isNull() ? 0 : 1; });
    }
    const unsigned long long written = net->screenWriter() ? net->screenWriter()->written() - 1 : 0;
    if (!reader->hold())
        std::fprintf(stderr, "the frame could not be held\n");
    for (int i = 0; i < ticks / 2; ++i) {
        waitFor([] { return false; }, 25);
        held.run([&] { net->frameTick(); });
    }
    reader->release();

    std::printf("screen video, window 1920 x 1080, frame %d x %d, %d camera(s) of 1280 x 1024 at 30 frames/s, %d ticks\n",
                frame.width, frame.height, cameras, ticks);
    print("tick, GUI thread (wall)", tick.wall);
    print("tick, GUI thread (own processor)", tick.cpu);
    print("tick while held (wall)", held.wall);
    print("tick while held (own processor)", held.cpu);
    print("grab() of the window (wall)", grab.wall);
    print("grab() of the window (own proc.)", grab.cpu);
    print("writer thread per frame", writer);
    const double ratio = bench::figures(grab.cpu).median / std::max(1e-6, bench::figures(tick.cpu).median);
    const double wallRatio = bench::figures(grab.wall).median / std::max(1e-6, bench::figures(tick.wall).median);
    std::printf("  grab / tick, medians: %.1f x (own processor), %.1f x (wall); %llu frames written, %llu read by the "
                "client\n",
                ratio, wallRatio, written, reader->attached() ? reader->reads() : 0ULL);
    // A frame the client took between the tick's look and the writer's take
    // is dropped, as it should be; nearly all are to be written.
    const bool met = ratio >= 10 && grabs == ticks && written * 10 >= static_cast<unsigned long long>(ticks) * 9;
    if (!met)
        std::printf("  target missed: a tick is to cost the GUI thread at least 10 times less than a grab\n");

    reader.reset();
    delete window;
    if (gpSaveFialImageThread) {
        gpSaveFialImageThread->requestInterruption();
        gpSaveFialImageThread->wait();
        delete gpSaveFialImageThread;
        gpSaveFialImageThread = nullptr;
    }
    delete gpControlIO;
    gpControlIO = nullptr;
    for (const char* c : {"dbIn", "dbRecord", "dbT"})
        CloseSqlite(QLatin1String(c));
    camsdk::resetSimulators();
    net.reset();
    delete gpWPara;
    delete gpWParaBak;
    gpWPara = gpWParaBak = nullptr;
    return check && !met ? 1 : 0;
}
