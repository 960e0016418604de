#pragma once
// Display formats of grid columns and footers, in the notation the windows are designed with:
// numbers "###,##0.00", "#", "0.00", "#,##0" (sections "pos;neg;zero"), dates "YYYY-MM-DD",
// "yyyy-mm-dd hh:nn:ss".
#include "data/Value.h"

#include <QString>

namespace zeph {

// Formats a fixed-point amount. "#" alone shows nothing for zero, as the designed grids expect.
QString FormatMoney(Money m, const QString& format);
QString FormatNumber(double v, const QString& format);
QString FormatDate(const QDateTime& dt, const QString& format);
// Whether the format is a date format (holds y, m or d letters) rather than a number format.
bool IsDateFormat(const QString& format);
// Formats any value: numbers by a number format, dates by a date format; text and null as is
// (null as empty text). An empty format gives the engine's own text.
QString FormatValue(const Value& v, const QString& format);

} // namespace zeph
