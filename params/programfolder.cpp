#include "params/programfolder.h"

#include "params/paramdb.h"
#include "params/wizardpara.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QUuid>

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
        ok = ensure(QFile::copy(src, dst), dst) && ok;
    }
    return ok;
}

} // namespace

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
    QString name, value;
};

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

} // namespace

bool LayOutDemonstration(const QString& dirPath)
{
    const QString dir = QDir(dirPath).absolutePath();
    QFile layout(dir + QStringLiteral("/cammer15/demonstration.txt"));
    if (!layout.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "cannot read" << layout.fileName() << layout.errorString();
        return false;
    }
    QList<DemoTemplate> templates;
    QList<DemoRow> rows;
    QTextStream in(&layout);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList f = line.split('\t');
        bool stepOk = false, pictureOk = true;
        const int step = f.value(1).toInt(&stepOk);
        if (f.size() == 3 && f[0] == QLatin1String("template"))
            templates.append({step, f[2].toInt(&pictureOk)});
        else if (f.size() == 4 && f[0] == QLatin1String("row"))
            rows.append({f[2], f[3]});
        else
            stepOk = false;
        if (!stepOk || !pictureOk || step < 1 || step > 8) {
            qWarning() << "not a line of the demonstration layout:" << line;
            return false;
        }
    }

    const QString conn = QStringLiteral("demonstration-") + QUuid::createUuid().toString();
    bool ok = OpenSqlite(conn, dir + QStringLiteral("/PARAM.db"));
    if (ok) {
        QSqlDatabase db = QSqlDatabase::database(conn, false);
        for (int camera = 0; camera < 2; ++camera) {
            auto templatePath = [&](const DemoTemplate& t) {
                return QStringLiteral("%1/cammer%2%3/template0.bmp").arg(dir).arg(camera + 1).arg(t.step);
            };
            auto picturePath = [&](const DemoTemplate& t) {
                return QStringLiteral("%1/cammer15/template%2.bmp").arg(dir).arg(t.picture);
            };
            // A template that is the layout's own picture was laid by a run
            // that could not finish: laid again, not kept as the operator's.
            bool own = false;
            for (const DemoTemplate& t : templates)
                own = own || (QFileInfo::exists(templatePath(t)) && !sameContents(templatePath(t), picturePath(t)));
            bool regions = false;
            if (!hasRegions(db, camera, &regions)) {
                qWarning() << "cannot read the regions of camera" << camera + 1;
                ok = false;
                continue;
            }
            if (own || regions)
                continue; // the operator's own set-up
            bool copied = true;
            for (const DemoTemplate& t : templates) {
                const QString to = templatePath(t);
                if (QFileInfo::exists(to))
                    continue; // laid before
                QDir().mkpath(QFileInfo(to).path());
                copied = ensure(QFile::copy(picturePath(t), to), to) && copied;
            }
            ok = copied && writeRows(db, camera, rows) && ok;
        }
    }
    CloseSqlite(conn);
    return ok;
}
