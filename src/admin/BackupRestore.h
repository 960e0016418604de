#pragma once
// Backup and restore of the database file, apart from any window: the backup window and
// `zephctl backup` / `zephctl restore` call these.
#include <QString>
#include <functional>
#include <stdexcept>

namespace zeph {

class Connection;

// A refused or failed backup or restore. text() is the message the window shows; detail() the
// underlying cause (the engine's or the file system's), for a second line where one fits.
class BackupError : public std::runtime_error {
public:
    BackupError(const QString& text, const QString& detail = {});
    QString text() const { return m_text; }
    QString detail() const { return m_detail; }

private:
    QString m_text;
    QString m_detail;
};

// AppDir + "Backup/", and the default backup file in it ("HVTADataBak", no extension).
QString BackupFolder();
QString DefaultBackupFile();
// The name a new backup file is proposed under: "HVTADataBAK" + today as yyyymmdd.
QString NewBackupFileName();

// Creates the backup folder when it is missing; false when that fails.
bool EnsureBackupFolder();

// Compacts the live file and writes a checked copy to backupPath. The copy goes to a temporary
// file beside backupPath and replaces it only after it passed the engine's integrity check, so a
// failed backup leaves any earlier backup there as it was. A failed compaction does not stop the
// backup: warn() receives the compaction message and the copy goes on. Leftovers of killed backups
// and restores are removed first when no other program is writing. Throws BackupError.
// On a database server the backup file is the server's own dump (pg_dump's custom format, one
// consistent moment of the database), checked as a restore checks it before it takes its name;
// there is nothing to compact.
void BackupDatabase(Connection& c, const QString& backupPath,
                    const std::function<void(const QString&)>& warn);

// 0 when the file opens as one of our databases under DatabasePassword, passes the engine's
// quick check and holds 设备资料表, 单位资料表 and 用户权限表; 1 when it cannot be opened as such;
// 2 when it is damaged or lacks one of those tables.
int CheckBackupFile(const QString& path);

// Replaces the database file by a backup. A path without a folder that does not exist is looked
// up in AppDir. The backup is copied beside the database file and checked; then, under the
// database's write lock (so no other program commits meanwhile), the current file is copied whole
// to Backup/MainData-before-restore-<yyyymmdd-hhmmss>.mdb and the checked copy renamed over it,
// and only then is the lock let go. The database is always either the old or the new one, whole,
// and every commit is either in the kept copy or refused (a program still holding the old file is
// told on its next write). Leftovers of killed runs are removed under the same lock. Then the
// schema upgrade runs (its failures go to warn()) and the connection is left closed: the next
// query opens it. Returns the path of the kept copy. Throws BackupError; on any refusal the
// database file is untouched.
// On a database server only a dump of the server's is taken: it is restored into a new database
// and checked, then swapped in for the current one, which stays on the server under a kept name
// (RestoreServerDatabase); the text returned names it.
QString RestoreDatabase(Connection& c, const QString& restorePath,
                        const std::function<void(const QString&)>& warn);

} // namespace zeph
