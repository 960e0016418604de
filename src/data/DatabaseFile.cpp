#include "data/DatabaseFile.h"

#include "data/Connection.h"

#include <sqlite3.h>

namespace zeph {

namespace {

void runNative(Connection& c, const char* sql, const QString& text = {}) {
    sqlite3* db = c.handle();
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) c.fail(rc, QString::fromUtf8(sql));
    const QByteArray bytes = text.toUtf8();
    if (sqlite3_bind_parameter_count(st) > 0)
        sqlite3_bind_text(st, 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) c.fail(rc, QString::fromUtf8(sql));
}

} // namespace

void VacuumDatabase(Connection& c) {
    runNative(c, "VACUUM");
}

bool WorthCompacting(Connection& c) {
    sqlite3* db = c.handle();
    const auto pragma = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
        if (rc != SQLITE_OK) c.fail(rc, QString::fromUtf8(sql));
        rc = sqlite3_step(st);
        const sqlite3_int64 v = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
        sqlite3_finalize(st);
        if (rc != SQLITE_ROW) c.fail(rc, QString::fromUtf8(sql));
        return v;
    };
    const sqlite3_int64 free = pragma("PRAGMA freelist_count");
    const sqlite3_int64 pages = pragma("PRAGMA page_count");
    return free > 0 && free * 100 >= pages;
}

void VacuumInto(Connection& c, const QString& target) {
    runNative(c, "VACUUM INTO ?1", target);
}

FileWriteLock::FileWriteLock(const QString& path, int busyMs) {
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(m_db, 1);
        sqlite3_busy_timeout(m_db, busyMs);
        // IMMEDIATE takes the reserved lock at once: every other writer waits (or fails) from here.
        rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        const DbError e = Connection::engineError(rc, QString::fromUtf8(sqlite3_errmsg(m_db)),
                                                  QStringLiteral("锁定数据库失败"));
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw e;
    }
}

FileWriteLock::~FileWriteLock() {
    release();
}

void FileWriteLock::release() {
    if (!m_db) return;
    // Nothing was written: ending the transaction only lets the lock go.
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

QString CheckDatabaseIntegrity(Connection& c, bool quick) {
    sqlite3* db = c.handle();
    // The check reads every page, index entries in table order: through a memory map it takes
    // half the time of page reads into the cache. The map ends with the check.
    runNative(c, "PRAGMA mmap_size=1073741824");
    struct Unmap {
        sqlite3* db;
        ~Unmap() { sqlite3_exec(db, "PRAGMA mmap_size=0", nullptr, nullptr, nullptr); }
    } unmap{db};
    const char* sql = quick ? "PRAGMA quick_check" : "PRAGMA integrity_check";
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) c.fail(rc, QString::fromUtf8(sql));
    QString first;
    rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
        first = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) c.fail(rc, QString::fromUtf8(sql));
    return first.isEmpty() ? QStringLiteral("ok") : first;
}

} // namespace zeph
