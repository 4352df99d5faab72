#pragma once
// The start-up's database checks on their own: a program folder with the
// text table loaded, and the warnings and journal lines they give recorded.
#include "params/lanstr.h"
#include "params/paramdb.h"
#include "platform/host.h"
#include "testenv.h"

#include <QDir>
#include <QStringList>

class StartupChecks : public InTempFolder {
protected:
    void SetUp() override
    {
        InTempFolder::SetUp();
        LoadTextTable();
        host::Hooks h;
        h.showWarning = [this](const QString& t) { warnings << t; };
        h.insertRecord = [this](const QString& t) { records << t; };
        host::install(h);
        QDir().mkpath("paraGroup/default");
    }
    void TearDown() override
    {
        host::install({});
        gLan = 0;
        for (const char* c : {"dbIn", "dbRecord", "dbT"})
            CloseSqlite(c);
        InTempFolder::TearDown();
    }
    QStringList warnings;
    QStringList records;
};
