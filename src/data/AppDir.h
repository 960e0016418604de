#pragma once
#include <QString>

namespace zeph {

// The data folder, ending in '/': where MainData.mdb, DBOption.ini and PrintOption.ini live.
// Defaults to DefaultDataFolder(); zephctl and tests point it elsewhere.
QString appDir();
void setAppDir(const QString& dir);

// AppDir + "MainData.mdb".
QString databasePath();

// Where the data of a program lives, decided in this order:
//  1. the program's own folder when it holds MainData.mdb or a file named "portable" (a copied
//     program folder, as the system was first delivered; also the build tree);
//  2. the folder set for the whole machine: [Data] Folder= in machineConfig (/etc/zeph/zeph.conf),
//     a relative path taken from the file's folder;
//  3. the user's own folder userFolder (~/.local/share/zeph).
struct DataFolderChoice {
    enum class Kind { Portable, Machine, User };
    Kind kind = Kind::User;
    QString folder; // absolute, without a trailing '/'
};
DataFolderChoice ChooseDataFolder(const QString& programDir, const QString& machineConfig,
                                  const QString& userFolder);

// The running program's choice: its executable's folder, /etc/zeph/zeph.conf and the user's data
// folder (QStandardPaths' data location + "/zeph", the same for zeph and zephctl).
DataFolderChoice ProgramDataFolder();
QString DefaultDataFolder();
QString MachineConfigPath();
QString UserDataFolder();

} // namespace zeph
