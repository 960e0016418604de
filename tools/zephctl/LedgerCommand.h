#pragma once
#include <QString>
#include <QStringList>

namespace zeph {
class CtlArgs;
// Runs `zephctl ledger` on the folder with the arguments after it; returns the exit status.
int RunLedgerCommand(const QString& dir, const CtlArgs& args);
} // namespace zeph
