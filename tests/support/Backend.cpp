#include "support/Backend.h"

#include "data/Startup.h"

#include <QDir>
#include <stdexcept>

namespace zeph::test {

namespace {
bool g_server = false;
}

bool ServerBackend() {
    return g_server;
}

void SetServerBackend(bool server) {
    g_server = server;
}

BackendDatabase::BackendDatabase(const QString& dir) {
    if (!g_server) return;
    QString why;
    if (!PgServerAvailable(&why)) throw std::runtime_error("no test server: " + why.toStdString());
    m_db = NewPgServerDatabase();
    QDir().mkpath(dir);
    WriteServerSetting(QDir(dir).filePath(QStringLiteral("Database.ini")),
                       {m_db.host, {}, m_db.name, m_db.user, {}});
}

BackendDatabase::~BackendDatabase() {
    if (!m_db.name.isEmpty()) DropPgDatabase(m_db.name);
}

} // namespace zeph::test
