#pragma once
#include <QString>
#include <QStringList>

namespace zeph {
class CtlArgs;
// zephctl labels DIR (--category ID | CODE...) --layout 3x8|2x7|60x40 --out FILE.pdf [--start N]
// [--user NAME]; returns the exit status. Needs a QGuiApplication.
int RunLabelsCommand(const QString& dir, const CtlArgs& args);
} // namespace zeph
