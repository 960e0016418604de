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

// Points the connection at AppDir + "MainData.mdb" with DatabasePassword and closes it; the next
// query opens it.
void PrepareConnection(Connection& c);

// Adds the columns an older file lacks and widens ledger tables narrower than their sources.
// Failures on the equipment table and of the widening are reported through
// warn("升级数据库出错:" + engine message); failures on 租金表2012 are ignored.
void UpgradeDatabase(Connection& c, const std::function<void(const QString&)>& warn);

// Tables of later subsystems: each step added here runs at the end of every upgrade, in the order
// added; a step's DbError is reported through warn like the others. The program adds its steps
// once at start, before the first login.
using UpgradeStep = std::function<void(Connection&)>;
void AddUpgradeStep(UpgradeStep step);

} // namespace zeph
