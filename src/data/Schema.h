#pragma once
// The delivered database: every fixed table, its keys, and row "0000" of 基础定义表.
#include <QString>
#include <QStringList>

namespace zeph {

class Connection;

// The database password a new installation uses (the DatabasePassword setting's default).
QString defaultDatabasePassword();

// Names of the fixed tables, in creation order.
QStringList fixedTableNames();

// Creates dir + "/MainData.mdb" with every fixed table and row 0000, protected by the password.
// Throws DbError when the file exists already (never overwrites) or cannot be written.
void CreateDeliveredDatabase(const QString& dir, const QString& password = defaultDatabasePassword());

// Creates the fixed tables on an open, empty connection (used by CreateDeliveredDatabase).
void CreateFixedTables(Connection& c);

} // namespace zeph
