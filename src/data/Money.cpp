/*
 * Converts money amounts between text, doubles and a 64-bit count of units with four decimals, and
 * divides them. Typed text passes through asciiForm() and is then read digit by digit in parse();
 * only exponent forms take the way through a double and fromDouble(). parsePlain() is the strict
 * reader, which refuses what parse() would round or tidy up. Going out, toString() gives the
 * shortest exact text, while format() rounds to a chosen number of decimals with divRound(), which
 * dividedBy() uses too.
 */
#include "data/Money.h"

#include <cmath>
#include <cstdlib>

namespace zeph {

namespace {
// Rounds units/divisor half away from zero.
std::int64_t divRound(std::int64_t v, std::int64_t divisor) {
    const std::int64_t q = v / divisor;
    const std::int64_t r = v % divisor;
    // Integer division cuts towards zero, so the quotient moves one step outwards when the
    // remainder is at least half the divisor: 25 / 10 goes from 2 to 3, -25 / 10 from -2 to -3.
    // The step takes its sign from the operands because q may be 0.
    if (std::llabs(r) * 2 >= std::llabs(divisor)) return q + (((v < 0) != (divisor < 0)) ? -1 : 1);
    return q;
}

// QChar::isDigit() would also accept digits of other scripts, for which subtracting '0' does not
// give the digit's value.
bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// A Chinese input method in full-width mode types "１２３．５": those are read as their ASCII
// forms. Any other character outside ASCII (another script's digits among them) makes the text
// no amount; nullopt then.
std::optional<QString> asciiForm(const QString& text) {
    QString t;
    t.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0xFF10 && u <= 0xFF19)
            t += QChar(char16_t(u'0' + (u - 0xFF10)));
        else if (u == 0xFF0E)
            t += QLatin1Char('.');
        else if (u == 0xFF0C)
            t += QLatin1Char(',');
        else if (u == 0xFF0D)
            t += QLatin1Char('-');
        else if (u == 0xFF0B)
            t += QLatin1Char('+');
        else if (u == 0x3000)
            t += QLatin1Char(' ');
        else if (u < 0x80)
            t += c;
        else
            return std::nullopt;
    }
    return t;
}
} // namespace

std::optional<Money> Money::checkedFromDouble(double v) {
    // 2^63 is exactly representable; every double below it converts without overflow.
    const double scaled = std::round(v * double(kScale));
    // Converting a double outside the 64-bit range is undefined, so the check comes before the
    // cast. NaN and infinity fail isfinite(), and -2^63 is refused as well, so each result can be
    // negated.
    if (!std::isfinite(scaled) || scaled >= 9223372036854775808.0 || scaled <= -9223372036854775808.0)
        return std::nullopt;
    return fromUnits(std::int64_t(scaled));
}

Money Money::fromDouble(double v) {
    const std::optional<Money> m = checkedFromDouble(v);
    if (!m) throw MoneyRangeError();
    return *m;
}

// Takes an optional '-', at least one digit, and optionally a point with one to four digits. A
// '+', spaces, ".5", "5." or a fifth decimal give nullopt.
std::optional<Money> Money::parsePlain(std::string_view t) {
    size_t i = 0;
    const bool neg = !t.empty() && t[0] == '-';
    if (neg) i = 1;
    std::int64_t whole = 0;
    const size_t wholeStart = i;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        // Tested before the multiplication, this keeps whole at or below 900000000000009, so that
        // whole * kScale + frac still fits in 64 bits.
        if (whole > 900000000000000LL / 10) return std::nullopt;
        whole = whole * 10 + (t[i] - '0');
    }
    if (i == wholeStart) return std::nullopt;
    std::int64_t frac = 0;
    int fracDigits = 0;
    if (i < t.size() && t[i] == '.') {
        for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
            if (++fracDigits > 4) return std::nullopt;
            frac = frac * 10 + (t[i] - '0');
        }
        if (fracDigits == 0) return std::nullopt;
    }
    if (i != t.size()) return std::nullopt;
    // Brings the decimals to units: "1.5" has frac 5, which becomes 5000, and the result is 15000
    // units.
    for (int d = fracDigits; d < 4; ++d)
        frac *= 10;
    const std::int64_t units = whole * kScale + frac;
    return fromUnits(neg ? -units : units);
}

std::optional<Money> Money::parse(const QString& text) {
    const std::optional<QString> ascii = asciiForm(text);
    if (!ascii) return std::nullopt;
    QString t = ascii->trimmed();
    // Grouping commas are dropped wherever they stand, so "1,234.5" reads as 1234.5.
    t.remove(QLatin1Char(','));
    const QString plainText = t;
    if (t.isEmpty()) return std::nullopt;
    bool neg = false;
    int i = 0;
    if (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+')) {
        neg = t[0] == QLatin1Char('-');
        i = 1;
    }
    // Plain decimal numbers are read digit by digit, so no binary rounding creeps in.
    std::int64_t whole = 0;
    std::int64_t frac = 0;
    int fracDigits = 0;
    bool roundUp = false;
    bool any = false;
    bool plain = true;
    for (; i < t.size() && isAsciiDigit(t[i]); ++i) {
        any = true;
        if (whole > 900000000000000LL / 10) return std::nullopt; // beyond what the column can hold
        whole = whole * 10 + (t[i].unicode() - '0');
    }
    if (i < t.size() && t[i] == QLatin1Char('.')) {
        ++i;
        for (; i < t.size() && isAsciiDigit(t[i]); ++i) {
            any = true;
            const int d = t[i].unicode() - '0';
            if (fracDigits < 4) {
                frac = frac * 10 + d;
                ++fracDigits;
            } else if (fracDigits == 4) {
                // The fifth decimal alone decides the rounding; fracDigits then becomes 5 and
                // later digits are passed over. "1.23455" gives 12345 units plus 1, and since the
                // sign is applied last, "-1.23455" gives -12346.
                roundUp = d >= 5;
                ++fracDigits;
            }
        }
    }
    if (i != t.size()) plain = false;
    if (plain) {
        // Refuses a lone sign or point, while ".5" and "5." pass.
        if (!any) return std::nullopt;
        while (fracDigits < 4) {
            frac *= 10;
            ++fracDigits;
        }
        std::int64_t units = whole * kScale + frac + (roundUp ? 1 : 0);
        return fromUnits(neg ? -units : units);
    }
    // Exponent forms ("1e3") go through the double parser.
    bool ok = false;
    const double d = plainText.toDouble(&ok);
    // The limit keeps the scaled value near 9.0e18 at most, inside the 64-bit range, so
    // fromDouble() does not throw here.
    if (!ok || !std::isfinite(d) || std::fabs(d) > 9.0e14) return std::nullopt;
    return fromDouble(d);
}

QString Money::toString() const {
    const bool neg = m_units < 0;
    // Adding 1 before negating keeps the lowest 64-bit value from overflowing.
    const std::uint64_t a = neg ? std::uint64_t(-(m_units + 1)) + 1 : std::uint64_t(m_units);
    QString s = QString::number(a / kScale);
    std::uint64_t frac = a % kScale;
    if (frac) {
        // The zeros in front must be restored before those at the end are cut: 120500 units leave
        // 500, which becomes "0500", then "05", giving "12.05".
        QString f = QString::number(frac).rightJustified(4, QLatin1Char('0'));
        while (f.endsWith(QLatin1Char('0')))
            f.chop(1);
        s += QLatin1Char('.') + f;
    }
    return neg ? QLatin1Char('-') + s : s;
}

QString Money::format(int decimals, bool group) const {
    decimals = std::clamp(decimals, 0, 4);
    std::int64_t div = 1;
    for (int k = decimals; k < 4; ++k)
        div *= 10;
    // With two decimals div is 100, so 123456 units round to 1235 and print as "12.35".
    const std::int64_t rounded = divRound(m_units, div); // in 10^-decimals
    // The sign comes from the rounded value, so -0.001 at two decimals prints "0.00" without a
    // minus.
    const bool neg = rounded < 0;
    // The magnitude in unsigned arithmetic: the lowest 64-bit value has no negation.
    const std::uint64_t a = neg ? 0 - std::uint64_t(rounded) : std::uint64_t(rounded);
    std::uint64_t pow = 1;
    for (int k = 0; k < decimals; ++k)
        pow *= 10;
    QString whole = QString::number(a / pow);
    if (group) {
        // Working from the right keeps the remaining positions valid, and stopping at 0 avoids a
        // leading comma.
        for (int pos = whole.size() - 3; pos > 0; pos -= 3)
            whole.insert(pos, QLatin1Char(','));
    }
    QString s = whole;
    if (decimals > 0)
        s += QLatin1Char('.') + QString::number(a % pow).rightJustified(decimals, QLatin1Char('0'));
    return neg ? QLatin1Char('-') + s : s;
}

Money Money::dividedBy(std::int64_t n) const {
    // Dividing by zero yields a zero amount instead of an error. Otherwise the quotient is
    // rounded, so shares need not add up again: 10 / 3 gives 3.3333, and three of those make
    // 9.9999.
    if (n == 0) return Money();
    return fromUnits(divRound(m_units, n));
}

} // namespace zeph
