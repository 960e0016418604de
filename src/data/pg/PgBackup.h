#pragma once
// Backup and restore of a server's database through the server's own tools: pg_dump's custom
// format for the backup file, pg_restore into a new database beside the current one, which takes
// the current one's name only once it is whole and checked.
#include "data/pg/PgEngine.h"

#include <QString>
#include <functional>

namespace zeph {

// Whether a file begins as pg_dump's custom format does.
bool IsServerDump(const QString& path);

// Writes a dump of the database the settings name to `path` (an existing file, emptied first),
// one consistent moment of it. Throws DbError with pg_dump's own message.
void DumpServerDatabase(const ServerSettings& settings, const QString& path);

// 0 when the file is a dump pg_restore reads and it holds the program's tables (its meta table,
// 设备资料表, 单位资料表 and 用户权限表); 1 when it is no such dump; 2 when it lacks one of them.
int CheckServerDump(const QString& path);

// Restores a checked dump into a new database, made beside the current one with its encoding and
// collation, in one transaction; checks it; then, in one transaction, gives the current database
// a kept name ("<name>_before_restore_<yyyyMMddhhmmss>") and the new one the current name. Other
// workstations' sessions on the current database are ended just before (their open runs are
// undone; they connect to the restored data next). Until the names are swapped the current
// database is untouched; on any failure the new one is dropped again. Leftovers of killed
// restores are dropped first. Needs the CREATEDB right. Returns the kept database's name; throws
// DbError, its text saying what failed, warn() gets what could not be cleaned up.
QString RestoreServerDatabase(const ServerSettings& settings, const QString& dumpPath,
                              const std::function<void(const QString&)>& warn);

} // namespace zeph
