#pragma once
// The support log: the program's errors and warnings, for the technical support dialog and for
// whoever helps the user. Qt's warnings, critical messages and the errors that reached the
// last-resort handler are written, one line each with the time; passwords and row data never:
// every quoted part of a message (where values and names appear) is left out.
#include <QString>
#include <QtGlobal>

namespace zeph {

// The file written: the one installed, else ~/.local/state/zeph/zeph.log ($XDG_STATE_HOME/zeph/
// zeph.log when that is set).
QString SupportLogPath();

// Kept files: zeph.log, zeph.log.1, zeph.log.2; the current file is rotated when a line would
// take it past this size.
inline constexpr qint64 kSupportLogLimit = 1024 * 1024;
inline constexpr int kSupportLogFiles = 3;

// Installs the message handler writing to path (SupportLogPath() when empty). Debug and info
// messages still go only where Qt sends them.
void InstallSupportLog(const QString& path = {});

// Writes one line as the handler does (tests, and the last-resort handler).
void WriteSupportLog(QtMsgType type, const QString& message);

// A message with every quoted part ('…', "…", “…”, 「…」) replaced by "…".
QString ScrubForLog(const QString& message);

// The log as the support dialog shows it: the older file, then the current one, at most the last
// `limit` characters.
QString ReadSupportLog(qint64 limit = kSupportLogLimit);

} // namespace zeph
