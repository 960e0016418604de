/*
 * Converts the QString message to UTF-8 once, so what() needs no conversion.
 */
#include "data/DbError.h"

namespace zeph {

DbError::DbError(Code code, const QString& message, const QString& engineMessage)
    : std::runtime_error(message.toStdString()), m_code(code), m_message(message), m_engine(engineMessage) {}

} // namespace zeph
