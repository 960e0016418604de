#pragma once
// The one error type of the engine layer. what() is the text shown to a user: a clear Chinese
// sentence where the failure is a known one, always carrying the engine's own message.
#include <QString>
#include <stdexcept>

namespace zeph {

class DbError : public std::runtime_error {
public:
    enum class Code {
        Generic,
        NotFound,      // file missing
        NotADatabase,  // not a database, or not one of ours
        Corrupt,       // damaged or truncated file
        WrongPassword, // DatabasePassword does not match
        Busy,          // locked by another process past the timeout
        ReadOnly,      // file or folder not writable
        Full,          // disk or size limit full
        Constraint,    // unique key or check refused the row
        TooLong,       // text longer than its column allows
        BadValue,      // a value that does not fit its column's type
        Syntax,        // statement or filter that cannot be parsed
        State,         // operation not allowed in the dataset's state
        Changed,       // the row was changed by another user since it was read
        Deleted,       // the row was deleted by another user since it was read
    };

    DbError(Code code, const QString& message, const QString& engineMessage = {});

    Code code() const { return m_code; }
    QString message() const { return m_message; }
    QString engineMessage() const { return m_engine; }

private:
    Code m_code;
    QString m_message;
    QString m_engine;
};

} // namespace zeph
