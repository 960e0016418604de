#pragma once
#include <QString>
#include <QStringList>

namespace zeph {

class CtlArgs;

// zephctl reserve DIR --unit U --from D --to D (CODE... | --category ID --count N) [--note TEXT]
// [--user NAME]
int RunReserveCommand(const QString& dir, const CtlArgs& args);
// zephctl available DIR --category ID --from D --to D
int RunAvailableCommand(const QString& dir, const CtlArgs& args);

} // namespace zeph
