#pragma once
// Moving a firm's data from its database file onto a database server: every table as it is (the
// fixed tables, every year's log and ledger, users, history, the later subsystems' tables) with its
// columns and indexes, in one transaction, checked table by table.
#include <QString>
#include <functional>

namespace zeph {

class Connection;

struct MigrateReport {
    int tables = 0;
    qint64 rows = 0;
};

// Copies every table of `from` (open on the file) into the empty database `to` names (libpq's
// connection settings; `password` when one was typed). The server's database must be empty:
// refused otherwise, with nothing changed. Per table the row count and the sum of every money
// column are compared between the file and the server before the commit; a difference undoes
// the whole copy. `progress` hears each table as it is done (name, rows). Throws DbError.
MigrateReport MigrateToServer(Connection& from, const QString& to, const QString& password,
                              const std::function<void(const QString& table, qint64 rows)>& progress = {});

} // namespace zeph
