#include "admin/BackupRestore.h"

#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/DatabaseFile.h"
#include "data/DbError.h"
#include "data/Startup.h"
#include "data/pg/PgBackup.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zeph {

namespace {

const QString kBackupFailed = QStringLiteral("数据备份失败！");
const QString kRestoreFailed = QStringLiteral("由于未知的原因恢复操作失败！");

// Forces a file's (or a folder's) contents to disk: a rename is only as durable as what it names.
bool SyncPath(const QString& path, QString& why) {
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral("：") + path;
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    if (!ok) why = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral("：") + path;
    ::close(fd);
    return ok;
#else
    Q_UNUSED(path);
    Q_UNUSED(why);
    return true;
#endif
}

// Copies an open file, from its start, to an existing, empty file to (the temporary file's),
// then syncs it.
bool CopyInto(QFile& in, const QString& to, QString& why) {
    const QString from = in.fileName();
    if (!in.seek(0)) {
        why = in.errorString() + QStringLiteral("：") + from;
        return false;
    }
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        why = out.errorString() + QStringLiteral("：") + to;
        return false;
    }
    QByteArray buf(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buf.data(), buf.size());
        if (n < 0) {
            why = in.errorString() + QStringLiteral("：") + from;
            return false;
        }
        if (n == 0) break;
        if (out.write(buf.constData(), n) != n) {
            why = out.errorString() + QStringLiteral("：") + to;
            return false;
        }
    }
    if (!out.flush()) {
        why = out.errorString() + QStringLiteral("：") + to;
        return false;
    }
    out.close();
    return SyncPath(to, why);
}

bool CopyInto(const QString& from, const QString& to, QString& why) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        why = in.errorString() + QStringLiteral("：") + from;
        return false;
    }
    return CopyInto(in, to, why);
}

// Atomic replace: afterwards `to` names either its old file or the new one, never a mix.
bool ReplaceFile(const QString& from, const QString& to, QString& why) {
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), ec);
    if (ec) {
        why = QString::fromLocal8Bit(ec.message().c_str()) + QStringLiteral("：") + to;
        return false;
    }
    return SyncPath(QFileInfo(to).absolutePath(), why);
}

// The temporary files a run works in, by pattern: a backup's copy (in the backup folder, and the
// restore's kept copy before it takes its name) and the restore's incoming copy (beside the
// database file). A run holds a lock on its own temporary file while it works on it, so a file of
// these names that can be locked is one a killed run left behind.
const char* const kBackupTemp = "DDXXXXXX.tmp";
const char* const kRestoreTemp = "MainData-restore-XXXXXX.tmp";

// Marks an open temporary file as in use by this run (an advisory lock of its own, apart from
// the engine's locks, gone when the run ends or is killed).
void ClaimTemporary(QTemporaryFile& f, const QString& failText) {
#ifdef Q_OS_UNIX
    const int fd = int(f.handle());
    struct stat byName {
    }, byHandle{};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &byHandle) != 0 ||
        ::stat(QFile::encodeName(f.fileName()).constData(), &byName) != 0 || byName.st_ino != byHandle.st_ino)
        throw BackupError(failText, QStringLiteral("临时文件被其它程序占用或删除：") + f.fileName());
#else
    Q_UNUSED(f);
    Q_UNUSED(failText);
#endif
}

// Removes one leftover temporary file unless a running backup or restore holds it.
void RemoveUnclaimed(const QString& path, QStringList& failures) {
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return; // gone already
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(QFile::encodeName(path).constData()) != 0 &&
        errno != ENOENT)
        failures << QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral("：") + path;
    ::close(fd);
#else
    if (!QFile::remove(path) && QFileInfo::exists(path)) failures << path;
#endif
}

// Removes what killed backups and restores left behind: their temporary files, and an empty
// "kept" file of a restore killed before it had copied anything. Called with the database's
// write lock held, so no other program is in the middle of a run that owns them.
void CleanLeftovers(const QString& dbFolder, const std::function<void(const QString&)>& warn) {
    QStringList failures;
    const auto sweep = [&](const QString& folder, const QString& pattern) {
        QString glob = pattern;
        glob.replace(QStringLiteral("XXXXXX"), QStringLiteral("??????"));
        for (const QFileInfo& fi : QDir(folder).entryInfoList({glob}, QDir::Files | QDir::Hidden))
            RemoveUnclaimed(fi.absoluteFilePath(), failures);
    };
    sweep(BackupFolder(), QString::fromLatin1(kBackupTemp));
    sweep(dbFolder, QString::fromLatin1(kRestoreTemp));
    for (const QFileInfo& fi :
         QDir(BackupFolder())
             .entryInfoList({QStringLiteral("MainData-before-restore-*.mdb")}, QDir::Files | QDir::Hidden))
        if (fi.size() == 0 && !QFile::remove(fi.absoluteFilePath()) && fi.exists())
            failures << fi.absoluteFilePath();
    if (!failures.isEmpty() && warn)
        warn(QStringLiteral("无法删除以前中断的备份或恢复留下的文件：\n") + failures.join(QLatin1Char('\n')));
}

// The refusal of a backup that failed its check (CheckBackupFile's or CheckServerDump's answer).
void RefuseUnlessWhole(int check) {
    if (check == 1) throw BackupError(QStringLiteral("选择的数据备份文件不合法，不能恢复！"));
    if (check == 2) throw BackupError(QStringLiteral("选择的数据备份文件已经不完整或版本错误，不能恢复！"));
}

// A restore on a database server: the server's dump only, restored beside the current database
// and swapped in for it once whole (RestoreServerDatabase); the current one is kept under a name
// of its own on the server.
QString RestoreOnServer(Connection& c, const QString& source,
                        const std::function<void(const QString&)>& warn) {
    RefuseUnlessWhole(CheckServerDump(source));
    const ServerSettings settings = c.serverSettings();
    c.close();
    QString kept;
    try {
        kept = RestoreServerDatabase(settings, source, warn);
    } catch (const DbError& e) {
        throw BackupError(kRestoreFailed, e.message());
    }
    UpgradeDatabase(
        c, warn ? warn : [](const QString&) {});
    c.close();
    return QStringLiteral("数据库服务器上的数据库 ") + kept;
}

QString CompactionFailedText() {
    return QStringLiteral("备份前的数据库整理失败！\n"
                          "原因可能是你没有安装Microsft Access系统或者用其它方式打开了数据库,\n"
                          "按确定继续备份操作...");
}

} // namespace

BackupError::BackupError(const QString& text, const QString& detail)
    : std::runtime_error((detail.isEmpty() ? text : text + QLatin1Char('\n') + detail).toStdString()),
      m_text(text), m_detail(detail) {}

QString BackupFolder() {
    return appDir() + QStringLiteral("Backup/");
}

QString DefaultBackupFile() {
    return BackupFolder() + QStringLiteral("HVTADataBak");
}

QString NewBackupFileName() {
    return QStringLiteral("HVTADataBAK") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
}

bool EnsureBackupFolder() {
    const QFileInfo fi(BackupFolder());
    if (fi.isDir()) return true;
    return QDir().mkpath(BackupFolder());
}

void BackupDatabase(Connection& c, const QString& backupPath,
                    const std::function<void(const QString&)>& warn) {
    const bool onServer = !c.server().isEmpty();
    if (!onServer && (c.databasePath().isEmpty() || !QFileInfo(c.databasePath()).isFile()))
        throw BackupError(QStringLiteral("源数据读取不成功，备份失败！"));
    const QString target = QFileInfo(backupPath).absoluteFilePath();
    const QString folder = QFileInfo(target).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        if (QDir(folder) == QDir(BackupFolder()))
            throw BackupError(QStringLiteral("默认备份地址不存在，并且建立失败！"), folder);
        throw BackupError(kBackupFailed, QStringLiteral("无法建立文件夹：") + folder);
    }
    if (onServer) {
        // A run holds its temporary file locked, so only those of killed runs go.
        CleanLeftovers(QFileInfo(appDir()).absolutePath(), warn);
    } else {
        // Leftovers of killed runs go when no other program is writing; when one is, they wait
        // for the next backup rather than hold this one up.
        try {
            FileWriteLock lock(c.databasePath(), 0);
            CleanLeftovers(QFileInfo(c.databasePath()).absolutePath(), warn);
        } catch (const DbError&) {
        }
        // Compaction is a courtesy: the backup goes on without it.
        try {
            if (WorthCompacting(c)) VacuumDatabase(c);
        } catch (const DbError& e) {
            if (warn) warn(CompactionFailedText());
        }
    }
    // The copy is made under a temporary name in the backup's own folder (so the final rename
    // stays on one file system) and takes the backup's name only once it is known to be good.
    QTemporaryFile tmp(folder + QLatin1Char('/') + QString::fromLatin1(kBackupTemp));
    if (!tmp.open()) throw BackupError(kBackupFailed, tmp.errorString() + QStringLiteral("：") + folder);
    ClaimTemporary(tmp, kBackupFailed);
    const QString tmpPath = tmp.fileName();
    try {
        if (onServer) {
            // The server's own dump, one consistent moment of the database; checked as a
            // restore checks it. It stays private to its owner, as the server's data is.
            DumpServerDatabase(c.serverSettings(), tmpPath);
            if (CheckServerDump(tmpPath) != 0)
                throw BackupError(kBackupFailed, QStringLiteral("导出的备份文件不完整：") + tmpPath);
        } else {
            // A temporary file is private to its owner; the backup is readable as the database is.
            QFile::setPermissions(tmpPath, QFileInfo(c.databasePath()).permissions());
            VacuumInto(c, tmpPath);
            Connection check;
            check.setConnectionString(Connection::makeConnectionString(tmpPath, DatabasePassword()));
            const QString result = CheckDatabaseIntegrity(check, false);
            check.close();
            if (result != QLatin1String("ok")) throw BackupError(kBackupFailed, result);
        }
    } catch (const DbError& e) {
        throw BackupError(kBackupFailed, e.message());
    }
    QString why;
    if (!SyncPath(tmpPath, why) || !ReplaceFile(tmpPath, target, why)) throw BackupError(kBackupFailed, why);
    tmp.setAutoRemove(false);
}

int CheckBackupFile(const QString& path) {
    Connection k;
    k.setConnectionString(Connection::makeConnectionString(path, DatabasePassword()));
    try {
        k.open();
    } catch (const DbError&) {
        return 1;
    }
    try {
        if (CheckDatabaseIntegrity(k, true) != QLatin1String("ok")) return 2;
        for (const char* table : {"设备资料表", "单位资料表", "用户权限表"})
            if (!k.tableExists(QString::fromUtf8(table))) return 2;
    } catch (const DbError&) {
        return 2;
    }
    return 0;
}

QString RestoreDatabase(Connection& c, const QString& restorePath,
                        const std::function<void(const QString&)>& warn) {
    QString source = restorePath;
    if (!QFileInfo::exists(source) && !source.contains(QLatin1Char('/')) &&
        !source.contains(QLatin1Char('\\')))
        source = appDir() + source;
    if (!QFileInfo(source).isFile())
        throw BackupError(QStringLiteral("原备份数据读取不成功，恢复失败！"), source);
    if (!c.server().isEmpty()) return RestoreOnServer(c, source, warn);
    const QString dbPath = c.databasePath().isEmpty() ? databasePath() : c.databasePath();
    const QString dbFolder = QFileInfo(dbPath).absolutePath();

    // The copy that will take the database's place is the one that is checked, so what passed
    // the check is exactly what gets installed.
    QTemporaryFile incoming(dbFolder + QLatin1Char('/') + QString::fromLatin1(kRestoreTemp));
    if (!incoming.open())
        throw BackupError(kRestoreFailed, incoming.errorString() + QStringLiteral("：") + dbFolder);
    ClaimTemporary(incoming, kRestoreFailed);
    QString why;
    if (!CopyInto(source, incoming.fileName(), why)) {
        if (!QFile(source).open(QIODevice::ReadOnly))
            throw BackupError(QStringLiteral("原备份数据读取不成功，恢复失败！"), why);
        throw BackupError(kRestoreFailed, why);
    }
    RefuseUnlessWhole(CheckBackupFile(incoming.fileName()));

    c.close();
    const bool replacing = QFileInfo::exists(dbPath);
    // Opened before the lock is taken and closed only after it is let go: closing any handle of
    // a file drops every lock this process holds on it (the engine's among them), so a handle
    // closed in between would let other programs commit to the file being replaced.
    QFile current(dbPath);
    if (replacing && !current.open(QIODevice::ReadOnly))
        throw BackupError(kRestoreFailed, current.errorString() + QStringLiteral("：") + dbPath);
    // From here until the new file is in place no other program can commit: what is kept is the
    // data as it stands, and no commit lands in the old file after it was copied. A program that
    // still has the old file open is refused on its next write (the engine sees it was replaced).
    std::optional<FileWriteLock> lock;
    if (replacing) {
        try {
            lock.emplace(dbPath, c.busyTimeout());
        } catch (const DbError& e) {
            if (e.code() == DbError::Code::Busy) throw BackupError(kRestoreFailed, e.message());
            // A file the engine cannot read (damaged, not a database) takes no commit either:
            // it is kept as it is and replaced.
        }
        // A hot journal belongs to the current file; taking the lock has rolled it back. Without
        // the lock nothing could roll it back, and renaming another file under it would pair that
        // file with a foreign journal.
        const QString journal = dbPath + QStringLiteral("-journal");
        if (!lock && QFileInfo::exists(journal) && QFileInfo(journal).size() > 0)
            throw BackupError(kRestoreFailed, QStringLiteral("数据库文件正被其它程序修改：") + journal);
    }
    if (!EnsureBackupFolder())
        throw BackupError(QStringLiteral("默认备份地址不存在，并且建立失败！"), BackupFolder());
    if (lock || !replacing) CleanLeftovers(dbFolder, warn);

    // The current data is kept before it is replaced: a restore is never the end of the only
    // copy. It is copied under a temporary name and takes the kept name only when whole.
    QString kept;
    if (replacing) {
        QTemporaryFile keep(BackupFolder() + QString::fromLatin1(kBackupTemp));
        if (!keep.open())
            throw BackupError(kRestoreFailed, keep.errorString() + QStringLiteral("：") + BackupFolder());
        ClaimTemporary(keep, kRestoreFailed);
        QFile::setPermissions(keep.fileName(), QFileInfo(dbPath).permissions());
        if (!CopyInto(current, keep.fileName(), why)) throw BackupError(kRestoreFailed, why);
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        kept = BackupFolder() + QStringLiteral("MainData-before-restore-") + stamp + QStringLiteral(".mdb");
        for (int n = 2; QFileInfo::exists(kept); ++n)
            kept = BackupFolder() + QStringLiteral("MainData-before-restore-%1-%2.mdb").arg(stamp).arg(n);
        if (!ReplaceFile(keep.fileName(), kept, why)) throw BackupError(kRestoreFailed, why);
        keep.setAutoRemove(false);
        QFile::setPermissions(incoming.fileName(), QFileInfo(dbPath).permissions());
    }
    if (!ReplaceFile(incoming.fileName(), dbPath, why)) throw BackupError(kRestoreFailed, why);
    incoming.setAutoRemove(false);
    if (lock) lock->release();

    UpgradeDatabase(
        c, warn ? warn : [](const QString&) {});
    c.close();
    return kept;
}

} // namespace zeph
