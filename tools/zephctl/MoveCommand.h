#pragma once
#include <QString>
#include <QStringList>

namespace zeph {
// `zephctl move`: args are everything after DIR. Returns the exit status.
int RunMove(const QString& dir, const QStringList& args);
} // namespace zeph
