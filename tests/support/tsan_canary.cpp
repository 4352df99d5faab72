// Races the thread sanitizer's run must report (scripts/tsan.sh fails
// without them), each in a run of its own, named by the argument:
// - copy: one thread writes a buffer of its own while another copies it
//   through Qt, QByteArray(const char*, int), whose memcpy runs inside Qt. A
//   suppression that covers what Qt's library does would hide it, and with
//   it every race on the program's memory that Qt touches;
// - slot: a slot that a signal calls in place, inside Qt's work of the
//   emission (which goes unchecked), writes what another thread writes;
// - event: a function the event loop runs, inside Qt's work of the loop
//   (which goes unchecked), writes what another thread writes.
#include "tsanqt.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QTimer>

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
    } else {
        std::fprintf(stderr, "usage: tsan_canary copy|slot|event\n");
        return 2;
    }
    std::printf("%d\n", shared); // read, so that the writes are kept
    return 0;
}

#include "tsan_canary.moc"
