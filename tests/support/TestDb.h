#pragma once
// A real database file in a fresh temporary folder, made by the same code as `zephctl create`.
// The folder becomes AppDir for the test's lifetime, so option files land there too. On the
// server backend the database is a fresh one on the test server, named in the folder's
// Database.ini.
#include "data/Connection.h"
#include "gridtools/Messages.h"
#include "support/Backend.h"

#include <QTemporaryDir>
#include <memory>

namespace zeph::test {

class TestDb {
public:
    // Creates MainData.mdb (fixed tables, row 0000) and opens a connection on it.
    TestDb();
    ~TestDb();
    Connection& conn() { return *m_conn; }
    bool onServer() const { return m_server->onServer(); }
    const PgDatabase& database() const { return m_server->database(); }
    QString dir() const; // with a trailing '/'
    QString dbPath() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<BackendDatabase> m_server;
    std::unique_ptr<Connection> m_conn;
};

} // namespace zeph::test
