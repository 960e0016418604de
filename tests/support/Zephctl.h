#pragma once
// Runs the zephctl the build made, for tests of its commands (ZEPHCTL_PATH is compiled into every
// test program).
#include <QProcess>
#include <QString>
#include <QStringList>

namespace zeph::test {

struct CtlRun {
    int code = -1;
    QString out;
    QString err;
};

inline CtlRun zephctl(const QStringList& args, int timeoutMs = 120000) {
    QProcess p;
    p.start(QStringLiteral(ZEPHCTL_PATH), args);
    p.waitForFinished(timeoutMs);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace zeph::test
