#pragma once
#include <QString>

namespace zeph {

// zephctl migrate DIR --to "host=... dbname=... user=...": copies DIR/MainData.mdb onto an empty
// database of a server. Returns the exit status.
int RunMigrateCommand(const QString& dir, const QString& to);

} // namespace zeph
