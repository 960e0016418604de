#pragma once
// Two (or more) zephctl processes racing on one file, for tests of what two workstations do at
// the same moment.
#include "data/Connection.h"
#include "support/Zephctl.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <memory>
#include <vector>

namespace zeph::test {

// Whether the process has the database file open: it is past its start-up and about to ask for
// the write lock.
inline bool hasFileOpen(qint64 pid, const QString& dbPath) {
    const QString target = QFileInfo(dbPath).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::NoDotAndDotDot | QDir::System | QDir::Files))
        if (fd.symLinkTarget() == target) return true;
    return false;
}

// Starts the commands while `holder` holds the file's write lock, waits until each has the file
// open, gives them a moment to queue for the lock, then lets them run together. Whatever the
// timing, the checks that follow must hold; the wait only makes the race likelier.
inline std::vector<CtlRun> zephctlTogether(Connection& holder, const QString& dbPath,
                                           const std::vector<QStringList>& commands) {
    std::vector<std::unique_ptr<QProcess>> procs;
    {
        Connection::Transaction hold(holder);
        for (const QStringList& args : commands) {
            procs.push_back(std::make_unique<QProcess>());
            procs.back()->start(QStringLiteral(ZEPHCTL_PATH), args);
            procs.back()->waitForStarted(10000);
        }
        QElapsedTimer t;
        t.start();
        for (auto& p : procs)
            while (p->state() == QProcess::Running && !hasFileOpen(p->processId(), dbPath) &&
                   t.elapsed() < 5000)
                QThread::msleep(10);
        QThread::msleep(300);
        hold.commit();
    }
    std::vector<CtlRun> out;
    for (auto& p : procs) {
        // A process that did not start or end normally never passes for a success.
        const bool ended = p->waitForFinished(60000) && p->exitStatus() == QProcess::NormalExit;
        out.push_back({ended ? p->exitCode() : -1, QString::fromUtf8(p->readAllStandardOutput()),
                       QString::fromUtf8(p->readAllStandardError())});
    }
    return out;
}

} // namespace zeph::test
