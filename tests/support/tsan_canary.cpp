// Races the thread sanitizer's run must report (scripts/tsan.sh fails
// without them), each in a run of its own, named by the argument:
// - copy: one thread writes a buffer of its own while another copies it
//   through Qt, QByteArray(const char*, int), whose memcpy runs inside Qt. A
//   suppression that covers what Qt's library does would hide it, and with
//   it every race on the program's memory that Qt touches;
// - slot: a slot that a signal calls in place, inside Qt's work of the
//   emission (which goes unchecked), writes what another thread writes;
// - event: a function the event loop runs, inside Qt's work of the loop
//   (which goes unchecked), writes what another thread writes;
// - queued: a slot called through the event loop for a signal another
//   thread emitted reads what that thread wrote after the emission, and
//   before it emitted the same signal again (the second call is ordered
//   after the write, the first is not);
// - unheld: a thread reads a frame through its pixels' address alone,
//   holding no reference, while the frame's last reference goes on another
//   thread, which frees it (OpenCV's reference counts are announced, see
//   below: this must still be reported).
// And hand-overs it must not report:
// - frame: a thread reads a frame it holds a reference to and lets it go;
//   the last reference goes on another thread, which frees the frame. They
//   are ordered only by OpenCV's reference count, inside its library
//   (tests/support/tsancv.cpp);
// - posted: a slot called through the event loop for a signal another
//   thread emitted reads what that thread wrote before the emission
//   (tests/support/tsanqt.cpp).
#include "tsanqt.h"

#include <opencv2/core.hpp>

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

class Application : public QCoreApplication
{
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        const tsanqt::Delivery delivery(receiver, event);
        return QCoreApplication::notify(receiver, event);
    }
};

class Emitter : public QObject
{
    Q_OBJECT
signals:
    void happened();
};

int shared = 0;

// Another thread writes `shared` while `inQt` runs on this one.
template <typename F>
void besideAWriter(F inQt)
{
    std::thread writer([] { shared = 1; });
    inQt();
    writer.join();
}

// A queued slot that reads `shared`, called on this thread for what `send`
// emits on a thread of its own (which orders nothing with this one but
// through the calls); what the slot read.
template <typename F>
int seenByAQueuedSlot(F send)
{
    Emitter emitter;
    QObject receiver;
    int seen = 0;
    QObject::connect(&emitter, &Emitter::happened, &receiver, [&seen] { seen += shared; }, Qt::QueuedConnection);
    std::atomic<bool> emitted{false};
    std::thread sender([&emitter, &emitted, &send] {
        send(emitter);
        emitted.store(true, std::memory_order_relaxed); // orders nothing
    });
    while (!emitted.load(std::memory_order_relaxed))
        std::this_thread::yield();
    QCoreApplication::processEvents();
    sender.join();
    return seen;
}

} // namespace

int main(int argc, char** argv)
{
    Application app(argc, argv);
    const char* race = argc > 1 ? argv[1] : "";
    if (std::strcmp(race, "copy") == 0) {
        std::vector<char> buffer(64, 'a');
        std::thread writer([&buffer] {
            for (size_t i = 0; i < buffer.size(); ++i)
                buffer[i] = char('a' + i % 26);
        });
        std::thread copier([&buffer] {
            const QByteArray copy(buffer.data(), int(buffer.size()));
            std::printf("copied %d bytes\n", int(copy.size()));
        });
        writer.join();
        copier.join();
    } else if (std::strcmp(race, "slot") == 0) {
        Emitter emitter;
        QObject::connect(&emitter, &Emitter::happened, [] { shared = 2; });
        besideAWriter([&emitter] { emit emitter.happened(); });
    } else if (std::strcmp(race, "event") == 0) {
        QTimer::singleShot(0, [] { shared = 3; });
        besideAWriter([] { QCoreApplication::processEvents(); });
    } else if (std::strcmp(race, "queued") == 0) {
        std::printf("seen %d\n", seenByAQueuedSlot([](Emitter& emitter) {
                        emit emitter.happened();
                        shared = 6;
                        emit emitter.happened();
                    }));
    } else if (std::strcmp(race, "posted") == 0) {
        std::printf("seen %d\n", seenByAQueuedSlot([](Emitter& emitter) {
                        shared = 7;
                        emit emitter.happened();
                    }));
    } else if (std::strcmp(race, "unheld") == 0) {
        cv::Mat frame(48, 64, CV_8UC1, cv::Scalar(7));
        const uchar* pixels = frame.data;
        std::atomic<bool> read{false};
        std::atomic<int> sum{0};
        std::thread reader([pixels, &read, &sum] {
            int total = 0;
            for (int i = 0; i < 48 * 64; ++i)
                total += pixels[i];
            sum = total;
            read.store(true, std::memory_order_relaxed);
        });
        while (!read.load(std::memory_order_relaxed))
            std::this_thread::yield();
        frame.release();
        reader.join();
        shared = sum.load() > 0 ? 5 : 0;
    } else if (std::strcmp(race, "frame") == 0) {
        cv::Mat frame(48, 64, CV_8UC1, cv::Scalar(7));
        std::atomic<int> sum{0};
        std::thread reader([held = frame, &sum]() mutable {
            int total = 0;
            for (int y = 0; y < held.rows; ++y)
                for (int x = 0; x < held.cols; ++x)
                    total += held.at<uchar>(y, x);
            sum = total;
            held.release();
        });
        // Nothing the sanitizer sees orders this after the reader's use:
        // only the count of references, read here without a lock.
        while (*static_cast<volatile int*>(&frame.u->refcount) > 1)
            std::this_thread::yield();
        frame.release();
        reader.join();
        shared = sum.load() > 0 ? 4 : 0;
    } else {
        std::fprintf(stderr, "usage: tsan_canary copy|slot|event|queued|unheld|frame|posted\n");
        return 2;
    }
    std::printf("%d\n", shared); // read, so that the writes are kept
    return 0;
}

#include "tsan_canary.moc"
