#pragma once
// Output of the zephctl commands: one line of UTF-8 to stdout or stderr, flushed at once so that
// progress lines and messages interleave as they were written, also when the run is killed.
#include <QString>
#include <cstdio>

namespace zeph {

inline void writeLine(std::FILE* to, const QString& s) {
    const QByteArray b = (s + QLatin1Char('\n')).toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), to);
    std::fflush(to);
}

// A refused run: the message on stderr, exit status 1.
inline int refuse(const QString& s) {
    writeLine(stderr, s);
    return 1;
}

} // namespace zeph
