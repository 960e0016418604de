#pragma once
#include <QString>
#include <QStringList>

namespace zeph {
class CtlArgs;
// zephctl audit DIR --unit SHORTNAME [--save] [--user NAME] < codes: one code per line of stdin;
// the three lists on stdout; returns the exit status.
int RunAuditCommand(const QString& dir, const CtlArgs& args);
} // namespace zeph
