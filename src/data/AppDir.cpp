#include "data/AppDir.h"

#include <QCoreApplication>
#include <QDir>

namespace zeph {

namespace {
QString& overrideDir() {
    static QString dir;
    return dir;
}

QString withSlash(QString d) {
    d = QDir::fromNativeSeparators(d.trimmed());
    if (!d.endsWith(QLatin1Char('/')))
        d += QLatin1Char('/');
    return d;
}
} // namespace

QString appDir() {
    if (!overrideDir().isEmpty())
        return overrideDir();
    if (QCoreApplication::instance())
        return withSlash(QCoreApplication::applicationDirPath());
    return withSlash(QDir::currentPath());
}

void setAppDir(const QString& dir) { overrideDir() = dir.isEmpty() ? QString() : withSlash(QDir(dir).absolutePath()); }

QString databasePath() { return appDir() + QStringLiteral("MainData.mdb"); }

} // namespace zeph
