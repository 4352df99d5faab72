#include "monitor/boardhold.h"

#include "monitor/ioframes.h"
#include "monitor/ioserial.h"
#include "params/paramdb.h"
#include "params/programfolder.h"
#include "params/wizardpara.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

namespace boardhold {

namespace {

constexpr int kPassMs = 5;       // as the monitor's polling thread
constexpr int kResendMs = 20;    // a word or poll the board did not answer goes again

bool send(IoSerialPort& port, int cmd, int value)
{
    const QByteArray f = ioframe::hostFrame(cmd, value);
    return port.write(f.constData(), f.size());
}

// The outputs of the board's next input report, or -1 when none came
// before the deadline. Polls as the monitor does.
int nextReport(IoSerialPort& port, ioframe::FrameDecoder& decoder, const QElapsedTimer& clock, qint64 untilMs)
{
    qint64 polledAt = -kResendMs;
    while (clock.elapsed() < untilMs) {
        if (clock.elapsed() - polledAt >= kResendMs) {
            send(port, ioframe::CmdPoll, 0);
            polledAt = clock.elapsed();
        }
        char chunk[ioframe::FrameDecoder::kCapacity];
        const qint64 n = port.read(chunk, decoder.freeSpace());
        if (n < 0)
            return -1;
        decoder.append(chunk, int(n));
        ioframe::BoardFrame frame;
        int outputs = -1;
        while (decoder.next(frame))
            if (frame.cmd == ioframe::CmdPoll)
                outputs = frame.outputs();
        if (outputs >= 0)
            return outputs;
        QThread::msleep(kPassMs);
    }
    return -1;
}

} // namespace

int heldWord(int reported, const WizardPara& p)
{
    int word = reported & ioframe::kWordMask;
    if (reported < 0) {
        word = 0;
        for (int n = 0; n < ioframe::kOutputs; ++n)
            word = ioframe::setOutputBit(word, n, 0, p);
    }
    return ioframe::prohibitOutputs(word, kHeldOutputs, p) & ioframe::kWordMask;
}

bool readParams(const QString& folder, WizardPara* p)
{
    const QString file = QDir(folder).filePath(QStringLiteral("PARAM.db"));
    const QString journal = file + QStringLiteral("-journal");
    if (PeekParams(file, p))
        return true;
    if (!QFileInfo(journal).isFile())
        return false;
    QTemporaryDir copy;
    const QString copied = copy.filePath(QStringLiteral("PARAM.db"));
    if (!copy.isValid() || !QFile::copy(file, copied) || !QFile::copy(journal, copied + QStringLiteral("-journal")))
        return false;
    const QString conn = QStringLiteral("boardhold-rollback");
    {
        // The first read of a writable connection rolls the hot journal back.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(copied);
        if (db.open())
            QSqlQuery(QStringLiteral("select count(*) from sysparam"), db);
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    *p = WizardPara();
    return PeekParams(copied, p);
}

Result hold(const QString& portPath, const WizardPara& p, const Bounds& bounds)
{
    Result r;
    QElapsedTimer clock;
    clock.start();
    IoSerialPort port;
    // A monitor that is ending still holds the port until its last file is
    // closed (its crash handler's child included).
    while (!port.open(portPath) && port.heldBy() != 0 && clock.elapsed() < bounds.claimWaitMs)
        QThread::msleep(kPassMs);
    if (!port.isOpen()) {
        r.outcome = port.heldBy() != 0 ? Result::PortHeld : Result::PortFailed;
        r.holder = port.heldBy();
        r.error = port.errorString();
        r.elapsedMs = clock.elapsed();
        return r;
    }
    ioframe::FrameDecoder decoder;
    const qint64 reportUntil = clock.elapsed() + bounds.reportWaitMs;
    r.word = heldWord(nextReport(port, decoder, clock, reportUntil), p);
    r.outcome = Result::NotConfirmed;
    const qint64 confirmUntil = clock.elapsed() + bounds.confirmMs;
    while (clock.elapsed() < confirmUntil) {
        send(port, ioframe::CmdSetOutputs, r.word);
        if (nextReport(port, decoder, clock, std::min(confirmUntil, clock.elapsed() + 4 * kResendMs)) == r.word) {
            r.outcome = Result::Held;
            break;
        }
    }
    r.elapsedMs = clock.elapsed();
    return r;
}

int main(int argc, char** argv)
{
    // The database driver is a plug-in, found through the application.
    QCoreApplication app(argc, argv);
    const QString folder = argc > 1 ? QFile::decodeName(argv[1]) : QDir::currentPath();
    WizardPara p;
    const bool read = readParams(folder, &p);
    if (!read) {
        p = FactoryParams();
        p.RepairRanges();
        p.DeriveProcedure(); // the outputs' polarity as a load leaves it
        std::fprintf(stderr, "inmold-monitor: board hold: %s/PARAM.db cannot be read: the factory's output polarity "
                             "and port are used\n",
                     QFile::encodeName(folder).constData());
    }
    const QString path = BoardPortPath(p.serial_port);
    const Result r = hold(path, p);
    const QByteArray port = path.toLocal8Bit();
    switch (r.outcome) {
    case Result::Held:
        std::fprintf(stderr, "inmold-monitor: board hold: clamp and ejector prohibited at %s (word 0x%03x) in %lld ms\n",
                     port.constData(), unsigned(r.word), static_cast<long long>(r.elapsedMs));
        return 0;
    case Result::NotConfirmed:
        std::fprintf(stderr,
                     "inmold-monitor: board hold: the board at %s did not confirm the clamp and ejector prohibited "
                     "(word 0x%03x sent) within %lld ms\n",
                     port.constData(), unsigned(r.word), static_cast<long long>(r.elapsedMs));
        return 1;
    case Result::PortHeld:
        std::fprintf(stderr, "inmold-monitor: board hold: %s is held by another process (%lld): nothing sent\n",
                     port.constData(), static_cast<long long>(r.holder));
        return kExitHeld;
    case Result::PortFailed:
        break;
    }
    std::fprintf(stderr, "inmold-monitor: board hold: %s cannot be opened: %s\n", port.constData(),
                 r.error.toLocal8Bit().constData());
    return 1;
}

} // namespace boardhold
