#include "data/Startup.h"

#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/IniFile.h"
#include "data/Schema.h"

#include <QRegularExpression>
#include <vector>

namespace zeph {

namespace {
std::vector<UpgradeStep>& upgradeSteps() {
    static std::vector<UpgradeStep> steps;
    return steps;
}
const QString kSection = QStringLiteral("Database");
const QString kKey = QStringLiteral("DatabasePassword");
} // namespace

QString databaseSettingsPath() {
    return appDir() + QStringLiteral("Database.ini");
}

QString DatabasePassword() {
    IniFile f(databaseSettingsPath());
    f.load();
    if (!f.contains(kSection, kKey)) return defaultDatabasePassword();
    return f.value(kSection, kKey);
}

void SetDatabasePassword(const QString& password) {
    IniFile::write(databaseSettingsPath(), kSection, kKey, password);
}

void PrepareConnection(Connection& c) {
    c.close();
    c.setConnectionString(Connection::makeConnectionString(databasePath(), DatabasePassword()));
}

void UpgradeDatabase(Connection& c, const std::function<void(const QString&)>& warn) {
    PrepareConnection(c);
    try {
        Dataset q(c);
        q.setSql(QStringLiteral("select top 1 * from 设备资料表"));
        q.open();
        const bool has = q.findField(QStringLiteral("调整天数"));
        q.close();
        if (!has) c.execute(QStringLiteral("Alter Table 设备资料表 Add COLUMN 调整天数 SMALLINT null"));
    } catch (const DbError& e) {
        if (warn) warn(QStringLiteral("升级数据库出错:") + e.message());
    }
    // Ledger tables made before adjustment entries existed lack their two columns; the ledger
    // windows and the adjustment run need them in every year's table.
    if (c.isOpen()) {
        static const QRegularExpression ledgerName(QStringLiteral("^租金表\\d{4}$"));
        try {
            for (const QString& table : c.tableNames()) {
                if (!ledgerName.match(table).hasMatch()) continue;
                Dataset q(c);
                q.setSql(QStringLiteral("select top 1 * from %1").arg(table));
                q.open();
                const bool hasDays = q.findField(QStringLiteral("调整天数"));
                const bool hasFlag = q.findField(QStringLiteral("调整标志"));
                q.close();
                if (!hasDays)
                    c.execute(QStringLiteral("Alter Table %1 Add COLUMN 调整天数 SMALLINT null").arg(table));
                if (!hasFlag)
                    c.execute(QStringLiteral("Alter Table %1 Add COLUMN 调整标志 SMALLINT null").arg(table));
            }
        } catch (const DbError& e) {
            if (warn) warn(QStringLiteral("升级数据库出错:") + e.message());
        }
    }
    // Ledger tables of older files are narrower than the equipment columns they copy: a long
    // name or note would fail every stop, renewal and adjustment of that unit. A file that did not
    // open has been reported above already.
    if (!c.isOpen()) return;
    try {
        WidenLedgerTables(c);
    } catch (const DbError& e) {
        if (warn) warn(QStringLiteral("升级数据库出错:") + e.message());
    }
    for (const UpgradeStep& step : upgradeSteps()) {
        try {
            step(c);
        } catch (const DbError& e) {
            if (warn) warn(QStringLiteral("升级数据库出错:") + e.message());
        }
    }
}

void AddUpgradeStep(UpgradeStep step) {
    upgradeSteps().push_back(std::move(step));
}

} // namespace zeph
