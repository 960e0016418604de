#pragma once
#include <QString>
#include <QStringList>

namespace zeph {
class CtlArgs;
// Runs `zephctl renew` on the folder with the arguments after it; returns the exit status.
int RunRenewCommand(const QString& dir, const CtlArgs& args);
} // namespace zeph
