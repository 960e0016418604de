#pragma once
#include <QStringList>

namespace zeph {

// zephctl backup DIR [FILE] and zephctl restore DIR FILE; args as given after the program name.
// Returns the exit status.
int RunBackupRestore(const QStringList& args);

} // namespace zeph
