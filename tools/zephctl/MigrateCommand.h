#pragma once
#include <QStringList>

namespace zeph {

// zephctl migrate DIR --to "host=... dbname=... user=...": copies DIR/MainData.mdb onto an empty
// database of a server. Returns the exit status.
int RunMigrateCommand(const QString& dir, const QStringList& args);

} // namespace zeph
