#pragma once
// One cell value as the engine hands it out: null, integer, money, float, text or date-time.
#include "data/Money.h"

#include <QDateTime>
#include <QString>
#include <string_view>
#include <variant>

namespace zeph {

// Column types as the tables declare them.
enum class FieldType {
    Unknown, // computed columns: the value's own kind decides
    Text,    // String(n) / Text(n)
    Short,   // SMALLINT
    Long,    // Long
    Counter, // COUNTER, assigned by the engine
    Money,   // money, four decimals
    Float,   // double
    Date,    // Date (date with optional time)
};

bool isNumericType(FieldType t);
bool isIntegerType(FieldType t);

class Value {
public:
    enum class Kind { Null, Int, Money, Float, Text, Date };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(int v) : m_v(std::int64_t(v)) {}
    Value(std::int64_t v) : m_v(v) {}
    Value(zeph::Money v) : m_v(v) {}
    Value(double v) : m_v(v) {}
    Value(const QString& v) : m_v(v) {}
    Value(const char* v) : m_v(QString::fromUtf8(v)) {}
    Value(const QDateTime& v) : m_v(Stamp{v.date(), v.time()}) {}
    Value(const QDate& v) : m_v(Stamp{v, QTime(0, 0)}) {}

    Kind kind() const { return Kind(m_v.index()); }
    bool isNull() const { return m_v.index() == 0; }

    // Conversions. Text converts by parsing; a text that is not a number throws DbError.
    // Null gives 0 / empty / an invalid date.
    QString toString() const;
    // The text of a text value, without a copy; only for kind() == Kind::Text.
    const QString& text() const { return std::get<QString>(m_v); }
    // A text value of nothing but white space (or none at all).
    bool isBlankText() const;
    std::int64_t toInt() const;
    double toDouble() const;
    zeph::Money toMoney() const;
    QDateTime toDateTime() const;
    // The calendar date and the time of day alone (no time zone involved); invalid for non-dates.
    QDate toDate() const;
    QTime toTime() const;

    // Converts to the value a column of the given type stores; throws DbError with a clear text
    // (naming the column) when the value does not fit the type.
    Value coerced(FieldType type, const QString& columnName) const;

    friend bool operator==(const Value& a, const Value& b) { return a.m_v == b.m_v; }

    // "yyyy-mm-dd", or "yyyy-mm-dd hh:mm:ss" when the time is not midnight.
    static QString formatDate(const QDateTime& dt);
    static QString formatDate(const QDate& d, const QTime& t);
    // Writes a date value as formatDate() does, in ASCII, into out (room for kMaxDateChars);
    // returns the length, 0 for a value that is not a date.
    static constexpr int kMaxDateChars = 32;
    int formatDate(char* out) const;
    // Parses "yyyy-mm-dd" with an optional " hh:mm:ss"; invalid on failure.
    static QDateTime parseDate(const QString& text);
    // The same as a date value; null when the text is not a date.
    static Value dateFromText(const QString& text);
    // The same for UTF-8 bytes as an engine hands them out: the form every stored date has
    // ("yyyy-mm-dd") is read without making a text first.
    static Value dateFromUtf8(std::string_view text);

private:
    // A calendar date with its time of day. Kept apart from QDateTime so that reading and writing
    // dates never consults the time zone: the system's dates are plain calendar dates.
    struct Stamp {
        QDate date;
        QTime time;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    static bool parseStamp(const QString& text, Stamp& out);
    // "yyyy-mm-dd" exactly, as parseStamp reads it; false for any other form.
    template <class Char> static bool parsePlainDate(const Char* p, qsizetype n, Stamp& out);

    std::variant<std::monostate, std::int64_t, zeph::Money, double, QString, Stamp> m_v;
};

} // namespace zeph
