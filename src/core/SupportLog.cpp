/*
 * Appends Qt's warnings and errors to a size-limited text file and reads it back for display.
 * InstallSupportLog fixes the path and hooks both Qt's message handler and the warning boxes; both
 * routes end in WriteSupportLog, which scrubs the text, rotates the files when needed and appends
 * one line. The path and the previous handler are shared state in function-local statics, set at
 * installation.
 */
#include "core/SupportLog.h"

#include "gridtools/Messages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cstdio>

namespace zeph {

namespace {

QString& logPath() {
    static QString path;
    return path;
}

QMutex& logMutex() {
    static QMutex m;
    return m;
}

QtMessageHandler& previousHandler() {
    static QtMessageHandler h = nullptr;
    return h;
}

const char* typeName(QtMsgType type) {
    switch (type) {
    case QtWarningMsg:
        return "警告";
    case QtCriticalMsg:
        return "错误";
    case QtFatalMsg:
        return "致命错误";
    default:
        return "信息";
    }
}

// Works from the oldest file down so nothing is overwritten too early: zeph.log.1 becomes .2, then
// zeph.log becomes .1. The target is removed first because QFile::rename does not replace an
// existing file.
void rotate(const QString& path) {
    for (int i = kSupportLogFiles - 1; i >= 1; --i) {
        const QString from = i == 1 ? path : path + QLatin1Char('.') + QString::number(i - 1);
        const QString to = path + QLatin1Char('.') + QString::number(i);
        QFile::remove(to);
        QFile::rename(from, to);
    }
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) WriteSupportLog(type, message);
    // Passes every type on, including the debug and info messages that are not logged.
    if (previousHandler()) previousHandler()(type, context, message);
}

} // namespace

QString SupportLogPath() {
    if (!logPath().isEmpty()) return logPath();
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored, so the log never depends on the working directory.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/zeph/zeph.log");
}

QString ScrubForLog(const QString& message) {
    static const QRegularExpression quoted(QStringLiteral("'[^']*'|\"[^\"]*\"|“[^”]*”|「[^」]*」|‘[^’]*’"));
    QString s = message;
    s.replace(quoted, QStringLiteral("…"));
    // Line breaks become spaces so that each message stays one line, which ReadSupportLog relies
    // on when it trims.
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return s;
}

void WriteSupportLog(QtMsgType type, const QString& message) {
    // Held through the size check, rotation and write, so two threads cannot rotate at once or mix
    // their lines.
    QMutexLocker lock(&logMutex());
    const QString path = SupportLogPath();
    const QByteArray line =
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(' ') +
         QString::fromUtf8(typeName(type)) + QLatin1Char(' ') + ScrubForLog(message) + QLatin1Char('\n'))
            .toUtf8();
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (QFileInfo(path).size() + line.size() > kSupportLogLimit) rotate(path);
    QFile f(path);
    // A log that cannot be written must not stop the program; Qt's own output still has the text.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    f.write(line);
}

void InstallSupportLog(const QString& path) {
    // Cleared first, or SupportLogPath would return an earlier installed path instead of the
    // default.
    logPath().clear();
    logPath() = path.isEmpty() ? SupportLogPath() : path;
    SetWarningLog([](const QString& text) { WriteSupportLog(QtWarningMsg, text); });
    QtMessageHandler before = qInstallMessageHandler(handler);
    // On a second installation the old handler is this one; storing it would make handler call
    // itself without end.
    if (before != handler) previousHandler() = before;
}

QString ReadSupportLog(qint64 limit) {
    const QString path = SupportLogPath();
    QByteArray all;
    for (const QString& name : {path + QStringLiteral(".1"), path}) {
        QFile f(name);
        if (f.open(QIODevice::ReadOnly)) all += f.readAll();
    }
    // The limit counts UTF-8 bytes, so the cut may fall inside a character; dropping the partial
    // first line also removes such a fragment.
    if (all.size() > limit) {
        all = all.right(limit);
        // Start at a whole line.
        if (const qsizetype nl = all.indexOf('\n'); nl >= 0) all = all.mid(nl + 1);
    }
    return QString::fromUtf8(all);
}

} // namespace zeph
