// The record the board's hold drives by, as the monitor keeps it: written
// at the start before the board can get a word, read back only whole, and
// kept true while the outputs' polarity changes under a running link to
// the simulated board (no word by a new polarity before a record of it is
// on the disk, nothing of it written on the GUI thread, a refusal told),
// and while the link opens a port that led to no board at the start, or
// leads to another one after a silence (no word to that board before a
// record naming its device is on the disk).
#include "../platform/syncrecorder.h"
#include "boardsim.h"
#include "monitor/boardhold.h"
#include "monitor/controlport.h"
#include "monitor/holdkeeper.h"
#include "monitor/holdrecord.h"
#include "monitor/ioserial.h"
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "params/systemcause.h"
#include "params/wizardpara.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/filesync.h"
#include "slowdisk.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <sys/resource.h>

namespace {

WizardPara factory()
{
    const int steps = gDNum;
    WizardPara p = FactoryParams();
    p.RepairRanges();
    p.DeriveProcedure();
    gDNum = steps;
    return p;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    return true;
}

// Every write of this process refused as a full disk refuses it, while alive.
class DiskFull {
public:
    DiskFull()
    {
        filesync::ignoreFileSizeSignal();
        getrlimit(RLIMIT_FSIZE, &before_);
        rlimit none = before_;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~DiskFull() { setrlimit(RLIMIT_FSIZE, &before_); }

private:
    rlimit before_{};
};

} // namespace

// A record reads back as written, a change under way included, whatever its
// port's name; a changed byte, a cut or another form is no record.
TEST(HoldRecord, ReadsBackAsWrittenAndNothingElse)
{
    holdrecord::Record r;
    r.port = QStringLiteral("/tmp/a folder/%port ttyS0");
    r.device = {QStringLiteral("/dev/pts/7"), 0x8807};
    r.drive = holdrecord::driveOf(factory());
    WizardPara next = factory();
    next.output_initial_state[0] = 1;
    next.enable_mold_backup = 3;
    for (const bool changing : {false, true}) {
        SCOPED_TRACE(changing);
        if (changing)
            r.changingTo = holdrecord::driveOf(next);
        const QByteArray bytes = holdrecord::encode(r);
        const holdrecord::Loaded l = holdrecord::decode(bytes);
        ASSERT_EQ(l.state, holdrecord::Loaded::Found) << l.why.toStdString();
        EXPECT_EQ(holdrecord::encode(l.record), bytes);
        EXPECT_EQ(l.record.port, r.port);
        EXPECT_TRUE(l.record.device == r.device);
        EXPECT_TRUE(l.record.changingTo == r.changingTo);
        for (const QByteArray& spoilt : {bytes.left(bytes.size() - 1), bytes.left(bytes.indexOf("drive")),
                                         QByteArray(bytes).replace("backup 0", "backup 9"),
                                         QByteArray(bytes).replace("ttyS0", "ttyS1"), bytes + bytes,
                                         QByteArray()})
            EXPECT_EQ(holdrecord::decode(spoilt).state, holdrecord::Loaded::Damaged) << spoilt.toStdString();
    }
}

// The start's record: written durably unless the same is there; a record of
// an earlier run that the disk will not replace goes, and where it cannot
// go either the board is not to be driven. The operator is told.
TEST_F(InTempFolder, TheStartRecordsItsDriveOrKeepsTheBoardFromAnEarlierRunsRecord)
{
    Data_Init();
    const WizardPara p = factory();
    WizardPara earlier = p;
    earlier.output_initial_state[0] = 1;
    const QString port = QStringLiteral("/dev/null");
    const QString path = holdrecord::pathIn(folder());
    const struct {
        const char* name;
        const WizardPara* there; // the record on the disk before; null none
        bool diskFull;
        bool removalRefused;
        bool recorded, drive, fileStays;
        int toldRow; // 0 nothing told
    } cases[] = {
        {"first start", nullptr, false, false, true, true, true, 0},
        {"the same drive as the last run", &p, false, false, true, true, true, 0},
        {"another drive, the disk takes it", &earlier, false, false, true, true, true, 0},
        {"no record, the disk full", nullptr, true, false, false, true, false, HoldKeeper::kRowStartNotRecorded},
        {"another drive, the disk full", &earlier, true, false, false, true, false, HoldKeeper::kRowStartNotRecorded},
        {"another drive that stays", &earlier, true, true, false, false, true, HoldKeeper::kRowStartStaleStays},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        if (c.there)
            ASSERT_TRUE(holdrecord::recordAtStart(folder(), port, *c.there).recorded);
        const QByteArray before = testenv::readFile(path);
        if (c.removalRefused)
            filesync::setRemoveRefusal([](const QString&) { return EROFS; });
        SyncRecorder rec;
        holdrecord::Started s;
        {
            std::unique_ptr<DiskFull> full(c.diskFull ? new DiskFull : nullptr);
            s = holdrecord::recordAtStart(folder(), port, p);
        }
        filesync::setRemoveRefusal({});
        EXPECT_EQ(s.recorded, c.recorded) << s.error.toStdString();
        EXPECT_EQ(s.drive, c.drive);
        EXPECT_EQ(QFile::exists(path), c.fileStays);
        if (c.recorded) {
            EXPECT_TRUE(holdrecord::load(folder()).record.drive == holdrecord::driveOf(p));
            EXPECT_TRUE(c.there == &p ? rec.steps().isEmpty() : rec.durable(path)) << rec.steps().join('\n').toStdString();
        } else if (c.fileStays) {
            EXPECT_EQ(testenv::readFile(path), before) << "the earlier run's record untouched";
        }
        // Told by the keeper as it is made: its default journals and shows.
        QStringList told;
        host::Hooks h;
        h.insertRecord = [&](const QString& t) { told << t; };
        host::install(h);
        HoldKeeper another(folder(), s);
        host::install(host::Hooks());
        EXPECT_EQ(told, c.toldRow ? QStringList{LanStr(c.toldRow).arg(path, systemcause::text(s.error), port)}
                                  : QStringList());
    }
}

namespace {

// A link running on the simulated board, driven by the live record, with
// the keeper of its record as the monitor makes them at its start.
class DriveChange : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        Data_Init();
        savedParams = gpWPara;
        live = factory();
        gpWPara = &live;
        ASSERT_TRUE(sim.open()) << sim.error().toStdString();
        sim.start();
        const holdrecord::Started started = holdrecord::recordAtStart(folder(), sim.slavePath(), live);
        ASSERT_TRUE(started.recorded);
        gpControlIO = new ControlPort(sim.slavePath());
        keeper = std::make_unique<HoldKeeper>(folder(), started);
        keeper->tell = [this](const QString& text) { told << text; };
        // The link's first word: the clamp prohibited.
        ASSERT_TRUE(waitUntil([&] { return ioframe::outputActive(sim.outputs(), 0, live); }));
    }
    void TearDown() override
    {
        keeper.reset();
        delete gpControlIO;
        gpControlIO = nullptr;
        sim.stop();
        gpWPara = savedParams;
        InTempFolder::TearDown();
    }
    // The operator's apply: the live record takes the edits.
    void applyEdits(const WizardPara& edit)
    {
        live = edit;
        keeper->follow(live);
    }

    WizardPara* savedParams = nullptr;
    WizardPara live;
    BoardSim sim;
    std::unique_ptr<HoldKeeper> keeper;
    QStringList told;
};

} // namespace

// The clamp's polarity turned over while the link runs: the board keeps
// getting words by the old one until the record covering both is on the
// disk, then the clamp stays prohibited by the new one; the record ends
// with the new drive alone. Nothing of it waited for the disk on this
// thread.
TEST_F(DriveChange, ANewPolarityReachesTheBoardOnlyOnceItsRecordIsOnTheDisk)
{
    WizardPara edit = live;
    edit.output_initial_state[0] ^= 1;
    const holdrecord::Drive before = holdrecord::driveOf(live), after = holdrecord::driveOf(edit);
    struct Seen {
        int word;
        holdrecord::Loaded record;
        QStringList steps;
    };
    std::mutex m;
    std::vector<Seen> seen;
    SyncRecorder rec;
    sim.setOutputsHook([&](int word) {
        const holdrecord::Loaded l = holdrecord::load(folder());
        const QStringList steps = rec.steps();
        std::lock_guard<std::mutex> lock(m);
        seen.push_back({word, l, steps});
    });

    rec.clear();
    applyEdits(edit);
    EXPECT_TRUE(holdrecord::driveOf(live) == before) << "in force only once recorded";
    ASSERT_TRUE(waitUntil([&] { return !keeper->busy(); }));
    ASSERT_TRUE(waitUntil([&] { return ioframe::outputActive(sim.outputs(), 0, edit); }))
        << "the clamp prohibited by the new polarity: " << sim.outputs();
    sim.setOutputsHook(nullptr);

    EXPECT_TRUE(holdrecord::driveOf(live) == after);
    const holdrecord::Loaded last = holdrecord::load(folder());
    ASSERT_EQ(last.state, holdrecord::Loaded::Found);
    EXPECT_TRUE(last.record.drive == after && !last.record.changingTo);
    const QString file = holdrecord::pathIn(folder());
    std::lock_guard<std::mutex> lock(m);
    bool anyNew = false;
    for (const Seen& s : seen) {
        if (!ioframe::outputActive(s.word, 0, edit))
            continue; // a word by the old polarity
        anyNew = true;
        ASSERT_EQ(s.record.state, holdrecord::Loaded::Found);
        EXPECT_TRUE(s.record.record.drive == after || s.record.record.changingTo == after)
            << "word " << s.word << " by a polarity no record on the disk names";
        // The first record written since the apply (the one covering both) on the disk, its folder synced.
        const int renamed = s.steps.indexOf(QRegularExpression("rename " + QRegularExpression::escape(file) + "( <- .*)?"));
        EXPECT_GE(renamed, 0);
        EXPECT_TRUE(s.steps.mid(renamed).contains("folder " + QFileInfo(file).absolutePath()))
            << "the record not yet durable";
    }
    EXPECT_TRUE(anyNew);
    EXPECT_TRUE(rec.stepsOn(QThread::currentThread()).filter(holdrecord::kFile).isEmpty())
        << rec.stepsOn(QThread::currentThread()).join('\n').toStdString();
    EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
}

// The disk refuses the record: before the change (it stays out of force,
// the board driven as before) or after it (the record keeps saying the
// change is under way, and a hold then holds only where both agree). Each
// told once.
TEST_F(DriveChange, ARecordTheDiskRefusesIsToldAndNoWordOutrunsIt)
{
    WizardPara edit = live;
    edit.output_initial_state[0] ^= 1;
    const holdrecord::Drive before = holdrecord::driveOf(live), after = holdrecord::driveOf(edit);
    const struct {
        const char* name;
        bool refusedBefore; // else after the change came into force
        int toldRow;
        holdrecord::Drive inForce;
    } cases[] = {
        {"before the change", true, HoldKeeper::kRowChangeNotRecorded, before},
        {"after the change", false, HoldKeeper::kRowChangeNotClosed, after},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DiskFull> full(c.refusedBefore ? new DiskFull : nullptr);
        keeper->apply = [&](const holdrecord::Drive& to) {
            HoldKeeper::applyToLink(to);
            full.reset(new DiskFull); // the closing record refused
        };
        applyEdits(edit);
        ASSERT_TRUE(waitUntil([&] { return !keeper->busy(); }));
        full.reset();
        const QString diskFull = systemcause::text(QString::fromLocal8Bit(std::strerror(EFBIG)));
        EXPECT_EQ(told, QStringList{LanStr(c.toldRow).arg(holdrecord::pathIn(folder()), diskFull)});
        EXPECT_TRUE(holdrecord::driveOf(live) == c.inForce);
        const holdrecord::Loaded l = holdrecord::load(folder());
        ASSERT_EQ(l.state, holdrecord::Loaded::Found);
        EXPECT_TRUE(l.record.drive == before);
        EXPECT_EQ(bool(l.record.changingTo), !c.refusedBefore);
        // The board as the drive in force holds it.
        QThread::msleep(50);
        EXPECT_TRUE(ioframe::outputActive(sim.outputs(), 0, live)) << sim.outputs();
        if (!c.refusedBefore)
            EXPECT_EQ(boardhold::heldWord(sim.outputs(), l.record), -1) << "the drives differ on the clamp";
        // Back to the drive the record was written for, for the next case.
        told.clear();
        keeper->apply = &HoldKeeper::applyToLink;
        applyEdits(factory());
        ASSERT_TRUE(waitUntil([&] { return !keeper->busy(); }));
        ASSERT_TRUE(holdrecord::driveOf(live) == before);
        ASSERT_FALSE(holdrecord::load(folder()).record.changingTo);
    }
}

namespace {

// The monitor's link on a port that leads to no board at its start (a USB
// serial adapter that enumerates late, a board plugged in later): the
// start's record names no device, and the link opens the port once the
// board is there.
class LatePort : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        Data_Init();
        savedParams = gpWPara;
        gpWPara = &live;
        host::Hooks h;
        h.insertRecord = [this](const QString& t) { told << t; };
        h.showWarning = [this](const QString& t) { shown << t; };
        host::install(h);
        ASSERT_TRUE(sim.open()) << sim.error().toStdString();
        sim.start();
        port = file("dev/ttyUSB0");
    }
    void TearDown() override
    {
        sim.setHostFrameHook(nullptr);
        end();
        sim.stop();
        host::install(host::Hooks());
        platform::Clock::setInstance(nullptr);
        gpWPara = savedParams;
        InTempFolder::TearDown();
    }
    // The monitor's start with the board not there yet (unless `linked`):
    // its record, the keeper of it and the link (its passes run here unless
    // `thread`).
    void begin(bool thread, bool linked = false)
    {
        end();
        QFile::remove(port);
        if (linked)
            ASSERT_TRUE(sim.link(port));
        sim.clearLog();
        live = factory();
        const holdrecord::Started started = holdrecord::recordAtStart(folder(), port, live);
        ASSERT_TRUE(started.recorded) << started.error.toStdString();
        ASSERT_EQ(started.record.device.valid(), linked);
        keeper = std::make_unique<HoldKeeper>(folder(), started);
        gpControlIO = new ControlPort(port, thread);
        told.clear();
        shown.clear();
        std::lock_guard<std::mutex> lock(m);
        firstWordSeen = false;
    }
    void end()
    {
        delete gpControlIO;
        gpControlIO = nullptr;
        keeper.reset();
    }
    // The record as it is when the board takes the link's first word.
    void watchFirstWord(BoardSim& board)
    {
        board.setHostFrameHook([this](int, int) {
            std::lock_guard<std::mutex> lock(m);
            if (firstWordSeen)
                return;
            firstWordSeen = true;
            atFirstWord = holdrecord::load(folder());
            durableAtFirstWord = rec.durable(holdrecord::pathIn(folder()));
        });
    }
    // The link's passes as its thread runs them, 5 ms apart in virtual
    // time, until `done` (at most `passes` of them).
    bool passUntil(const std::function<bool()>& done, int passes = 20000)
    {
        for (int i = 0; i < passes && !done(); ++i) {
            clock.advanceMs(IOThread::kPassPeriodMs);
            gpControlIO->thread()->pass();
            QCoreApplication::processEvents();
        }
        return waitUntil(done, 2000); // the board's thread takes the last word
    }
    bool boardGotAWord() const { return sim.hostFrameCount() > 0; }
    // The record at the board's first word names its device, on the disk
    // (synced, renamed, its folder synced).
    void expectNamedAtFirstWord(const BoardSim& board)
    {
        std::lock_guard<std::mutex> lock(m);
        ASSERT_TRUE(firstWordSeen);
        ASSERT_EQ(atFirstWord.state, holdrecord::Loaded::Found) << atFirstWord.why.toStdString();
        EXPECT_TRUE(atFirstWord.record.device.valid());
        EXPECT_TRUE(atFirstWord.record.device == holdrecord::deviceOf(board.slavePath()))
            << atFirstWord.record.device.path.toStdString();
        EXPECT_TRUE(durableAtFirstWord) << rec.steps().join('\n').toStdString();
    }

    WizardPara* savedParams = nullptr;
    WizardPara live;
    BoardSim sim;
    QString port;
    std::unique_ptr<HoldKeeper> keeper;
    platform::ManualClock clock;
    SyncRecorder rec;
    QStringList told, shown;
    std::mutex m;
    bool firstWordSeen = false;
    holdrecord::Loaded atFirstWord;
    bool durableAtFirstWord = false;
};

} // namespace

// The board's port leads to it only after the start: the link opens it
// then, and the record names the board's device, on the disk, before the
// board takes the link's first word, however long the disk takes to sync
// (the link's own thread and the board's answering as they run). After the
// monitor's end the hold program holds that board.
TEST_F(LatePort, ItsDeviceIsRecordedBeforeItsFirstWordAndTheHoldHoldsItsBoard)
{
    const struct {
        const char* name;
        int syncMs; // each sync and rename
    } cases[] = {{"the disk as it is", 0}, {"a slow disk", 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(begin(true));
        watchFirstWord(sim);
        slowdisk::setDelayMs(c.syncMs);
        ASSERT_TRUE(sim.link(port));
        const bool driven = waitUntil([&] { return boardGotAWord(); }, 20000);
        slowdisk::setDelayMs(0);
        ASSERT_TRUE(driven) << "the link never drove the board";
        ASSERT_NO_FATAL_FAILURE(expectNamedAtFirstWord(sim));

        // Its last word frees the clamp and the ejector; then it ends.
        ASSERT_TRUE(waitUntil([&] { return gpControlIO->thread()->inputReports() > 0 && gpControlIO->boardAnswering(); }));
        gpControlIO->IOResetAllOut();
        gpControlIO->IOFlashOut();
        ASSERT_TRUE(waitUntil([&] { return !ioframe::outputActive(sim.outputs(), 0, live); }));
        end();

        QProcess hold;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("INMOLD_SYSROOT", testenv::sysRoot());
        hold.setProcessEnvironment(env);
        hold.setProcessChannelMode(QProcess::MergedChannels);
        hold.start(QStringLiteral(BOARDHOLD_PROGRAM), {folder()});
        ASSERT_TRUE(hold.waitForFinished(30000));
        EXPECT_EQ(hold.exitCode(), 0) << hold.readAll().toStdString();
        EXPECT_TRUE(ioframe::outputActive(sim.outputs(), 0, live) && ioframe::outputActive(sim.outputs(), 1, live))
            << sim.outputs();
        EXPECT_TRUE(told.filter(holdrecord::kFile).isEmpty()) << told.join('\n').toStdString();
        sim.setHostFrameHook(nullptr);
    }
}

// The disk refuses the record naming the board's device: the board there
// gets no word, attempt after attempt, and the operator is told once; once
// the disk takes it, the next attempt records the device, then drives.
TEST_F(LatePort, ARecordTheDiskRefusesLeavesItsBoardUndrivenAndIsToldOnce)
{
    platform::Clock::setInstance(&clock);
    ASSERT_NO_FATAL_FAILURE(begin(false));
    ASSERT_TRUE(sim.link(port));
    {
        DiskFull full;
        ASSERT_TRUE(passUntil([&] { return gpControlIO->thread()->reopenAttempts() >= 4; }));
    }
    EXPECT_FALSE(boardGotAWord()) << "a word to a board the record does not name";
    EXPECT_FALSE(holdrecord::load(folder()).record.device.valid());
    const QString text = LanStr(HoldKeeper::kRowPortNotRecorded)
                             .arg(port, holdrecord::deviceOf(port).path, holdrecord::pathIn(folder()),
                                  systemcause::text(QString::fromLocal8Bit(std::strerror(EFBIG))));
    EXPECT_EQ(told.filter(holdrecord::kFile), QStringList{text});
    EXPECT_EQ(shown.filter(holdrecord::kFile), QStringList{text});

    watchFirstWord(sim);
    ASSERT_TRUE(passUntil([&] { return boardGotAWord(); }));
    ASSERT_NO_FATAL_FAILURE(expectNamedAtFirstWord(sim));
    EXPECT_EQ(told.filter(holdrecord::kFile).size(), 1);
}

// The port leads to another board when the link opens it again after a
// silence: that board's first word too comes only once the record names it.
TEST_F(LatePort, ABoardThePortLeadsToAfterASilenceIsRecordedBeforeItsFirstWord)
{
    platform::Clock::setInstance(&clock);
    ASSERT_NO_FATAL_FAILURE(begin(false, true));
    ASSERT_TRUE(passUntil([&] { return boardGotAWord(); }));
    sim.setSilent(true);
    ASSERT_TRUE(passUntil([&] { return !gpCom->isOpen(); }));
    BoardSim other;
    ASSERT_TRUE(other.open()) << other.error().toStdString();
    other.start();
    ASSERT_TRUE(other.link(port));
    watchFirstWord(other);
    ASSERT_TRUE(passUntil([&] { return other.hostFrameCount() > 0; }));
    ASSERT_NO_FATAL_FAILURE(expectNamedAtFirstWord(other));
    other.setHostFrameHook(nullptr);
    EXPECT_TRUE(told.filter(holdrecord::kFile).isEmpty()) << told.join('\n').toStdString();
}

// The record naming the device and the records of a polarity change are
// written by two threads, each carrying what the other recorded: a port
// that opens while the change comes into force is recorded with the change
// under way, and a change after the port opened keeps naming its device.
TEST_F(LatePort, ItsRecordAndAPolarityChangeKeepWhatTheOtherRecorded)
{
    platform::Clock::setInstance(&clock);
    for (const bool duringChange : {true, false}) {
        SCOPED_TRACE(duringChange ? "the port opens while the change comes into force" : "a change after it opened");
        ASSERT_NO_FATAL_FAILURE(begin(false));
        WizardPara edit = live;
        edit.output_initial_state[0] ^= 1;
        const holdrecord::Drive before = holdrecord::driveOf(live), after = holdrecord::driveOf(edit);
        watchFirstWord(sim);
        auto openPort = [&] {
            ASSERT_TRUE(sim.link(port));
            ASSERT_TRUE(passUntil([&] { return boardGotAWord(); }));
        };
        if (duringChange) // between the record covering both drives and the one of the new alone
            keeper->apply = [&](const holdrecord::Drive& to) {
                HoldKeeper::applyToLink(to);
                openPort();
            };
        else
            openPort();
        live = edit;
        keeper->follow(live);
        ASSERT_TRUE(waitUntil([&] { return !keeper->busy(); }));
        ASSERT_NO_FATAL_FAILURE(expectNamedAtFirstWord(sim));
        {
            std::lock_guard<std::mutex> lock(m);
            EXPECT_TRUE(atFirstWord.record.drive == before);
            EXPECT_TRUE(atFirstWord.record.changingTo == (duringChange ? std::optional(after) : std::nullopt));
        }
        const holdrecord::Loaded last = holdrecord::load(folder());
        ASSERT_EQ(last.state, holdrecord::Loaded::Found);
        EXPECT_TRUE(last.record.device == holdrecord::deviceOf(sim.slavePath())) << last.record.device.path.toStdString();
        EXPECT_TRUE(last.record.drive == after && !last.record.changingTo);
        EXPECT_TRUE(told.filter(holdrecord::kFile).isEmpty()) << told.join('\n').toStdString();
        sim.setHostFrameHook(nullptr);
    }
}
