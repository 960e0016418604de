#pragma once
// Which database the tests of this run use: the file database (default) or a PostgreSQL server
// (the test program started with --zeph-backend=server; CTest runs every program both ways).
#include "support/PgServer.h"

#include <QString>

namespace zeph::test {

bool ServerBackend();
void SetServerBackend(bool server);

// On the server backend: a fresh database on the test server, named in dir's Database.ini so
// that the program and zephctl working in dir use it; dropped again when this goes. Does
// nothing on the file backend.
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
