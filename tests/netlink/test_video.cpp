// Shared video frames read by a second process as the client reads them:
// keys, sizes, the description, the I420 contents, and the semaphore when a
// client holds it or leaves while holding it. The segments and semaphores
// the tests make are removed again.
#include "linkfixture.h"

#include "params/geometry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>
#include <opencv2/imgproc.hpp>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

namespace {

key_t keyOf(int project)
{
    return ftok(QFile::encodeName(testenv::sysRoot() + "/tmp").constData(), project);
}

int semValue(int semid) { return semctl(semid, 0, GETVAL); }

struct Read {
    int exitCode = -1;
    int shmid = -1, semid = -1;
    int size = 0;
    QByteArray bytes;
};

// Runs the second process; with hold it keeps the semaphore when it ends.
Read readFrame(int id, bool hold = false)
{
    const QString out = QDir::current().filePath(QStringLiteral("frame%1.bin").arg(id));
    QFile::remove(out);
    QProcess p;
    QStringList args{testenv::sysRoot(), QString::number(id), out};
    if (hold)
        args << "--hold";
    p.start(QCoreApplication::applicationDirPath() + "/shmreader", args);
    Read r;
    if (!p.waitForFinished(10000))
        return r;
    r.exitCode = p.exitCode();
    const QStringList fields = QString::fromLatin1(p.readAllStandardOutput()).simplified().split(' ');
    if (fields.size() == 3) {
        r.shmid = fields[0].toInt();
        r.semid = fields[1].toInt();
        r.size = fields[2].toInt();
    }
    QFile f(out);
    if (f.open(QIODevice::ReadOnly))
        r.bytes = f.readAll();
    return r;
}

QByteArray i420(const cv::Mat& bgra, int width, int height)
{
    cv::Mat out;
    cv::cvtColor(bgra(cv::Rect(0, 0, width, height)), out, cv::COLOR_BGRA2YUV_I420);
    return QByteArray(reinterpret_cast<const char*>(out.data), int(out.total()));
}

// The Y, U and V rows above the time stamp's band (the bottom 100 rows)
// are the same in both frames.
bool sameAboveStamp(const QByteArray& a, const QByteArray& b, int width, int height)
{
    if (a.size() != b.size() || a.size() != width * height * 3 / 2)
        return false;
    const int rows = height - 100;
    const int y = width * rows, quarter = width * height / 4, chroma = width / 2 * (rows / 2);
    auto same = [&](int from, int n) { return std::memcmp(a.constData() + from, b.constData() + from, size_t(n)) == 0; };
    return same(0, y) && same(width * height, chroma) && same(width * height + quarter, chroma);
}

cv::Mat pattern(int width, int height, int seed)
{
    cv::Mat m(height, width, CV_8UC4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            m.at<cv::Vec4b>(y, x) = cv::Vec4b(uchar(x * 3 + seed), uchar(y * 5), uchar((x + y + seed) * 7), 255);
    return m;
}

} // namespace

class LinkVideo : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        QDir().mkpath(testenv::sysRoot() + "/tmp");
        para.video_type = 2;
        para.video_fps = 3;
    }
    void TearDown() override
    {
        link.reset();
        // Nothing the test made is left in the system.
        for (int id = 0; id < 8; ++id) {
            EXPECT_LT(shmget(keyOf(1000 + id), 0, 0), 0) << "segment " << id;
            EXPECT_LT(semget(keyOf(2000 + id), 0, 0), 0) << "semaphore " << id;
        }
        LinkTest::TearDown();
    }
};

TEST_F(LinkVideo, KeysSizesAndTheDescription)
{
    makeLink();
    cv::Mat big = pattern(1280, 1024, 1);
    cv::Mat odd = pattern(641, 481, 2);
    link->CNT_AddUseMemory(0, 1280, 1024, big.data);
    link->CNT_AddUseMemory(5, 641, 481, odd.data);
    const VideoShareInfo& a = link->videoShares[0];
    const VideoShareInfo& b = link->videoShares[5];
    EXPECT_EQ(a.size, 1966080);
    EXPECT_EQ(shmget(keyOf(1000), 0, 0), a.shmid);
    EXPECT_EQ(semget(keyOf(2000), 0, 0), a.semid);
    EXPECT_EQ(shmget(keyOf(1005), 0, 0), b.shmid);
    EXPECT_EQ(semget(keyOf(2005), 0, 0), b.semid);
    EXPECT_EQ(b.width, 640) << "even sizes";
    EXPECT_EQ(b.height, 480);
    EXPECT_EQ(b.size, 640 * 480 * 3 / 2);
    EXPECT_EQ(semValue(a.semid), 1);
    for (int choice = 0; choice <= 5; ++choice)
        EXPECT_EQ(sharedvideo::announcedFps(choice), choice < 5 ? 5 + 5 * choice : 0);

    // Every connection gets the description once.
    StandInClient& c = connectClient();
    ASSERT_TRUE(waitFor([&] { return c.frameCount() == 1; }));
    EXPECT_EQ(c.frames()[0].kind, 9);
    const QJsonArray info = QJsonDocument::fromJson(c.frames()[0].body).object().value("memoryinfo").toArray();
    ASSERT_EQ(info.size(), 2);
    const QJsonObject first = info[0].toObject();
    EXPECT_EQ(first.keys().size(), 7);
    EXPECT_EQ(first.value("shmid").toInt(), a.shmid);
    EXPECT_EQ(first.value("semid").toInt(), a.semid);
    EXPECT_EQ(first.value("cameraid").toInt(), 0);
    EXPECT_EQ(first.value("size").toInt(), 1966080);
    EXPECT_EQ(first.value("width").toInt(), 1280);
    EXPECT_EQ(first.value("height").toInt(), 1024);
    EXPECT_EQ(first.value("fps").toInt(), 20);
    EXPECT_TRUE(c.frames()[0].body.indexOf("\"shmid\"") < c.frames()[0].body.indexOf("\"fps\""));
    link->CNT_SendMemoryInfo();
    QTest::qWait(100);
    EXPECT_EQ(c.frameCount(), 1);
    c.disconnect();
    ASSERT_TRUE(waitFor([&] { return link->currentConnection() == 0; }));
    StandInClient& d = connectClient();
    ASSERT_TRUE(waitFor([&] { return d.frameCount() == 1; }));
    EXPECT_EQ(d.frames()[0].kind, 9);
    // Also a connection that takes over one still open.
    StandInClient& e = connectClient();
    ASSERT_TRUE(waitFor([&] { return e.frameCount() == 1; }));
    EXPECT_EQ(e.frames()[0].kind, 9);
}

TEST_F(LinkVideo, FramesAreReadByASecondProcess)
{
    makeLink();
    cv::Mat view = pattern(320, 240, 3);
    link->CNT_AddUseMemory(1, 320, 240, view.data);

    // Before any client has the description nothing is written.
    link->frameTick();
    EXPECT_FALSE(link->CNT_UpdateMemory(1));
    Read r = readFrame(1);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.bytes, QByteArray(320 * 240 * 3 / 2, '\0'));

    connectClient();
    ASSERT_TRUE(waitFor([&] { return link->memInfoSent; }));
    const cv::Mat before = view.clone();
    link->frameTick(); // hands a copy to the video thread, which stamps the time on it
    ASSERT_TRUE(link->cameraWriter());
    link->cameraWriter()->waitIdle();
    r = readFrame(1);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.shmid, link->videoShares[1].shmid);
    EXPECT_EQ(r.semid, link->videoShares[1].semid);
    EXPECT_EQ(r.size, 115200);
    EXPECT_TRUE(sameAboveStamp(r.bytes, i420(view, 320, 240), 320, 240));
    EXPECT_NE(r.bytes, i420(view, 320, 240)) << "the time stamp is in the picture";
    EXPECT_EQ(cv::norm(view, before, cv::NORM_INF), 0) << "but not in the view's own buffer";
    EXPECT_EQ(semValue(r.semid), 1) << "the reader gave it back";

    // The interface name "null" stops every copy.
    setParamText(gpWPara->CntNet_UseName, "null");
    pattern(320, 240, 9).copyTo(view); // the same buffer the view registered
    link->frameTick();
    link->cameraWriter()->waitIdle();
    EXPECT_FALSE(sameAboveStamp(readFrame(1).bytes, i420(view, 320, 240), 320, 240));
    setParamText(gpWPara->CntNet_UseName, "");
    link->frameTick();
    link->cameraWriter()->waitIdle();
    EXPECT_TRUE(sameAboveStamp(readFrame(1).bytes, i420(view, 320, 240), 320, 240));
}

// A camera's view hands over what it shows: a grey frame by reference with
// the marks over it. The video thread widens it, marks it and stamps it;
// the GUI thread never writes into the frame. A tick while the camera's last
// frame is still being written drops its own, and one while the client
// holds the frame hands nothing over.
TEST_F(LinkVideo, ACameraViewHandsOverItsFrameAndMarksAndTheVideoThreadDrawsThem)
{
    makeLink();
    link->addCameraFrame(6, 64, 200);
    cv::Mat grey(200, 64, CV_8UC1);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            grey.at<uchar>(y, x) = uchar(x * 4 + y); // every grey, mixed within each 2 x 2 block
    cv::Mat mask(10, 10, CV_8UC1, cv::Scalar(0));
    mask(cv::Rect(0, 0, 5, 10)).setTo(255); // the left half of the box
    int asked = 0;
    link->sources.camera = [&](int id, CameraPicture* into) {
        ++asked;
        EXPECT_EQ(id, 6);
        into->frame = grey;
        into->marks.push_back({cv::Rect(20, 30, 10, 10), mask, 0xFFFF0000u});
        return true;
    };
    connectClient();
    ASSERT_TRUE(waitFor([&] { return link->memInfoSent; }));
    link->frameTick();
    link->cameraWriter()->waitIdle();
    const Read r = readFrame(6);
    ASSERT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.bytes.size(), 64 * 200 * 3 / 2);
    const cv::Mat original = grey.clone();
    cv::Mat expected;
    cv::cvtColor(grey, expected, cv::COLOR_GRAY2BGRA);
    expected(cv::Rect(20, 30, 5, 10)).setTo(cv::Scalar(0, 0, 255, 255)); // red, blue first
    EXPECT_TRUE(sameAboveStamp(r.bytes, i420(expected, 64, 200), 64, 200));
    EXPECT_NE(r.bytes, i420(expected, 64, 200)) << "the time stamp";
    EXPECT_EQ(cv::norm(grey, original, cv::NORM_INF), 0) << "the view's frame is only read";
    EXPECT_FALSE(link->holdsFrame(grey.data)) << "let go once read";

    // Held by the client: not even asked for.
    const int semid = link->videoShares[6].semid;
    sembuf take {0, -1, IPC_NOWAIT};
    ASSERT_EQ(semop(semid, &take, 1), 0);
    link->frameTick();
    EXPECT_EQ(asked, 1);
    sembuf give {0, 1, IPC_NOWAIT};
    ASSERT_EQ(semop(semid, &give, 1), 0);
    EXPECT_TRUE(linktest::warnings().join('\n').contains("shared frame 6 held by the client"));

    // Ticks faster than the frames are written: the surplus is dropped.
    const quint64 before = link->cameraWriter()->written();
    for (int i = 0; i < 5; ++i)
        link->frameTick();
    link->cameraWriter()->waitIdle();
    EXPECT_EQ(link->cameraWriter()->written() - before + link->cameraWriter()->dropped(), 5u);
    EXPECT_GE(link->cameraWriter()->written() - before, 1u);
    EXPECT_EQ(semValue(semid), 1) << "every take given back";
}

TEST_F(LinkVideo, AClientHoldingTheSemaphoreNeverStallsTheCopyAndItsGoingReleasesIt)
{
    makeLink();
    cv::Mat view = pattern(160, 120, 4);
    link->CNT_AddUseMemory(2, 160, 120, view.data);
    StandInClient& c = connectClient();
    ASSERT_TRUE(waitFor([&] { return link->memInfoSent; }));
    const int semid = link->videoShares[2].semid;

    // A reader that took the frame and died without giving it back.
    ASSERT_EQ(readFrame(2, true).exitCode, 0);
    EXPECT_EQ(semValue(semid), 0);
    testenv::OwnTime t;
    EXPECT_FALSE(link->CNT_UpdateMemory(2));
    EXPECT_LT(t.elapsed(), 1000) << "the copy gave up instead of waiting for the client";
    EXPECT_TRUE(linktest::warnings().join('\n').contains("held by the client"));

    // When the client goes, the frame is free again, at 1 and not above.
    c.disconnect();
    ASSERT_TRUE(waitFor([&] { return link->currentConnection() == 0; }));
    EXPECT_EQ(semValue(semid), 1);
    connectClient();
    ASSERT_TRUE(waitFor([&] { return link->memInfoSent; }));
    EXPECT_TRUE(link->CNT_UpdateMemory(2));
    // A connection that takes over frees what the one before held.
    ASSERT_EQ(readFrame(2, true).exitCode, 0);
    EXPECT_EQ(semValue(semid), 0);
    StandInClient& d = connectClient();
    EXPECT_EQ(semValue(semid), 1);
    ASSERT_TRUE(waitFor([&] { return link->memInfoSent; }));
    EXPECT_TRUE(link->CNT_UpdateMemory(2));
    d.disconnect();
    ASSERT_TRUE(waitFor([&] { return link->currentConnection() == 0; }));
    EXPECT_EQ(semValue(semid), 1) << "a client that held nothing leaves it at 1";
}

TEST_F(LinkVideo, StaleSegmentsOfAnotherSizeAreReplaced)
{
    makeLink();
    const int small = shmget(keyOf(1003), 100, IPC_CREAT | 0666);
    ASSERT_GE(small, 0);
    const int large = shmget(keyOf(1004), 100000, IPC_CREAT | 0666);
    ASSERT_GE(large, 0);
    cv::Mat view = pattern(64, 64, 5);
    link->CNT_AddUseMemory(3, 64, 64, view.data);
    link->CNT_AddUseMemory(4, 64, 64, view.data);
    for (int id : {3, 4}) {
        const int shmid = link->videoShares[id].shmid;
        ASSERT_GE(shmid, 0);
        shmid_ds ds {};
        ASSERT_EQ(shmctl(shmid, IPC_STAT, &ds), 0);
        EXPECT_EQ(ds.shm_segsz, 6144u) << id;
        EXPECT_EQ(shmget(keyOf(1000 + id), 0, 0), shmid);
    }
    EXPECT_TRUE(linktest::warnings().join('\n').contains("stale shared segment"));
}

// The screen frame: the picture as shown, copied on the GUI thread and
// written as I420 by the writer's thread; a picture of another format is
// converted there too.
TEST_F(LinkVideo, ScreenImageIsTheCameraDisplayArea)
{
    para.video_type = 1;
    gShowW = 1725;
    gShowH = 982;
    makeLink();
    const cv::Mat screen = pattern(1725, 982, 6);
    QImage shown(screen.data, screen.cols, screen.rows, int(screen.step), QImage::Format_RGB32);
    link->sources.screen = [&](int width, int height, ShownPixels* into) {
        return screenframe::copyArea(shown, QPoint(0, 0), width, height, into);
    };
    link->CNT_FirstInit();
    ASSERT_TRUE(link->videoShares.contains(0));
    EXPECT_EQ(link->videoShares[0].width, 1724) << "cut to even";
    EXPECT_EQ(link->videoShares[0].height, 982);
    connectClient();
    ASSERT_TRUE(waitFor([&] { return link->memInfoSent; }));
    struct Case {
        const char* name;
        QImage::Format format;
    } cases[] = {{"32-bit picture", QImage::Format_RGB32}, {"16-bit picture", QImage::Format_RGB16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage picture = QImage(screen.data, screen.cols, screen.rows, int(screen.step), QImage::Format_RGB32)
                                   .convertToFormat(c.format);
        shown = picture;
        const quint64 before = link->screenWriter() ? link->screenWriter()->written() : 0;
        link->frameTick();
        ASSERT_TRUE(link->screenWriter());
        link->screenWriter()->waitIdle();
        EXPECT_EQ(link->screenWriter()->written(), before + 1);
        const QImage asRgb32 = picture.convertToFormat(QImage::Format_RGB32);
        const cv::Mat expected(asRgb32.height(), asRgb32.width(), CV_8UC4, const_cast<uchar*>(asRgb32.constBits()),
                               size_t(asRgb32.bytesPerLine()));
        const Read r = readFrame(0);
        ASSERT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.bytes, i420(expected, 1724, 982));
    }
}

// Copies out of a picture: inside, partly outside (the rest black, also
// where the buffer held a copy of the same size), outside, and a picture
// with a colour table.
TEST(ScreenFrame, CopyAreaOfAPicture)
{
    QImage picture(6, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            picture.setPixel(x, y, qRgb(x * 40, y * 60, 7));
    const QImage& shown = picture;
    auto px = [&](int x, int y) { return x < 6 && y < 4 ? quint32(shown.pixel(x, y)) : 0u; };
    struct Case {
        const char* name;
        QPoint at;
        int width, height;
        bool copied;
    } cases[] = {
        {"inside", {1, 1}, 4, 2, true},
        {"partly outside", {4, 2}, 4, 4, true},
        {"inside, as large", {2, 0}, 4, 4, true},
        {"partly outside after a copy of that size", {3, 1}, 4, 4, true},
        {"outside", {6, 0}, 2, 2, false},
    };
    ShownPixels into;
    into.bytes.assign(64, 0xAB); // left from an earlier frame
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(screenframe::copyArea(shown, c.at, c.width, c.height, &into), c.copied);
        if (!c.copied)
            continue;
        EXPECT_EQ(into.format, QImage::Format_RGB32);
        ASSERT_EQ(into.stride, c.width * 4);
        ASSERT_EQ(into.bytes.size(), size_t(c.width * c.height * 4));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                quint32 got;
                std::memcpy(&got, into.bytes.data() + y * into.stride + x * 4, 4);
                EXPECT_EQ(got, px(c.at.x() + x, c.at.y() + y)) << x << "," << y;
            }
    }
    EXPECT_FALSE(screenframe::copyArea(picture.convertToFormat(QImage::Format_Indexed8), {0, 0}, 2, 2, &into));
    EXPECT_FALSE(screenframe::copyArea(QImage(), {0, 0}, 2, 2, &into));
}

// The screen frame while the client holds it and while it does not, ticked
// alternately: a held frame costs the GUI thread one system call; a free
// one costs the copy of the shown pixels, and its conversion and write run
// on the writer's thread. The GUI thread never waits for either.
TEST_F(LinkVideo, AScreenTickWhileTheClientHoldsTheFrameCostsLessThanOneThatCopies)
{
    para.video_type = 1;
    gShowW = 1725;
    gShowH = 982;
    makeLink();
    const cv::Mat screen = pattern(1725, 982, 7);
    const QImage shown(screen.data, screen.cols, screen.rows, int(screen.step), QImage::Format_RGB32);
    int copies = 0;
    link->sources.screen = [&](int width, int height, ShownPixels* into) {
        ++copies;
        return screenframe::copyArea(shown, QPoint(0, 0), width, height, into);
    };
    link->CNT_FirstInit();
    connectClient();
    ASSERT_TRUE(waitFor([&] { return link->memInfoSent; }));
    const int semid = link->videoShares[0].semid;
    auto hold = [&](short by) {
        sembuf op {0, by, IPC_NOWAIT};
        ASSERT_EQ(semop(semid, &op, 1), 0);
    };
    auto tickNs = [&] {
        QElapsedTimer t;
        t.start();
        link->frameTick();
        return t.nsecsElapsed();
    };
    tickNs();
    link->screenWriter()->waitIdle();
    std::vector<qint64> free, held;
    for (int round = 0; round < 15; ++round) {
        free.push_back(tickNs());
        link->screenWriter()->waitIdle();
        hold(-1);
        held.push_back(tickNs());
        hold(+1);
    }
    std::sort(free.begin(), free.end());
    std::sort(held.begin(), held.end());
    const double ratio = double(held[held.size() / 2]) / double(free[free.size() / 2]);
    EXPECT_LT(ratio, 0.25) << "median tick with the frame held " << held[held.size() / 2] << " ns, free "
                           << free[free.size() / 2] << " ns";
    EXPECT_EQ(copies, 16) << "a held frame is not copied";
    EXPECT_EQ(link->screenWriter()->written(), 16u);
    EXPECT_EQ(semValue(semid), 1) << "every take given back";
    EXPECT_TRUE(linktest::warnings().join('\n').contains("shared frame 0 held by the client")) << linktest::warnings().join('\n').toStdString();

    // A tick while the last frame is still being written drops its own.
    link->frameTick();
    link->frameTick();
    link->screenWriter()->waitIdle();
    EXPECT_EQ(link->screenWriter()->written() + link->screenWriter()->dropped(), 18u);
}

// A frame taken for one connection is not written once another took over,
// and a frame the client took meanwhile is left alone.
TEST_F(LinkVideo, TheScreenWriterDropsStaleAndHeldFrames)
{
    para.video_type = 1;
    makeLink();
    link->CNT_AddUseMemory(0, 64, 32);
    const VideoShareInfo& v = link->videoShares[0];
    std::vector<ScreenFrameWriter::Outcome> outcomes;
    std::mutex lock;
    ScreenFrameWriter writer([&](ScreenFrameWriter::Outcome o, const QString&) {
        std::lock_guard<std::mutex> hold(lock);
        outcomes.push_back(o);
    });
    const QImage white(64, 32, QImage::Format_RGB32);
    auto submit = [&](quint64 epoch, QColor colour) {
        QImage picture = white;
        picture.fill(colour);
        ShownPixels* into = writer.idleBuffer();
        ASSERT_TRUE(into);
        ASSERT_TRUE(screenframe::copyArea(picture, {0, 0}, 64, 32, into));
        writer.submit({v.addr, v.sem, 64, 32, v.size}, epoch);
        writer.waitIdle();
    };
    auto firstY = [&] { return static_cast<const uchar*>(v.addr)[0]; };
    submit(writer.epoch(), Qt::white);
    EXPECT_EQ(firstY(), 235);
    const quint64 before = writer.epoch();
    writer.newConnection();
    submit(before, Qt::black);
    EXPECT_EQ(firstY(), 235) << "taken for the connection before";
    ASSERT_TRUE(v.sem->P_sem());
    submit(writer.epoch(), Qt::black);
    EXPECT_EQ(firstY(), 235) << "held by the client";
    v.sem->V_sem();
    submit(writer.epoch(), Qt::black);
    EXPECT_EQ(firstY(), 16);
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(outcomes, (std::vector<ScreenFrameWriter::Outcome>{ScreenFrameWriter::Outcome::Written,
                                                                 ScreenFrameWriter::Outcome::Stale,
                                                                 ScreenFrameWriter::Outcome::Held,
                                                                 ScreenFrameWriter::Outcome::Written}));
    EXPECT_EQ(semValue(v.semid), 1);
}

// The same for the camera frames: one taken for the connection before is
// not written once a new client took over (that client would read it as a
// frame of its own), and one the client holds is left alone.
TEST_F(LinkVideo, TheCameraWriterDropsStaleAndHeldFrames)
{
    makeLink();
    link->CNT_AddUseMemory(3, 64, 32);
    const VideoShareInfo& v = link->videoShares[3];
    std::vector<CameraFrameWriter::Outcome> outcomes;
    std::mutex lock;
    CameraFrameWriter writer([&](int, CameraFrameWriter::Outcome o, const QString&) {
        std::lock_guard<std::mutex> hold(lock);
        outcomes.push_back(o);
    });
    auto submit = [&](quint64 epoch, int grey) {
        CameraPicture* into = writer.idlePicture(3);
        ASSERT_TRUE(into);
        into->frame = cv::Mat(32, 64, CV_8UC1, cv::Scalar(grey));
        into->marks.clear();
        into->stamp.clear();
        writer.submit(3, {v.addr, v.sem, 64, 32, v.size}, epoch);
        writer.waitIdle();
    };
    auto firstY = [&] { return static_cast<const uchar*>(v.addr)[0]; };
    submit(writer.epoch(), 255);
    EXPECT_EQ(firstY(), 235);
    const quint64 before = writer.epoch();
    (void)writer.newConnection();
    submit(before, 0);
    EXPECT_EQ(firstY(), 235) << "taken for the connection before";
    ASSERT_TRUE(v.sem->P_sem());
    submit(writer.epoch(), 0);
    EXPECT_EQ(firstY(), 235) << "held by the client";
    v.sem->V_sem();
    submit(writer.epoch(), 0);
    EXPECT_EQ(firstY(), 16);
    std::lock_guard<std::mutex> hold(lock);
    using O = CameraFrameWriter::Outcome;
    EXPECT_EQ(outcomes, (std::vector<O>{O::Written, O::Stale, O::Held, O::Written}));
    EXPECT_EQ(semValue(v.semid), 1);
}

// A grey frame is widened and converted only in the row pairs a mark
// touches: every row of a mark's box takes its colour, whichever rows the
// box starts and ends on.
TEST_F(LinkVideo, AMarkColoursEveryRowOfItsBoxOnAGreyFrame)
{
    makeLink();
    link->CNT_AddUseMemory(4, 64, 48);
    const VideoShareInfo& v = link->videoShares[4];
    CameraFrameWriter writer(nullptr);
    cv::Mat grey(48, 64, CV_8UC1);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x)
            grey.at<uchar>(y, x) = uchar(x * 4 + y);
    struct Case {
        const char* name;
        cv::Rect box; // rows box.y .. box.y + box.height - 1
    } cases[] = {
        {"even to odd row", {10, 10, 20, 10}},
        {"even to even row", {10, 10, 20, 9}},
        {"odd to even row", {10, 11, 20, 10}},
        {"odd to odd row", {10, 11, 20, 9}},
        {"one odd row", {10, 21, 20, 1}},
        {"one even row", {10, 22, 20, 1}},
        {"to the last row", {10, 41, 20, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraPicture* into = writer.idlePicture(4);
        ASSERT_TRUE(into);
        into->frame = grey;
        into->marks = {{c.box, cv::Mat(c.box.size(), CV_8UC1, cv::Scalar(255)), 0xFF00FF00u}};
        into->stamp.clear();
        writer.submit(4, {v.addr, v.sem, 64, 48, v.size}, writer.epoch());
        writer.waitIdle();
        cv::Mat expected;
        cv::cvtColor(grey, expected, cv::COLOR_GRAY2BGRA);
        expected(c.box).setTo(cv::Scalar(0, 255, 0, 255));
        const QByteArray shared(static_cast<const char*>(v.addr), v.size), want = i420(expected, 64, 48);
        ASSERT_EQ(shared.size(), want.size());
        int at = 0;
        while (at < want.size() && shared[at] == want[at])
            ++at;
        const int luma = 64 * 48;
        EXPECT_EQ(at, want.size()) << "differs first in "
                                   << (at < luma ? "the Y of row " + std::to_string(at / 64)
                                                 : "the U or V of row pair " + std::to_string((at - luma) % (luma / 4) / 32));
    }
}

// Eight cameras, ticked alternately while the client holds every frame and
// while it holds none: a held frame is skipped before any work, so such a
// tick costs the GUI thread far less than one that hands a copy over (the
// conversion and the write run on the video thread).
TEST_F(LinkVideo, ATickWhileTheClientHoldsEveryFrameCostsLessThanOneThatCopies)
{
    makeLink();
    std::vector<cv::Mat> views;
    for (int id = 0; id < 8; ++id) {
        views.push_back(pattern(640, 480, id));
        link->CNT_AddUseMemory(id, 640, 480, views.back().data);
    }
    connectClient();
    ASSERT_TRUE(waitFor([&] { return link->memInfoSent; }));
    auto holdAll = [&](int by) {
        for (int id = 0; id < 8; ++id) {
            sembuf op {0, short(by), IPC_NOWAIT};
            ASSERT_EQ(semop(link->videoShares[id].semid, &op, 1), 0);
        }
    };
    auto tickNs = [&] {
        QElapsedTimer t;
        t.start();
        link->frameTick();
        const qint64 ns = t.nsecsElapsed();
        link->cameraWriter()->waitIdle(); // not timed: the video thread's work
        return ns;
    };
    tickNs();
    std::vector<qint64> free, held;
    for (int round = 0; round < 15; ++round) {
        free.push_back(tickNs());
        holdAll(-1);
        held.push_back(tickNs());
        holdAll(+1);
    }
    std::sort(free.begin(), free.end());
    std::sort(held.begin(), held.end());
    const double ratio = double(held[held.size() / 2]) / double(free[free.size() / 2]);
    EXPECT_LT(ratio, 0.5) << "median tick with every frame held " << held[held.size() / 2] << " ns, with none "
                          << free[free.size() / 2] << " ns";
    for (int id = 0; id < 8; ++id)
        EXPECT_EQ(semValue(link->videoShares[id].semid), 1) << "every take given back";
    EXPECT_TRUE(linktest::warnings().join('\n').contains("held by the client"));
}
