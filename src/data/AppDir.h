#pragma once
#include <QString>

namespace zeph {

// The program's folder, ending in '/': where MainData.mdb, DBOption.ini and PrintOption.ini live.
// Defaults to the running executable's folder; zephctl and tests point it elsewhere.
QString appDir();
void setAppDir(const QString& dir);

// AppDir + "MainData.mdb".
QString databasePath();

} // namespace zeph
