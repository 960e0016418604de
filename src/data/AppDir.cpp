/*
 * Decides which folder holds the program's data and builds the database path from it. A folder
 * given to setAppDir() sits in one process-wide string and wins; without it, each appDir() call
 * makes the choice afresh, looking at the disk in ChooseDataFolder(). withSlash() ends the result
 * in '/', so databasePath() can append a file name directly.
 */
#include "data/AppDir.h"

#include "data/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace zeph {

namespace {
QString& overrideDir() {
    static QString dir;
    return dir;
}

QString withSlash(QString d) {
    d = QDir::fromNativeSeparators(d.trimmed());
    if (!d.endsWith(QLatin1Char('/'))) d += QLatin1Char('/');
    return d;
}

QString clean(const QString& d) {
    return QDir::cleanPath(QDir(d).absolutePath());
}
} // namespace

QString appDir() {
    if (!overrideDir().isEmpty()) return overrideDir();
    return withSlash(DefaultDataFolder());
}

void setAppDir(const QString& dir) {
    // An empty dir drops the override. A relative one is resolved now, so a later change of the
    // current folder does not move the data.
    overrideDir() = dir.isEmpty() ? QString() : withSlash(QDir(dir).absolutePath());
}

QString databasePath() {
    return appDir() + QStringLiteral("MainData.mdb");
}

DataFolderChoice ChooseDataFolder(const QString& programDir, const QString& machineConfig,
                                  const QString& userFolder) {
    const QDir program(programDir);
    if (program.exists(QStringLiteral("MainData.mdb")) || program.exists(QStringLiteral("portable")))
        return {DataFolderChoice::Kind::Portable, clean(programDir)};
    if (!machineConfig.isEmpty() && QFileInfo(machineConfig).isFile()) {
        const QString set =
            IniFile::read(machineConfig, QStringLiteral("Data"), QStringLiteral("Folder")).trimmed();
        if (!set.isEmpty()) {
            const QDir base = QFileInfo(machineConfig).absoluteDir();
            // An absolute Folder is kept; "../data" set in /etc/zeph/zeph.conf gives /etc/data.
            return {DataFolderChoice::Kind::Machine, QDir::cleanPath(base.absoluteFilePath(set))};
        }
    }
    return {DataFolderChoice::Kind::User, clean(userFolder)};
}

QString MachineConfigPath() {
    return QStringLiteral("/etc/zeph/zeph.conf");
}

QString UserDataFolder() {
    // The data location without the application's name: zephctl finds what zeph keeps.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/zeph");
}

DataFolderChoice ProgramDataFolder() {
    // applicationDirPath() needs an application object; without one the current folder stands in.
    const QString program =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return ChooseDataFolder(program, MachineConfigPath(), UserDataFolder());
}

QString DefaultDataFolder() {
    return ProgramDataFolder().folder;
}

} // namespace zeph
