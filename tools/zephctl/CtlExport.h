#pragma once
#include <QStringList>

namespace zeph {

// zephctl export DIR QUERY FILE; args as given after the program name. Returns the exit status;
// errors go to stderr with the texts the windows show.
int RunExport(const QStringList& args);

} // namespace zeph
