/*
 * Works on raw SQLite connections to hold off other writers while a lock object is held, and to
 * create a new database file with its metadata table. The lock is an open write transaction that
 * changes nothing and ends in release() or the destructor. Creation runs a short script one
 * statement at a time. Both report failure by throwing DbError, so a lock that was constructed is
 * held.
 */
#include "data/DatabaseFile.h"
#include "data/sqlite/SqliteError.h"

#include <QFile>
#include <cstring>
#include <sqlite3.h>

namespace zeph {

class FileWriteLock::Handle {
public:
    // Null means no lock is held; release() relies on this.
    sqlite3* db = nullptr;
};

FileWriteLock::FileWriteLock(const QString& path, int busyMs) : m_handle(std::make_unique<Handle>()) {
    sqlite3*& db = m_handle->db;
    // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new empty database.
    int rc =
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        // Set before BEGIN, so that BEGIN itself waits up to busyMs milliseconds for another
        // writer.
        sqlite3_busy_timeout(db, busyMs);
        // IMMEDIATE takes the reserved lock at once: every other writer waits (or fails) from here.
        rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        // The message belongs to the connection, so it is copied before the close. The destructor
        // does not run when a constructor throws, hence the cleanup here.
        const DbError e =
            SqliteError(rc, QString::fromUtf8(sqlite3_errmsg(db)), QStringLiteral("锁定数据库失败"));
        sqlite3_close_v2(db);
        db = nullptr;
        throw e;
    }
}

FileWriteLock::~FileWriteLock() {
    release();
}

void FileWriteLock::release() {
    // Lets the destructor follow an explicit release() without closing twice.
    if (!m_handle || !m_handle->db) return;
    // Nothing was written: ending the transaction only lets the lock go.
    sqlite3_exec(m_handle->db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(m_handle->db);
    m_handle->db = nullptr;
}

void CreateDatabaseFile(const QString& path, const QString& passwordHash) {
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const QString err = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
    // page_size comes first because it must be set before the database has content.
    const QByteArray init = QStringLiteral("PRAGMA page_size=4096; PRAGMA journal_mode=DELETE;"
                                           "CREATE TABLE _zeph_meta (key TEXT PRIMARY KEY, value TEXT);"
                                           "INSERT INTO _zeph_meta VALUES ('schema','zeph'),('password',?);")
                                .toUtf8();
    int rc2 = rc;
    if (rc == SQLITE_OK) {
        // The statements one by one: the last binds the hash (it is ours, but a value all the same).
        const char* at = init.constData();
        while (rc2 == SQLITE_OK && *at) {
            sqlite3_stmt* st = nullptr;
            const char* tail = nullptr;
            rc2 = sqlite3_prepare_v2(db, at, -1, &st, &tail);
            if (rc2 == SQLITE_OK && st) {
                const QByteArray hash = passwordHash.toUtf8();
                // Only the INSERT has a parameter; the count is 0 for the statements before it.
                if (sqlite3_bind_parameter_count(st) > 0)
                    sqlite3_bind_text(st, 1, hash.constData(), int(hash.size()), SQLITE_TRANSIENT);
                rc2 = sqlite3_step(st);
                if (rc2 == SQLITE_DONE || rc2 == SQLITE_ROW) rc2 = SQLITE_OK;
            }
            sqlite3_finalize(st);
            at = tail ? tail : at + std::strlen(at);
        }
    }
    const QString err2 = rc2 != SQLITE_OK && db ? QString::fromUtf8(sqlite3_errmsg(db)) : err;
    sqlite3_close_v2(db);
    if (rc2 != SQLITE_OK) {
        // Removed only after the close, since Windows refuses to delete a file SQLite still has
        // open.
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
        throw DbError(DbError::Code::ReadOnly, QStringLiteral("无法创建数据库文件：%1（%2）").arg(path, err2),
                      err2);
    }
}

} // namespace zeph
