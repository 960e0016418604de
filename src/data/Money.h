#pragma once
// Money: a fixed-point amount in ten-thousandths (four decimals), as the ledger keeps it.
// Sums and products never pass through binary floating point.
#include <QString>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace zeph {

// An amount that a Money cannot hold (beyond its range, or no number at all).
class MoneyRangeError : public std::range_error {
public:
    MoneyRangeError() : std::range_error("金额超出范围") {}
};

class Money {
public:
    static constexpr std::int64_t kScale = 10000;
    // The range of an amount: ±922,337,203,685,477.5807, the 64-bit count of ten-thousandths
    // without its lowest value, which has no negation.
    static constexpr std::int64_t kMaxUnits = std::numeric_limits<std::int64_t>::max();

    constexpr Money() = default;
    static constexpr Money fromUnits(std::int64_t units) {
        Money m;
        m.m_units = units;
        return m;
    }
    // Whole amounts; nullopt (or MoneyRangeError) beyond the range.
    static constexpr std::optional<Money> checkedFromInt(std::int64_t whole) {
        if (whole > kMaxUnits / kScale || whole < -(kMaxUnits / kScale)) return std::nullopt;
        return fromUnits(whole * kScale);
    }
    static constexpr Money fromInt(std::int64_t whole) {
        const std::optional<Money> m = checkedFromInt(whole);
        if (!m) throw MoneyRangeError();
        return *m;
    }
    // Rounds to the nearest ten-thousandth (half away from zero). Exact for |v| < 9e11. nullopt
    // (or MoneyRangeError) for NaN, an infinity, or an amount beyond the range.
    static std::optional<Money> checkedFromDouble(double v);
    static Money fromDouble(double v);
    // Parses "1234.5", "-0.025", "1,234.50", " 12 ", "1e3"; more than four decimals are rounded
    // half away from zero. Empty or invalid text gives nullopt.
    static std::optional<Money> parse(const QString& text);
    // The plain form a database gives back ("-12.5", "75", at most four decimals), read without
    // a copy; nullopt for anything else, which parse() then reads.
    static std::optional<Money> parsePlain(std::string_view text);

    constexpr std::int64_t units() const { return m_units; }
    double toDouble() const { return double(m_units) / double(kScale); }
    // Shortest decimal form: "12.5", "0.025", "-3", "0".
    QString toString() const;
    // Display with grouping and a fixed count of decimals ("###,##0.00" is group=true, decimals=2),
    // rounding half away from zero.
    QString format(int decimals = 2, bool group = true) const;

    constexpr bool isZero() const { return m_units == 0; }

    Money operator-() const { return fromUnits(-m_units); }
    Money& operator+=(Money o) {
        m_units += o.m_units;
        return *this;
    }
    Money& operator-=(Money o) {
        m_units -= o.m_units;
        return *this;
    }
    friend Money operator+(Money a, Money b) { return fromUnits(a.m_units + b.m_units); }
    friend Money operator-(Money a, Money b) { return fromUnits(a.m_units - b.m_units); }
    // Multiplies by a whole count (price x days).
    friend Money operator*(Money a, std::int64_t n) { return fromUnits(a.m_units * n); }
    friend Money operator*(std::int64_t n, Money a) { return fromUnits(a.m_units * n); }
    // Divides by a whole count, rounding half away from zero at the fourth decimal.
    Money dividedBy(std::int64_t n) const;
    friend constexpr auto operator<=>(Money, Money) = default;

private:
    std::int64_t m_units = 0;
};

} // namespace zeph
