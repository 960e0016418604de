/*
 * Builds a ready database for one test, with the server entry written before the database is
 * created and the connection opened last.
 */
#include "support/TestDb.h"

#include "data/AppDir.h"
#include "data/Schema.h"
#include "data/Startup.h"

namespace zeph::test {

TestDb::TestDb() {
    setAppDir(m_dir.path());
    m_server = std::make_unique<BackendDatabase>(m_dir.path());
    CreateDeliveredDatabase(m_dir.path());
    m_conn = std::make_unique<Connection>();
    PrepareConnection(*m_conn);
    m_conn->open();
}

TestDb::~TestDb() {
    // The connection closes before its server database is dropped.
    m_conn.reset();
    m_server.reset();
    setAppDir(QString());
}

QString TestDb::dir() const {
    return appDir();
}
QString TestDb::dbPath() const {
    return dir() + QStringLiteral("MainData.mdb");
}

} // namespace zeph::test
