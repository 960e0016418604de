#pragma once
// Which database the tests of this run use: the file database (default) or a PostgreSQL server
// (the test program started with --zeph-backend=server; CTest runs every program both ways).
#include "support/PgServer.h"

#include <QString>

namespace zeph {
class Connection;
}

namespace zeph::test {

bool ServerBackend();
void SetServerBackend(bool server);

// On the server backend: a fresh database on the test server, named in dir's Database.ini so
// that the program and zephctl working in dir use it; dropped again when this goes. Does
// nothing on the file backend.
// A trigger that refuses rows with an error, for tests of failures half-way through a run (a full
// disk, another program's lock): `timing` as in "BEFORE UPDATE ON 设备资料表" or "BEFORE INSERT ON
// 租金表2012", `condition` over OLD/NEW (empty for every row), `message` the error's text. Written
// in the backend's own trigger language.
void RefuseRows(Connection& c, const QString& name, const QString& timing, const QString& condition,
                const QString& message);

class BackendDatabase {
public:
    explicit BackendDatabase(const QString& dir);
    ~BackendDatabase();
    BackendDatabase(const BackendDatabase&) = delete;
    BackendDatabase& operator=(const BackendDatabase&) = delete;
    bool onServer() const { return !m_db.name.isEmpty(); }
    const PgDatabase& database() const { return m_db; }

private:
    PgDatabase m_db;
};

} // namespace zeph::test
