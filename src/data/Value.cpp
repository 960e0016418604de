/*
 * Reads, writes and converts cell values held in a variant of null, integer, money, float, text
 * and date. Every conversion branches on the kind held; text is parsed on demand, and text that is
 * no number raises DbError, while text that is no date gives an invalid date or a null value.
 * Dates have a fast path for the exact ten-character form and a general path for looser ones, and
 * both fill a date and time pair without using a time zone. On top of these, coerced() checks a
 * value against a column type and rewords conversion errors so that they name the column.
 */
#include "data/Value.h"

#include "data/DbError.h"

#include <algorithm>
#include <cmath>

namespace zeph {

bool isNumericType(FieldType t) {
    return t == FieldType::Short || t == FieldType::Long || t == FieldType::Counter ||
           t == FieldType::Money || t == FieldType::Float;
}

bool isIntegerType(FieldType t) {
    return t == FieldType::Short || t == FieldType::Long || t == FieldType::Counter;
}

namespace {
QString numberText(double d) {
    // The bound keeps the cast within 64 bits. Infinity and NaN fail the comparison and go on to
    // the general form below.
    if (std::fabs(d) < 1e15 && d == std::floor(d)) return QString::number(std::int64_t(d));
    // Fifteen digits hide binary rounding: 0.1 + 0.2 gives "0.3", not "0.30000000000000004".
    return QString::number(d, 'g', 15);
}

// A money column holds up to 10^11 with four decimals: the file keeps such amounts exactly.
constexpr std::int64_t kMoneyLimit = 1000000000000000LL;

// Being noreturn, this and notNumber() can end a switch case without a return and without falling
// into the next case.
[[noreturn]] void outOfMoneyRange(const QString& t) {
    throw DbError(DbError::Code::BadValue, QStringLiteral("金额超出范围（%1）").arg(t));
}

[[noreturn]] void notNumber(const QString& t) {
    throw DbError(DbError::Code::BadValue, QStringLiteral("“%1”不是有效的数值").arg(t));
}
} // namespace

namespace {

// writeDate() has exactly four places for the year, so 10000 would lose its first digit there;
// callers test this first.
bool plainYear(const QDate& d) {
    return d.isValid() && d.year() >= 0 && d.year() <= 9999;
}

// "yyyy-mm-dd", with " hh:mm:ss" when the time is not midnight, for a date of plainYear(); returns
// the length. Written by hand: this runs for every date of every row written, and asprintf is slow.
template <class Char> int writeDate(const QDate& d, const QTime& t, Char* buf) {
    // Any time other than exact midnight is written, but only to whole seconds: half a second past
    // midnight gives " 00:00:00".
    const bool withTime = t.isValid() && t != QTime(0, 0);
    const auto put = [&](int at, int value, int digits) {
        // Fills from the right, so short values get leading zeros: put(5, 7, 2) writes '7' at 6,
        // then '0' at 5.
        for (int k = digits - 1; k >= 0; --k, value /= 10)
            buf[at + k] = Char('0' + value % 10);
    };
    put(0, d.year(), 4);
    buf[4] = Char('-');
    put(5, d.month(), 2);
    buf[7] = Char('-');
    put(8, d.day(), 2);
    if (!withTime) return 10;
    buf[10] = Char(' ');
    put(11, t.hour(), 2);
    buf[13] = Char(':');
    put(14, t.minute(), 2);
    buf[16] = Char(':');
    put(17, t.second(), 2);
    return 19;
}

} // namespace

QString Value::formatDate(const QDate& d, const QTime& t) {
    if (!plainYear(d)) return d.isValid() ? d.toString(Qt::ISODate) : QString();
    // Nineteen is the longest result of writeDate(). No terminator is written, so the length must
    // be passed along.
    char16_t buf[19];
    return QString::fromUtf16(buf, writeDate(d, t, buf));
}

// The output is not null-terminated either; the caller must use the returned length.
int Value::formatDate(char* out) const {
    if (kind() != Kind::Date) return 0;
    const Stamp& st = std::get<Stamp>(m_v);
    if (plainYear(st.date)) return writeDate(st.date, st.time, out);
    // The cut keeps the copy within the room the caller promised.
    const QByteArray text = formatDate(st.date, st.time).toLatin1().left(kMaxDateChars);
    std::copy(text.cbegin(), text.cend(), out);
    return int(text.size());
}

QString Value::formatDate(const QDateTime& dt) {
    if (!dt.isValid()) return {};
    return formatDate(dt.date(), dt.time());
}

template <class Char> bool Value::parsePlainDate(const Char* p, qsizetype n, Stamp& out) {
    // The length is tested first, so that positions 4 and 7 are read only when they exist.
    if (n != 10 || p[4] != '-' || p[7] != '-') return false;
    int field[3] = {0, 0, 0};
    const int start[3] = {0, 5, 8}, end[3] = {4, 7, 10};
    for (int f = 0; f < 3; ++f)
        for (int i = start[f]; i < end[f]; ++i) {
            if (p[i] < '0' || p[i] > '9') return false;
            field[f] = field[f] * 10 + int(p[i] - '0');
        }
    // QDate checks the calendar: "2023-02-30" has the right shape but is refused here.
    const QDate date(field[0], field[1], field[2]);
    if (!date.isValid()) return false;
    // The output is set only on success, so a caller may try another reading after a failure.
    out = Stamp{date, QTime(0, 0)};
    return true;
}

bool Value::parseStamp(const QString& text, Stamp& out) {
    // The form dates are stored in, without the general reading's pieces of text.
    if (parsePlainDate(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), out)) return true;
    const QString t = text.trimmed();
    // Accept 2012-5-7 as well as 2012-05-07; the time part is optional.
    const QStringList parts = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > 2) return false;
    const QStringList ymd = parts[0].split(QLatin1Char('-'));
    if (ymd.size() != 3) return false;
    bool ok1, ok2, ok3;
    const int y = ymd[0].toInt(&ok1), m = ymd[1].toInt(&ok2), d = ymd[2].toInt(&ok3);
    // The year needs four characters, so "12-5-7" is refused rather than taken for the year 12.
    // Month and day may have one digit.
    if (!ok1 || !ok2 || !ok3 || ymd[0].size() != 4) return false;
    const QDate date(y, m, d);
    if (!date.isValid()) return false;
    QTime time(0, 0);
    if (parts.size() == 2) {
        // Seconds are optional: "2012-5-7 9:05" becomes 2012-05-07 09:05:00.
        time = QTime::fromString(parts[1], QStringLiteral("H:mm:ss"));
        if (!time.isValid()) time = QTime::fromString(parts[1], QStringLiteral("H:mm"));
        if (!time.isValid()) return false;
    }
    out = Stamp{date, time};
    return true;
}

Value Value::dateFromText(const QString& text) {
    Value v;
    Stamp st;
    if (parseStamp(text, st)) v.m_v = st;
    return v;
}

Value Value::dateFromUtf8(std::string_view text) {
    Value v;
    Stamp st;
    // Only a text that fails the ten-byte form, such as one with a time, pays for the conversion
    // to QString.
    if (parsePlainDate(text.data(), qsizetype(text.size()), st))
        v.m_v = st;
    else if (parseStamp(QString::fromUtf8(text.data(), qsizetype(text.size())), st))
        v.m_v = st;
    return v;
}

QDateTime Value::parseDate(const QString& text) {
    Stamp st;
    if (!parseStamp(text, st)) return {};
    return QDateTime(st.date, st.time);
}

QString Value::toString() const {
    switch (kind()) {
    // Null and an empty text give the same result; use isNull() to tell them apart.
    case Kind::Null:
        return {};
    case Kind::Int:
        return QString::number(std::get<std::int64_t>(m_v));
    case Kind::Money:
        return std::get<zeph::Money>(m_v).toString();
    case Kind::Float:
        return numberText(std::get<double>(m_v));
    case Kind::Text:
        return std::get<QString>(m_v);
    case Kind::Date: {
        const Stamp& st = std::get<Stamp>(m_v);
        return formatDate(st.date, st.time);
    }
    }
    return {};
}

std::int64_t Value::toInt() const {
    switch (kind()) {
    case Kind::Null:
        return 0;
    case Kind::Int:
        return std::get<std::int64_t>(m_v);
    case Kind::Money:
        // Decimals are cut off towards zero, whereas floats and text are rounded: money 2.75 gives
        // 2, float 2.75 gives 3.
        return std::get<zeph::Money>(m_v).units() / zeph::Money::kScale;
    case Kind::Float:
        return std::int64_t(std::llround(std::get<double>(m_v)));
    case Kind::Text: {
        const QString t = std::get<QString>(m_v).trimmed();
        if (t.isEmpty()) return 0;
        bool ok = false;
        // Whole numbers are read as integers first because a double cannot hold them all:
        // 9007199254740993 would lose its last digit.
        const qlonglong v = t.toLongLong(&ok);
        if (ok) return v;
        const double d = t.toDouble(&ok);
        // Text with decimals is rounded, "2.6" to 3. The limit stays below the 64-bit maximum of
        // about 9.22e18, and infinity and NaN are refused.
        if (ok && std::isfinite(d) && std::fabs(d) < 9e18) return std::int64_t(std::llround(d));
        notNumber(t);
    }
    case Kind::Date:
        return 0;
    }
    return 0;
}

double Value::toDouble() const {
    switch (kind()) {
    case Kind::Null:
        return 0;
    case Kind::Int:
        return double(std::get<std::int64_t>(m_v));
    case Kind::Money:
        return std::get<zeph::Money>(m_v).toDouble();
    case Kind::Float:
        return std::get<double>(m_v);
    case Kind::Text: {
        const QString t = std::get<QString>(m_v).trimmed();
        if (t.isEmpty()) return 0;
        bool ok = false;
        // Commas are dropped from a copy, so "1,234.5" reads as 1234.5 and an error still quotes
        // the text as typed. toInt() does not drop them.
        const double d = QString(t).remove(QLatin1Char(',')).toDouble(&ok);
        if (!ok) notNumber(t);
        return d;
    }
    case Kind::Date:
        return 0;
    }
    return 0;
}

zeph::Money Value::toMoney() const {
    switch (kind()) {
    case Kind::Null:
        return {};
    case Kind::Int:
        // An empty result means the amount does not fit, which is reported as out of range rather
        // than as a bad number.
        if (const auto m = zeph::Money::checkedFromInt(std::get<std::int64_t>(m_v))) return *m;
        outOfMoneyRange(toString());
    case Kind::Money:
        return std::get<zeph::Money>(m_v);
    case Kind::Float:
        if (const auto m = zeph::Money::checkedFromDouble(std::get<double>(m_v))) return *m;
        outOfMoneyRange(toString());
    case Kind::Text: {
        if (isBlankText()) return {};
        const QString& t = std::get<QString>(m_v);
        if (auto m = zeph::Money::parse(t)) return *m;
        notNumber(t);
    }
    case Kind::Date:
        return {};
    }
    return {};
}

QDate Value::toDate() const {
    if (kind() == Kind::Date) return std::get<Stamp>(m_v).date;
    Stamp st;
    if (kind() == Kind::Text && parseStamp(std::get<QString>(m_v), st)) return st.date;
    return {};
}

QTime Value::toTime() const {
    if (kind() == Kind::Date) return std::get<Stamp>(m_v).time;
    Stamp st;
    if (kind() == Kind::Text && parseStamp(std::get<QString>(m_v), st)) return st.time;
    return {};
}

QDateTime Value::toDateTime() const {
    switch (kind()) {
    case Kind::Date: {
        const Stamp& st = std::get<Stamp>(m_v);
        // This QDateTime is in local time, so a time of day skipped by a daylight saving change
        // may not survive; toDate() and toTime() read the stored parts directly.
        return QDateTime(st.date, st.time);
    }
    case Kind::Text:
        return parseDate(std::get<QString>(m_v));
    default:
        return {};
    }
}

bool Value::isBlankText() const {
    // Null is not blank text, so callers test for it separately.
    if (kind() != Kind::Text) return false;
    for (QChar ch : std::get<QString>(m_v))
        if (!ch.isSpace()) return false;
    return true;
}

Value Value::coerced(FieldType type, const QString& column) const {
    // Null passes for every column type; whether a column allows it is not checked here.
    if (isNull()) return {};
    switch (type) {
    case FieldType::Unknown:
        return *this;
    case FieldType::Text:
        // Text columns keep blank text as it is, while the number and date columns below turn it
        // into null.
        return Value(toString());
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::Counter: {
        // Must come before toInt(), which reads blank text as 0 and would store a zero where
        // nothing was entered.
        if (isBlankText()) return {};
        std::int64_t v;
        try {
            v = toInt();
        } catch (const DbError&) {
            // Replaces the message of notNumber(), which cannot know the column.
            throw DbError(DbError::Code::BadValue,
                          QStringLiteral("“%1”不是字段“%2”的有效整数").arg(toString(), column));
        }
        // The range follows the declared type: 40000 fits a Long column but is refused for a Short
        // one.
        const std::int64_t lo = type == FieldType::Short ? -32768 : -2147483648LL;
        const std::int64_t hi = type == FieldType::Short ? 32767 : 2147483647LL;
        if (v < lo || v > hi)
            throw DbError(
                DbError::Code::BadValue,
                QStringLiteral("字段“%1”的数值 %2 超出范围（%3 至 %4）").arg(column).arg(v).arg(lo).arg(hi));
        return Value(v);
    }
    case FieldType::Money: {
        if (isBlankText()) return {};
        zeph::Money m;
        try {
            m = toMoney();
        } catch (const DbError&) {
            // Integers and floats can fail in toMoney() only by their size, so they get the range
            // message; text gets the one for an invalid amount.
            if (kind() == Kind::Int || kind() == Kind::Float)
                throw DbError(DbError::Code::BadValue, QStringLiteral("字段“%1”的金额超出范围").arg(column));
            throw DbError(DbError::Code::BadValue,
                          QStringLiteral("“%1”不是字段“%2”的有效金额").arg(toString(), column));
        }
        // Applies to values that were money already too, since toMoney() returns those unchecked.
        // With four decimals, 100000000000.0000 is still accepted and 100000000000.0001 is not.
        if (m.units() > kMoneyLimit || m.units() < -kMoneyLimit)
            throw DbError(DbError::Code::BadValue, QStringLiteral("字段“%1”的金额超出范围").arg(column));
        return Value(m);
    }
    case FieldType::Float: {
        if (isBlankText()) return {};
        try {
            return Value(toDouble());
        } catch (const DbError&) {
            throw DbError(DbError::Code::BadValue,
                          QStringLiteral("“%1”不是字段“%2”的有效数值").arg(toString(), column));
        }
    }
    case FieldType::Date: {
        // The time of day is kept, not cut to the date.
        if (kind() == Kind::Date) return *this;
        if (kind() == Kind::Text) {
            if (isBlankText()) return {};
            Stamp st;
            if (!parseStamp(std::get<QString>(m_v), st))
                throw DbError(DbError::Code::BadValue,
                              QStringLiteral("“%1”不是字段“%2”的有效日期").arg(toString(), column));
            Value v;
            // Set directly, not through the QDateTime constructor, so that no time zone is
            // involved.
            v.m_v = st;
            return v;
        }
        // Numbers are refused; they are not read as a count of days.
        throw DbError(DbError::Code::BadValue,
                      QStringLiteral("“%1”不是字段“%2”的有效日期").arg(toString(), column));
    }
    }
    return *this;
}

} // namespace zeph
