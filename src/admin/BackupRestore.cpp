#include "admin/BackupRestore.h"

#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/DatabaseFile.h"
#include "data/DbError.h"
#include "data/Startup.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <fcntl.h>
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

// Copies from to an existing, empty file to (the temporary file's), then syncs it.
bool CopyInto(const QString& from, const QString& to, QString& why) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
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
    if (c.databasePath().isEmpty() || !QFileInfo(c.databasePath()).isFile())
        throw BackupError(QStringLiteral("源数据读取不成功，备份失败！"));
    const QString target = QFileInfo(backupPath).absoluteFilePath();
    const QString folder = QFileInfo(target).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        if (QDir(folder) == QDir(BackupFolder()))
            throw BackupError(QStringLiteral("默认备份地址不存在，并且建立失败！"), folder);
        throw BackupError(kBackupFailed, QStringLiteral("无法建立文件夹：") + folder);
    }
    // Compaction is a courtesy: the backup goes on without it.
    try {
        if (WorthCompacting(c)) VacuumDatabase(c);
    } catch (const DbError& e) {
        if (warn) warn(CompactionFailedText());
    }
    // The copy is made under a temporary name in the backup's own folder (so the final rename
    // stays on one file system) and takes the backup's name only once it is known to be good.
    QTemporaryFile tmp(folder + QStringLiteral("/DDXXXXXX.tmp"));
    if (!tmp.open()) throw BackupError(kBackupFailed, tmp.errorString() + QStringLiteral("：") + folder);
    const QString tmpPath = tmp.fileName();
    tmp.close();
    // A temporary file is private to its owner; the backup is readable as the database is.
    QFile::setPermissions(tmpPath, QFileInfo(c.databasePath()).permissions());
    QString why;
    try {
        VacuumInto(c, tmpPath);
        Connection check;
        check.setConnectionString(Connection::makeConnectionString(tmpPath, DatabasePassword()));
        const QString result = CheckDatabaseIntegrity(check, false);
        check.close();
        if (result != QLatin1String("ok")) throw BackupError(kBackupFailed, result);
    } catch (const DbError& e) {
        throw BackupError(kBackupFailed, e.message());
    }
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
    const QString dbPath = c.databasePath().isEmpty() ? databasePath() : c.databasePath();
    const QString dbFolder = QFileInfo(dbPath).absolutePath();

    // The copy that will take the database's place is the one that is checked, so what passed
    // the check is exactly what gets installed.
    QTemporaryFile incoming(dbFolder + QStringLiteral("/MainData-restore-XXXXXX.tmp"));
    if (!incoming.open())
        throw BackupError(kRestoreFailed, incoming.errorString() + QStringLiteral("：") + dbFolder);
    incoming.close();
    QString why;
    if (!CopyInto(source, incoming.fileName(), why)) {
        if (!QFile(source).open(QIODevice::ReadOnly))
            throw BackupError(QStringLiteral("原备份数据读取不成功，恢复失败！"), why);
        throw BackupError(kRestoreFailed, why);
    }
    switch (CheckBackupFile(incoming.fileName())) {
    case 1:
        throw BackupError(QStringLiteral("选择的数据备份文件不合法，不能恢复！"));
    case 2:
        throw BackupError(QStringLiteral("选择的数据备份文件已经不完整或版本错误，不能恢复！"));
    default:
        break;
    }

    c.close();
    // A hot journal left by a crash belongs to the current file; the engine rolls it back on
    // open. Renaming another file under it would pair that file with a foreign journal.
    const QString journal = dbPath + QStringLiteral("-journal");
    if (QFileInfo::exists(journal)) {
        try {
            c.open();
        } catch (const DbError& e) {
            throw BackupError(kRestoreFailed, e.message());
        }
        c.close();
        if (QFileInfo::exists(journal) && QFileInfo(journal).size() > 0)
            throw BackupError(kRestoreFailed, QStringLiteral("数据库文件正被其它程序修改：") + journal);
    }

    // The current data is kept before it is replaced: a restore is never the end of the only copy.
    QString kept;
    if (QFileInfo::exists(dbPath)) {
        if (!EnsureBackupFolder())
            throw BackupError(QStringLiteral("默认备份地址不存在，并且建立失败！"), BackupFolder());
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        kept = BackupFolder() + QStringLiteral("MainData-before-restore-") + stamp + QStringLiteral(".mdb");
        for (int n = 2; QFileInfo::exists(kept); ++n)
            kept = BackupFolder() + QStringLiteral("MainData-before-restore-%1-%2.mdb").arg(stamp).arg(n);
        QFile keep(kept);
        if (!keep.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw BackupError(kRestoreFailed, keep.errorString() + QStringLiteral("：") + kept);
        keep.close();
        if (!CopyInto(dbPath, kept, why) || !SyncPath(BackupFolder(), why)) {
            QFile::remove(kept);
            throw BackupError(kRestoreFailed, why);
        }
    }
    if (!kept.isEmpty()) QFile::setPermissions(incoming.fileName(), QFileInfo(dbPath).permissions());
    if (!ReplaceFile(incoming.fileName(), dbPath, why)) throw BackupError(kRestoreFailed, why);
    incoming.setAutoRemove(false);

    UpgradeDatabase(
        c, warn ? warn : [](const QString&) {});
    c.close();
    return kept;
}

} // namespace zeph
