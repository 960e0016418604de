#pragma once
#include <QStringList>

namespace zeph {

class CtlArgs;

// zephctl backup DIR [FILE] and zephctl restore DIR FILE, in the data folder dir.
// Returns the exit status.
int RunBackupRestore(const QString& dir, const CtlArgs& args);

} // namespace zeph
