#pragma once
#include <QString>
#include <QStringList>

namespace zeph {
class CtlArgs;
// `zephctl move`: args are everything after DIR. Returns the exit status.
int RunMove(const QString& dir, const CtlArgs& args);
} // namespace zeph
