#include "params/programfolder.h"

#include "params/paramdb.h"
#include "params/wizardpara.h"
#include "platform/filesync.h"
#include "platform/sysroot.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QImage>
#include <QPair>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool ensure(bool ok, const QString& what)
{
    if (!ok)
        qWarning() << "cannot create" << what;
    return ok;
}

bool copyTree(const QString& fromDir, const QString& to)
{
    bool ok = true;
    const QDir from(QDir(fromDir).absolutePath());
    QDirIterator it(from.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = to + '/' + from.relativeFilePath(src);
        if (QFileInfo::exists(dst))
            continue;
        QDir().mkpath(QFileInfo(dst).path());
        ok = ensure(filesync::copyAtomically(src, dst), dst) && ok;
    }
    return ok;
}

} // namespace

bool IsPanelsFolder(const QString& dir)
{
    const QFileInfo mark(dir + '/' + QLatin1String(kPanelMark));
    return mark.exists() || mark.isSymLink();
}

bool MarkPanelFolder(const QString& dir)
{
    if (IsPanelsFolder(dir))
        return true;
    QString error;
    if (filesync::writeAtomically(dir + '/' + QLatin1String(kPanelMark),
                                  "The monitor started here as a panel: no trial runs in this folder.\n", &error))
        return true;
    qWarning().noquote() << "cannot mark the folder as a panel's:" << error;
    return false;
}

QString BoardPortPath(int setting)
{
    const int number = setting == 0 ? 0 : setting + 1;
    return platform::sysPath(QStringLiteral("/dev/ttyS%1").arg(number));
}

bool LayOutProgramFolder(const QString& dirPath, const QString& filesDir)
{
    const QString dir = QDir(dirPath).absolutePath();
    bool ok = ensure(QDir().mkpath(dir), dir);
    auto at = [&](const QString& rel) { return dir + '/' + rel; };

    for (const char* sub : {"RECORD", "alarmimage", "originalimage", "images", "help", "help-en",
                            "paraGroup/default", "cnt_net/data", "cnt_net/cnt_log_app", "ResStatistics"})
        ok = ensure(QDir().mkpath(at(QLatin1String(sub))), at(QLatin1String(sub))) && ok;

    const WizardPara factory = FactoryParams();
    auto makeDb = [&](const QString& path, auto create) {
        if (!QFileInfo::exists(path))
            ok = ensure(create(path), path) && ok;
    };
    auto params = [&](const QString& p) { return CreateParamDatabase(p, factory); };
    makeDb(at("PARAM.db"), params);
    makeDb(at("paraGroup/default/PARAM.db"), params);
    makeDb(at("SN.db"), CreateSerialDatabase);
    makeDb(at("paraGroup/default/SN.db"), CreateSerialDatabase);
    makeDb(at("RECORDNULL.db"), CreateRecordDatabase);
    makeDb(at("RECORD.db"), CreateRecordDatabase);
    if (!QFileInfo::exists(at("sysadd.txt"))) {
        QFile f(at("sysadd.txt"));
        ok = ensure(f.open(QIODevice::WriteOnly) && f.write("0") == 1, f.fileName()) && ok;
    }
    if (!filesDir.isEmpty())
        ok = copyTree(filesDir, dir) && ok;
    return ok;
}

namespace {

struct DemoTemplate {
    int step;    // counted from 1, as in the folder name
    int picture; // "cammer15/template<picture>.bmp"
};
struct DemoRow {
    int step; // counted from 1
    QString name, value;
};
struct Layout {
    QList<DemoTemplate> templates;
    QList<DemoRow> rows;
};

// What a trial laid: templates by their path in the program folder and the
// hash of their contents, region rows by camera and step (both from 1).
struct LaidFile {
    QString path;
    QByteArray hash; // hex SHA-1
};
struct LaidRow {
    int camera, step;
    QString name, value;
};
struct Record {
    QList<LaidFile> files;
    QList<LaidRow> rows;
    // Removals made and not yet journaled.
    bool noted = false;
    DemonstrationRemoval removed;
};

// The only file a trial records: a template of a camera step, relative to
// the program folder ("cammer<camera><step>/template<slot>.bmp").
const QRegularExpression& laidFileForm()
{
    static const QRegularExpression form(QStringLiteral("^cammer([1-8])([1-8])/template(0|[1-9][0-9]?)\\.bmp$"));
    return form;
}
// A count of the note: a small non-negative number.
bool smallCount(const QString& text, int* value)
{
    static const QRegularExpression form(QStringLiteral("^[0-9]{1,4}$"));
    if (!form.match(text).hasMatch())
        return false;
    *value = text.toInt();
    return true;
}
// A camera or step number of the record: 1 to 8.
bool slotNumber(const QString& text, int* value)
{
    static const QRegularExpression form(QStringLiteral("^[1-8]$"));
    if (!form.match(text).hasMatch())
        return false;
    *value = text.toInt();
    return true;
}
// A region row of the step (from 1): "detect<step-1>" or "ROI<step-1>-<n>".
bool rowOfStep(const QString& name, int step)
{
    static const QRegularExpression form(QStringLiteral("^(detect([0-7])|ROI([0-7])-([0-9]|[1-4][0-9]))$"));
    const QRegularExpressionMatch m = form.match(name);
    if (!m.hasMatch())
        return false;
    const QString s = m.captured(2).isEmpty() ? m.captured(3) : m.captured(2);
    return s.toInt() == step - 1;
}

DemonstrationInterrupt gInterrupt;
constexpr qint64 kRecordMaxBytes = 1 << 20;

bool cutAt(DemonstrationStep step) { return gInterrupt && !gInterrupt(step); }

QString layoutPath(const QString& dir) { return dir + QStringLiteral("/cammer15/demonstration.txt"); }
QString recordPath(const QString& dir) { return dir + '/' + QLatin1String(kDemonstrationRecord); }
QString newNoteKey() { return QUuid::createUuid().toString(QUuid::Id128); }
QString picturePath(const QString& dir, int picture)
{
    return QStringLiteral("%1/cammer15/template%2.bmp").arg(dir).arg(picture);
}
// Relative to the program folder: the template of camera slot `camera` (from 0).
QString templateOf(int camera, int step) { return QStringLiteral("cammer%1%2/template0.bmp").arg(camera + 1).arg(step); }

// The file's hash; empty when it cannot be read.
QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha1);
    if (!h.addData(&f))
        return QByteArray();
    return h.result().toHex();
}

// "cammer15/demonstration.txt": false (logged) when it cannot be read or
// holds a line that is none of the layout's.
bool readLayout(const QString& dir, Layout* layout)
{
    QFile file(layoutPath(dir));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "cannot read" << file.fileName() << file.errorString();
        return false;
    }
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList f = line.split('\t');
        bool stepOk = false, pictureOk = true;
        const int step = f.value(1).toInt(&stepOk);
        if (f.size() == 3 && f[0] == QLatin1String("template"))
            layout->templates.append({step, f[2].toInt(&pictureOk)});
        else if (f.size() == 4 && f[0] == QLatin1String("row"))
            layout->rows.append({step, f[2], f[3]});
        else
            stepOk = false;
        if (!stepOk || !pictureOk || step < 1 || step > 8) {
            qWarning() << "not a line of the demonstration layout:" << line;
            return false;
        }
    }
    return true;
}

// The record's bytes: only the regular file the trial writes, of a trial's
// size. Opened without following a link and without waiting for a writer,
// then asked what it is: a link in its place is not followed, and a pipe or
// a device would hold the start. `exists` is false only when nothing of that
// name is there.
bool readRecordBytes(const QString& path, QByteArray* bytes, bool* exists)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    *exists = fd >= 0 || errno != ENOENT;
    if (fd < 0) {
        if (*exists)
            qWarning().noquote() << "cannot read" << path << QString::fromLocal8Bit(std::strerror(errno));
        return !*exists;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kRecordMaxBytes) {
        qWarning() << "not the demonstration's record:" << path;
        ::close(fd);
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        qWarning() << "cannot read" << path << file.errorString();
        ::close(fd);
        return false;
    }
    *bytes = file.read(kRecordMaxBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes->size() > kRecordMaxBytes) {
        qWarning() << "cannot read" << path << file.errorString();
        return false;
    }
    return true;
}

// The trial's record; a missing one is an empty record, one that cannot be
// read or holds a line of another kind is no record (false, logged).
bool readRecord(const QString& dir, Record* record, bool* exists)
{
    QByteArray bytes;
    if (!readRecordBytes(recordPath(dir), &bytes, exists))
        return false;
    auto refuse = [](const QString& why) {
        qWarning().noquote() << "the demonstration's record cannot be read:" << why;
        return false;
    };
    // Read as untrusted: a line of any other form than the trial writes
    // makes the whole record unreadable, so that nothing outside the
    // templates and region rows of camera steps is ever removed. So does a
    // line said twice or one that contradicts another (a template with two
    // contents, a region row with two values, a step both emptied and
    // kept): which of them holds cannot be told, and a removal led by both
    // would stop halfway.
    QSet<QString> files, rows;
    int emptiedLines = 0;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList f = line.split('\t');
        static const QRegularExpression sha1(QStringLiteral("^[0-9a-f]{40}$"));
        bool good = false;
        bool again = false;
        DemonstrationRemoval& r = record->removed;
        if (f.size() == 3 && f[0] == QLatin1String("file")) {
            good = laidFileForm().match(f[1]).hasMatch() && sha1.match(f[2]).hasMatch();
            again = good && files.contains(f[1]);
            if (good && !again) {
                files.insert(f[1]);
                record->files.append({f[1], f[2].toLatin1()});
            }
        } else if (f.size() == 4 && f[0] == QLatin1String("removed")) {
            again = record->noted;
            good = smallCount(f[1], &r.templates) && smallCount(f[2], &r.steps) && smallCount(f[3], &r.kept);
            record->noted = good;
        } else if (f.size() == 3 && (f[0] == QLatin1String("emptied") || f[0] == QLatin1String("kept"))) {
            CameraStep cs;
            good = slotNumber(f[1], &cs.camera) && slotNumber(f[2], &cs.step);
            again = good && (r.emptied.contains(cs) || r.keptSteps.contains(cs));
            if (good && !again)
                (f[0] == QLatin1String("kept") ? r.keptSteps : r.emptied).append(cs);
            emptiedLines += f[0] == QLatin1String("emptied") ? 1 : 0;
        } else if (f.size() == 2 && f[0] == QLatin1String("key")) {
            static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
            again = !r.key.isEmpty();
            good = hex.match(f[1]).hasMatch();
            if (good && !again)
                r.key = f[1];
        } else if (f.size() == 5 && f[0] == QLatin1String("row")) {
            int camera = 0, step = 0;
            good = slotNumber(f[1], &camera) && slotNumber(f[2], &step) && rowOfStep(f[3], step);
            const QString key = QStringLiteral("%1 %2 %3").arg(camera).arg(step).arg(f[3]);
            again = good && rows.contains(key);
            if (good && !again) {
                rows.insert(key);
                record->rows.append({camera, step, f[3], f[4]});
            }
        }
        if (!good)
            return refuse(QStringLiteral("not a line of it: ") + line);
        if (again)
            return refuse(QStringLiteral("a line said twice or contradicted: ") + line);
    }
    const DemonstrationRemoval& r = record->removed;
    if ((emptiedLines > 0 || !r.keptSteps.isEmpty() || !r.key.isEmpty()) && !record->noted)
        return refuse(QStringLiteral("emptied or kept steps without the note of the removal"));
    // The note's counts are its lists' (a note written before the kept
    // steps were listed has none of them).
    if (record->noted && (r.emptied.size() != r.steps || (!r.keptSteps.isEmpty() && r.keptSteps.size() != r.kept)))
        return refuse(QStringLiteral("the note's counts contradict its steps"));
    return true;
}

// Replaced whole, or false with `error` set. An empty record stays as an
// empty file: the trial's set-up was settled, and a layout file never
// stands in for the record again (a step kept whole is decided once).
bool writeRecord(const QString& dir, const Record& record, QString* error = nullptr)
{
    QString why;
    QByteArray bytes("# What a trial laid for the demonstration's cameras: a panel removes what is still as laid.\n");
    for (const LaidFile& f : record.files)
        bytes += "file\t" + f.path.toUtf8() + '\t' + f.hash + '\n';
    for (const LaidRow& r : record.rows)
        bytes += QStringLiteral("row\t%1\t%2\t%3\t%4\n").arg(r.camera).arg(r.step).arg(r.name, r.value).toUtf8();
    if (record.noted) {
        bytes += QStringLiteral("removed\t%1\t%2\t%3\n")
                     .arg(record.removed.templates)
                     .arg(record.removed.steps)
                     .arg(record.removed.kept)
                     .toUtf8();
        for (const CameraStep& cs : record.removed.emptied)
            bytes += QStringLiteral("emptied\t%1\t%2\n").arg(cs.camera).arg(cs.step).toUtf8();
        for (const CameraStep& cs : record.removed.keptSteps)
            bytes += QStringLiteral("kept\t%1\t%2\n").arg(cs.camera).arg(cs.step).toUtf8();
        if (!record.removed.key.isEmpty())
            bytes += "key\t" + record.removed.key.toLatin1() + '\n';
    }
    if (filesync::writeAtomically(recordPath(dir), bytes, &why))
        return true;
    qWarning().noquote() << "cannot write" << recordPath(dir) << why;
    if (error)
        *error = why;
    return false;
}

// Whether the camera (slot, from 0) has regions in its table already.
bool hasRegions(QSqlDatabase& db, int camera, bool* has)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select name, value from cammer%1").arg(camera)))
        return false;
    *has = false;
    while (q.next()) {
        const QString name = q.value(0).toString();
        if (name.startsWith(QLatin1String("ROI"))
            || (name.startsWith(QLatin1String("detect")) && q.value(1).toString().section(' ', 0, 0).toInt() != 0))
            *has = true;
    }
    return !q.lastError().isValid();
}

bool sameContents(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    return fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly) && fa.size() == fb.size()
        && fa.readAll() == fb.readAll();
}

bool writeRows(QSqlDatabase& db, int camera, const QList<DemoRow>& rows)
{
    if (!db.transaction())
        return false;
    QSqlQuery del(db), ins(db);
    bool ok = del.prepare(QStringLiteral("delete from cammer%1 where name=?").arg(camera))
              && ins.prepare(QStringLiteral("insert into cammer%1 values(?, ?)").arg(camera));
    for (const DemoRow& r : rows) {
        if (!ok)
            break;
        del.addBindValue(r.name);
        ins.addBindValue(r.name);
        ins.addBindValue(r.value);
        ok = del.exec() && ins.exec();
    }
    if (!ok) {
        qWarning() << "cannot write the demonstration regions of camera" << camera + 1 << ins.lastError().text()
                   << del.lastError().text();
        db.rollback();
        return false;
    }
    QString why;
    if (!CommitOrRollback(db, &why)) {
        qWarning() << "cannot write the demonstration regions of camera" << camera + 1 << why;
        return false;
    }
    return true;
}

// The record with what laying the camera's templates and rows adds: earlier
// entries of the same templates and steps give way to these.
bool recordCamera(const QString& dir, const Layout& layout, int camera, Record* record)
{
    QList<int> steps;
    for (const DemoTemplate& t : layout.templates)
        steps << t.step;
    for (const DemoRow& r : layout.rows)
        steps << r.step;
    for (const DemoTemplate& t : layout.templates) {
        const QString path = templateOf(camera, t.step);
        const QByteArray hash = fileHash(picturePath(dir, t.picture));
        if (hash.isEmpty()) {
            qWarning() << "cannot read" << picturePath(dir, t.picture);
            return false;
        }
        record->files.erase(std::remove_if(record->files.begin(), record->files.end(),
                                           [&](const LaidFile& f) { return f.path == path; }),
                            record->files.end());
        record->files.append({path, hash});
    }
    record->rows.erase(std::remove_if(record->rows.begin(), record->rows.end(),
                                      [&](const LaidRow& r) { return r.camera == camera + 1 && steps.contains(r.step); }),
                       record->rows.end());
    for (const DemoRow& r : layout.rows)
        record->rows.append({camera + 1, r.step, r.name, r.value});
    return true;
}

} // namespace

bool LayOutDemonstration(const QString& dirPath)
{
    const QString dir = QDir(dirPath).absolutePath();
    Layout layout;
    if (!readLayout(dir, &layout))
        return false;
    filesync::removeSyncedTemps(dir, {QLatin1String(kDemonstrationRecord)});
    Record record;
    bool recorded = false;
    if (!readRecord(dir, &record, &recorded))
        return false; // what was laid before could not be told to a panel

    const QString conn = QStringLiteral("demonstration-") + QUuid::createUuid().toString();
    bool ok = OpenSqlite(conn, dir + QStringLiteral("/PARAM.db"));
    bool cut = false;
    if (ok) {
        QSqlDatabase db = QSqlDatabase::database(conn, false);
        for (int camera = 0; camera < 2 && !cut; ++camera) {
            auto at = [&](const DemoTemplate& t) { return dir + '/' + templateOf(camera, t.step); };
            // A template that is the layout's own picture was laid by a run
            // that could not finish: laid again, not kept as the operator's.
            bool own = false;
            for (const DemoTemplate& t : layout.templates)
                own = own || (QFileInfo::exists(at(t)) && !sameContents(at(t), picturePath(dir, t.picture)));
            bool regions = false;
            if (!hasRegions(db, camera, &regions)) {
                qWarning() << "cannot read the regions of camera" << camera + 1;
                ok = false;
                continue;
            }
            if (own || regions)
                continue; // the operator's own set-up
            // Recorded before anything is laid: a cut after this leaves
            // nothing that a panel would not find.
            if (!recordCamera(dir, layout, camera, &record) || !writeRecord(dir, record)) {
                ok = false;
                continue;
            }
            if (cutAt(DemonstrationStep::RecordWritten)) {
                cut = true;
                break;
            }
            bool copied = true;
            for (const DemoTemplate& t : layout.templates) {
                const QString to = at(t);
                if (QFileInfo::exists(to))
                    continue; // laid before
                QFile picture(picturePath(dir, t.picture));
                QString error;
                const bool read = picture.open(QIODevice::ReadOnly);
                const bool laid = read && QDir().mkpath(QFileInfo(to).path())
                                  && filesync::writeAtomically(to, picture.readAll(), &error);
                if (!laid)
                    qWarning().noquote() << "cannot lay" << to << (read ? error : picture.errorString());
                copied = laid && copied;
            }
            if (cutAt(DemonstrationStep::TemplatesLaid)) {
                cut = true;
                break;
            }
            ok = copied && writeRows(db, camera, layout.rows) && ok;
        }
    }
    CloseSqlite(conn);
    return ok && !cut;
}

namespace {

// One camera step's rows: "detect<step>" and "ROI<step>-<n>" (step from 0),
// each as "name\tvalue", sorted.
QStringList stepRows(const QList<QPair<QString, QString>>& table, int step)
{
    const QString detect = QStringLiteral("detect%1").arg(step - 1);
    const QString roi = QStringLiteral("ROI%1-").arg(step - 1);
    QStringList rows;
    for (const auto& r : table)
        if (r.first == detect || r.first.startsWith(roi))
            rows << r.first + '\t' + r.second;
    rows.sort();
    return rows;
}

// What a camera step holds of the trial's set-up, and what removing it takes.
struct StepPlan {
    CameraStep at;
    bool changed = false;      // the operator's: kept whole
    bool laidThere = false;    // something of it is still as laid
    QStringList files;         // the step's files to remove (absolute)
    int templatesGone = 0;     // laid templates gone already (a removal a cut ended)
    QStringList rowNames;      // its region rows to remove
};

// Whether the ignore-point bitmap marks no point: as a fresh step has it.
bool noIgnorePoints(const QString& path)
{
    QImage img(path);
    if (img.isNull())
        return false;
    img = img.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < img.height(); ++y) {
        const uchar* row = img.constScanLine(y);
        if (std::any_of(row, row + img.width(), [](uchar b) { return b != 0; }))
            return false;
    }
    return true;
}

// The step's templates and ignore points against what was laid: a laid
// template changed or replaced by anything but a regular file, a template
// added, or an ignore point drawn makes the step the operator's.
void planFiles(const QString& dir, const QList<LaidFile>& laid, StepPlan* plan)
{
    const QString folder = QStringLiteral("%1/cammer%2%3").arg(dir).arg(plan->at.camera).arg(plan->at.step);
    const QFileInfo folderInfo(folder);
    if (folderInfo.isSymLink()) {
        plan->changed = true; // not the folder a trial lays: nothing of it is touched
        return;
    }
    if (!folderInfo.isDir())
        return;
    QStringList laidNames;
    for (const LaidFile& f : laid) {
        const QString path = dir + '/' + f.path;
        laidNames << QFileInfo(f.path).fileName();
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink()) {
            ++plan->templatesGone; // a removal a cut ended: counted with this one
            continue;
        }
        if (!info.isFile() || info.isSymLink() || fileHash(path) != f.hash) {
            plan->changed = true;
            continue;
        }
        plan->laidThere = true;
        plan->files << path;
    }
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QFileInfo& entry : QDir(folder).entryInfoList({QStringLiteral("template*")}, all))
        if (!laidNames.contains(entry.fileName()))
            plan->changed = true;
    const QFileInfo ignore(folder + QStringLiteral("/ignorepoint.bmp"));
    if (ignore.exists() || ignore.isSymLink()) {
        if (ignore.isFile() && !ignore.isSymLink() && noIgnorePoints(ignore.filePath()))
            plan->files << ignore.filePath();
        else
            plan->changed = true;
    }
}

// The step's region rows against the rows laid: any row added, edited or
// removed makes the step the operator's; none at all were removed already.
void planRows(const QList<QPair<QString, QString>>& table, const QStringList& laid, StepPlan* plan)
{
    const QStringList now = stepRows(table, plan->at.step);
    if (now.isEmpty())
        return;
    if (now != laid) {
        plan->changed = true;
        return;
    }
    plan->laidThere = true;
    for (const QString& row : now)
        plan->rowNames << row.section('\t', 0, 0);
}

// Each camera step of the record, planned: `recorded` a trial's record, in
// which every step is the trial's; without one (the layout stands in) a
// step is the trial's only when something of it is still as laid. False
// when a region table cannot be read.
bool planSteps(const QString& dir, QSqlDatabase& db, const Record& laid, bool recorded, QList<StepPlan>* plans,
               QString* why)
{
    QList<CameraStep> steps;
    auto add = [&](CameraStep cs) {
        if (!steps.contains(cs))
            steps << cs;
    };
    for (const LaidFile& f : laid.files) {
        const QRegularExpressionMatch m = laidFileForm().match(f.path);
        add({m.captured(1).toInt(), m.captured(2).toInt()});
    }
    for (const LaidRow& r : laid.rows)
        add({r.camera, r.step});
    std::sort(steps.begin(), steps.end(),
              [](const CameraStep& a, const CameraStep& b) { return qMakePair(a.camera, a.step) < qMakePair(b.camera, b.step); });
    QMap<int, QList<QPair<QString, QString>>> tables;
    for (const CameraStep& cs : steps) {
        if (!tables.contains(cs.camera)) {
            QList<QPair<QString, QString>> table;
            QSqlQuery q(db);
            bool ok = q.exec(QStringLiteral("select name, value from cammer%1").arg(cs.camera - 1));
            while (ok && q.next())
                table.append({q.value(0).toString(), q.value(1).toString()});
            if (!ok || q.lastError().isValid()) {
                *why = q.lastError().text();
                return false;
            }
            tables.insert(cs.camera, table);
        }
        StepPlan plan;
        plan.at = cs;
        QList<LaidFile> files;
        for (const LaidFile& f : laid.files) {
            const QRegularExpressionMatch m = laidFileForm().match(f.path);
            if (m.captured(1).toInt() == cs.camera && m.captured(2).toInt() == cs.step)
                files << f;
        }
        QStringList rows;
        for (const LaidRow& r : laid.rows)
            if (r.camera == cs.camera && r.step == cs.step)
                rows << r.name + '\t' + r.value;
        rows.sort();
        planFiles(dir, files, &plan);
        planRows(tables.value(cs.camera), rows, &plan);
        if (!recorded && !plan.laidThere)
            continue; // nothing of the layout there: never the trial's
        plans->append(plan);
    }
    return true;
}

// The rows of every step to empty, in one transaction.
bool removeRows(QSqlDatabase& db, const QList<StepPlan>& plans, QString* why)
{
    if (!db.transaction()) {
        *why = db.lastError().text();
        return false;
    }
    for (const StepPlan& plan : plans) {
        if (plan.changed)
            continue;
        QSqlQuery del(db);
        bool ok = del.prepare(QStringLiteral("delete from cammer%1 where name=?").arg(plan.at.camera - 1));
        for (const QString& name : plan.rowNames) {
            if (!ok)
                break;
            del.addBindValue(name);
            ok = del.exec();
        }
        if (!ok) {
            *why = del.lastError().text();
            db.rollback();
            return false;
        }
    }
    return CommitOrRollback(db, why);
}

// The files of every step to empty, their folders synced.
bool removeFiles(const QList<StepPlan>& plans, DemonstrationRemoval* r)
{
    QStringList folders;
    for (const StepPlan& plan : plans) {
        if (plan.changed)
            continue;
        for (const QString& path : plan.files) {
            if (!filesync::remove(path, &r->error)) {
                r->error = QStringLiteral("%1: %2").arg(path, r->error);
                return false;
            }
            if (!path.endsWith(QLatin1String("/ignorepoint.bmp")))
                ++r->templates;
            const QString folder = QFileInfo(path).path();
            if (!folders.contains(folder))
                folders << folder;
        }
    }
    for (const QString& folder : folders)
        if (!filesync::toDisk(folder)) {
            r->error = QStringLiteral("the folder %1 could not be synced").arg(folder);
            qWarning().noquote() << r->error;
            return false;
        }
    return true;
}

// The record a folder laid before trials kept one would hold: the layout's
// templates and rows for the demonstration's two cameras.
Record recordOfLayout(const QString& dir)
{
    Record record;
    Layout layout;
    if (!QFileInfo::exists(layoutPath(dir)) || !readLayout(dir, &layout))
        return record; // nothing known to be laid
    for (int camera = 0; camera < 2; ++camera) {
        for (const DemoTemplate& t : layout.templates) {
            const QString path = templateOf(camera, t.step);
            // Only a file of the picture's size is read through.
            if (QFileInfo(dir + '/' + path).size() != QFileInfo(picturePath(dir, t.picture)).size())
                continue;
            const QByteArray hash = fileHash(picturePath(dir, t.picture));
            if (!hash.isEmpty())
                record.files.append({path, hash});
        }
        for (const DemoRow& r : layout.rows)
            record.rows.append({camera + 1, r.step, r.name, r.value});
    }
    return record;
}

} // namespace

DemonstrationRemoval RemoveDemonstration(const QString& dirPath)
{
    const QString dir = QDir(dirPath).absolutePath();
    DemonstrationRemoval r;
    filesync::removeSyncedTemps(dir, {QLatin1String(kDemonstrationRecord)});
    // A note journaled already is not added to: it would be journaled again.
    DropJournaledDemonstrationNote(dir);
    Record record;
    bool recorded = false;
    if (!readRecord(dir, &record, &recorded)) {
        r.ok = false;
        r.error = QStringLiteral("the record %1 cannot be read").arg(recordPath(dir));
        return r;
    }
    // Without a record, the layout stands in for one.
    Record laid = record;
    if (!recorded)
        laid = recordOfLayout(dir);
    if (laid.files.isEmpty() && laid.rows.isEmpty())
        return r; // nothing laid, or removed already and only the note left

    const QString conn = QStringLiteral("demonstration-") + QUuid::createUuid().toString();
    QList<StepPlan> plans;
    QString why;
    bool ok = OpenSqlite(conn, dir + QStringLiteral("/PARAM.db"));
    if (ok) {
        QSqlDatabase db = QSqlDatabase::database(conn, false);
        ok = planSteps(dir, db, laid, recorded, &plans, &why) && removeRows(db, plans, &why);
    } else {
        why = QSqlDatabase::database(conn, false).lastError().text();
    }
    CloseSqlite(conn);
    if (!ok) {
        qWarning().noquote() << "the demonstration's regions were not removed:" << why;
        if (!recorded)
            return r; // no sign of a trial: its steps are refused when the cameras load them
        r.ok = false;
        r.error = why.isEmpty() ? QStringLiteral("the regions could not be read or removed") : why;
        return r;
    }
    if (cutAt(DemonstrationStep::RegionsRemoved))
        return r;
    if (!removeFiles(plans, &r)) {
        r.ok = false;
        return r;
    }
    if (cutAt(DemonstrationStep::TemplatesRemoved))
        return r;
    for (const StepPlan& plan : plans) {
        if (plan.changed) {
            ++r.kept;
            r.keptSteps << plan.at;
        } else {
            ++r.steps;
            r.emptied << plan.at;
            if (recorded)
                r.templates += plan.templatesGone;
        }
    }
    if (!recorded && plans.isEmpty())
        return r;
    // One rename makes the removal done and noted.
    Record note;
    note.noted = true;
    note.removed = r;
    if (record.noted) {
        // Added to the note not yet journaled. The newest decision on a step
        // holds: one a trial laid again since and that is kept now is no
        // longer emptied, and the reverse.
        const DemonstrationRemoval& before = record.removed;
        DemonstrationRemoval& both = note.removed;
        both.templates += before.templates;
        both.emptied = before.emptied;
        both.keptSteps = before.keptSteps;
        for (const CameraStep& cs : r.emptied) {
            both.keptSteps.removeAll(cs);
            if (!both.emptied.contains(cs))
                both.emptied << cs;
        }
        for (const CameraStep& cs : r.keptSteps) {
            both.emptied.removeAll(cs);
            if (!both.keptSteps.contains(cs))
                both.keptSteps << cs;
        }
        both.steps = both.emptied.size();
        // A note written before kept steps were listed counts them only.
        const bool unlisted = before.kept > 0 && before.keptSteps.isEmpty();
        both.kept = unlisted ? before.kept + r.kept : both.keptSteps.size();
        if (unlisted)
            both.keptSteps.clear();
    }
    // A note of other contents is another note: its own key.
    note.removed.key = newNoteKey();
    if (!writeRecord(dir, note, &r.error))
        r.ok = false;
    r.key = note.removed.key;
    return r;
}

bool ReadDemonstrationRemovedNote(const QString& dirPath, DemonstrationRemoval* removal)
{
    Record record;
    bool exists = false;
    if (!readRecord(QDir(dirPath).absolutePath(), &record, &exists) || !record.noted)
        return false;
    *removal = record.removed;
    return true;
}

bool DropDemonstrationRemovedNote(const QString& dirPath, const QString& key)
{
    const QString dir = QDir(dirPath).absolutePath();
    Record record;
    bool exists = false;
    if (!readRecord(dir, &record, &exists))
        return false;
    if (!record.noted || (!key.isEmpty() && record.removed.key != key))
        return true;
    // A trial may have laid again since: its entries stay.
    record.noted = false;
    record.removed = DemonstrationRemoval();
    return writeRecord(dir, record);
}

void setDemonstrationInterrupt(DemonstrationInterrupt interrupt) { gInterrupt = std::move(interrupt); }

bool KeyDemonstrationRemovedNote(const QString& dirPath, DemonstrationRemoval* removal)
{
    const QString dir = QDir(dirPath).absolutePath();
    Record record;
    bool exists = false;
    if (!readRecord(dir, &record, &exists) || !record.noted)
        return false;
    if (record.removed.key.isEmpty()) {
        record.removed.key = newNoteKey();
        if (!writeRecord(dir, record))
            return false;
    }
    *removal = record.removed;
    return true;
}

bool DropJournaledDemonstrationNote(const QString& dirPath)
{
    const QString dir = QDir(dirPath).absolutePath();
    DemonstrationRemoval note;
    if (!ReadDemonstrationRemovedNote(dir, &note) || note.key.isEmpty())
        return true;
    const QString journal = dir + QStringLiteral("/RECORD.db");
    if (!QFileInfo(journal).isFile())
        return true;
    const QString conn = QStringLiteral("note-") + QUuid::createUuid().toString();
    bool journaled = false;
    bool read = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(journal);
        // Read-write, so that a commit a cut left is rolled back, not read
        // as done; the journal's writer may be committing: waited for, not long.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
        if (db.open()) {
            QSqlQuery q(db);
            // A journal without the table holds no note.
            read = q.exec(QStringLiteral("select count(*) from sqlite_master where type='table' and name='%1'")
                              .arg(QLatin1String(kJournaledNotes)))
                && q.next();
            if (read && q.value(0).toInt() == 1) {
                QSqlQuery k(db);
                read = k.prepare(QStringLiteral("select count(*) from %1 where key=?").arg(QLatin1String(kJournaledNotes)));
                k.addBindValue(note.key);
                read = read && k.exec() && k.next();
                journaled = read && k.value(0).toInt() > 0;
                if (!read)
                    qWarning().noquote() << "cannot read the notes journaled:" << k.lastError().text();
            } else if (!read) {
                qWarning().noquote() << "cannot read the notes journaled:" << q.lastError().text();
            }
        } else {
            qWarning().noquote() << "cannot open" << journal << db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    if (!journaled)
        return true;
    qInfo().noquote() << "the demonstration's removal note" << note.key
                      << "was journaled before a power cut stopped its drop: dropped now";
    return DropDemonstrationRemovedNote(dir, note.key);
}
