#include "data/Startup.h"

#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/IniFile.h"
#include "data/Schema.h"

#include <QDebug>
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
const QString kServer = QStringLiteral("Server");

struct ServerProcessState {
    QString override;
    bool overridden = false;
    QString password;
};
ServerProcessState& serverState() {
    static ServerProcessState s;
    return s;
}

// A value of libpq's connection settings, quoted by its rule: in single quotes, with a quote or
// a backslash inside escaped by a backslash.
QString conninfoValue(const QString& v) {
    QString q = v;
    q.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    q.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}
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

ServerSetting ReadServerSetting() {
    IniFile f(databaseSettingsPath());
    f.load();
    const auto get = [&](const char* key) { return f.value(kServer, QString::fromLatin1(key)).trimmed(); };
    return {get("Host"), get("Port"), get("Database"), get("User"), get("SslMode")};
}

void WriteServerSetting(const QString& path, const ServerSetting& s) {
    IniFile::write(path, kServer, QStringLiteral("Host"), s.host);
    IniFile::write(path, kServer, QStringLiteral("Port"), s.port);
    IniFile::write(path, kServer, QStringLiteral("Database"), s.database);
    IniFile::write(path, kServer, QStringLiteral("User"), s.user);
    IniFile::write(path, kServer, QStringLiteral("SslMode"), s.sslMode);
}

QString ServerConnInfo(const ServerSetting& s) {
    if (s.host.isEmpty() && s.database.isEmpty()) return {};
    QStringList parts;
    const auto add = [&](const char* key, const QString& v) {
        if (!v.isEmpty()) parts << QString::fromLatin1(key) + QLatin1Char('=') + conninfoValue(v);
    };
    add("host", s.host);
    add("port", s.port);
    add("dbname", s.database);
    add("user", s.user);
    add("sslmode", s.sslMode);
    // Names the program on the server's list of sessions.
    add("application_name", QStringLiteral("zeph"));
    return parts.join(QLatin1Char(' '));
}

QString ServerConnInfo() {
    if (serverState().overridden) return serverState().override;
    return ServerConnInfo(ReadServerSetting());
}

void SetServerOverride(const QString& conninfo) {
    serverState().override = conninfo;
    serverState().overridden = true;
}

void SetServerPassword(const QString& password) {
    serverState().password = password;
}

QString ServerPassword() {
    return serverState().password;
}

void PrepareConnection(Connection& c) {
    c.close();
    const QString server = ServerConnInfo();
    c.setServer(server, server.isEmpty() ? QString() : serverState().password);
    if (server.isEmpty())
        c.setConnectionString(Connection::makeConnectionString(databasePath(), DatabasePassword()));
}

void UpgradeDatabase(Connection& c, const std::function<void(const QString&)>& warn,
                     const UpgradeProgress& progress) {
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
    // What this version's server keeps with every table (a file database keeps it by itself).
    if (c.isOpen()) {
        try {
            c.engine().upgradeTables();
        } catch (const DbError& e) {
            if (warn) warn(QStringLiteral("升级数据库出错:") + e.message());
        }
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
    // Long equipment lists sort in the database: an index on each column its window sorts by.
    try {
        AddSortIndexes(c);
        WidenListIndexes(c);
    } catch (const DbError& e) {
        if (warn) warn(QStringLiteral("升级数据库出错:") + e.message());
    }
    // The quick filter of a long equipment list searches through a substring index.
    try {
        const QString what = QStringLiteral("正在建立设备资料的快速查询索引…");
        const QString note = AddQuickSearchIndex(c, [&](qint64 done, qint64 total) {
            if (progress) progress(what, done, total);
        });
        // The filter works without the index, only slower: a line in the log, not a warning.
        if (!note.isEmpty()) qWarning().noquote() << note;
    } catch (const DbError& e) {
        if (warn) warn(QStringLiteral("升级数据库出错:") + e.message());
    }
    for (const UpgradeStep& step : upgradeSteps()) {
        try {
            // Two programs starting at once take turns, step by step: the second looks for what
            // the step makes only once the first one's is committed, never between its look and
            // its statement.
            Connection::Transaction turn(c);
            c.lockName(QStringLiteral("_zeph_upgrade_step"));
            step(c);
            turn.commit();
        } catch (const DbError& e) {
            if (warn) warn(QStringLiteral("升级数据库出错:") + e.message());
        }
    }
}

void AddUpgradeStep(UpgradeStep step) {
    upgradeSteps().push_back(std::move(step));
}

} // namespace zeph
