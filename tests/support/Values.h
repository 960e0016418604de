#pragma once
// Short forms for the dates and amounts that tables of test cases are written in.
#include "data/Money.h"
#include "data/Value.h"

#include <QDateTime>
#include <QString>

namespace zeph::test {

// "2012-04-30" or "2012-04-30 10:00:00" as the engine reads it; invalid for a text that is none.
inline QDateTime dt(const char* text) {
    return Value::parseDate(QString::fromUtf8(text));
}

// An amount that must parse ("12.5", "-0.025").
inline Money money(const char* text) {
    return *Money::parse(QString::fromUtf8(text));
}

} // namespace zeph::test
