#pragma once
// Start-up of the connection: the connection string, the database password setting, and the
// schema upgrade that brings an older file up to the current layout.
#include <QString>
#include <functional>

namespace zeph {

class Connection;

// AppDir + "Database.ini", section "Database", key "DatabasePassword"; default qz7#wp.
QString databaseSettingsPath();
QString DatabasePassword();
void SetDatabasePassword(const QString& password);

// A database server in place of the file, from Database.ini's section [Server]: Host, Port,
// Database, User and SslMode, as libpq's connection settings; empty when no server is set (the
// file database). No password is ever read from or written to the settings: libpq's password file
// (~/.pgpass or PGPASSFILE), the server's own authentication, or the password typed at login.
struct ServerSetting {
    QString host;
    QString port;
    QString database;
    QString user;
    QString sslMode;
};
ServerSetting ReadServerSetting();
// Into the settings file at iniPath (databaseSettingsPath() for this program's own).
void WriteServerSetting(const QString& iniPath, const ServerSetting& s);
QString ServerConnInfo(const ServerSetting& s);
// The server this process works on: zephctl's --server when given, else Database.ini's.
QString ServerConnInfo();
// zephctl --server: these settings in place of Database.ini's, for this process.
void SetServerOverride(const QString& conninfo);
// The server password typed at login, for this process only (memory, never a file).
void SetServerPassword(const QString& password);
QString ServerPassword();

// Points the connection at the server when one is set, else at AppDir + "MainData.mdb" with
// DatabasePassword, and closes it; the next query opens it.
void PrepareConnection(Connection& c);

// Adds the columns an older file lacks and widens ledger tables narrower than their sources.
// Failures on the equipment table and of the widening are reported through
// warn("升级数据库出错:" + engine message); failures on 租金表2012 are ignored.
// Long steps (the quick filter's index over a large equipment table) tell how far they are
// through progress(what, done, total) when given.
using UpgradeProgress = std::function<void(const QString& what, qint64 done, qint64 total)>;
void UpgradeDatabase(Connection& c, const std::function<void(const QString&)>& warn,
                     const UpgradeProgress& progress = {});

// Tables of later subsystems: each step added here runs at the end of every upgrade, in the order
// added; a step's DbError is reported through warn like the others. The program adds its steps
// once at start, before the first login.
using UpgradeStep = std::function<void(Connection&)>;
void AddUpgradeStep(UpgradeStep step);

} // namespace zeph
