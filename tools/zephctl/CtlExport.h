#pragma once
#include <QStringList>

namespace zeph {

class CtlArgs;

// zephctl export DIR QUERY FILE, in the data folder dir. Returns the exit status;
// errors go to stderr with the texts the windows show.
int RunExport(const QString& dir, const CtlArgs& args);

} // namespace zeph
