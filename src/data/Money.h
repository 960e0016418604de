#pragma once
// Money: a fixed-point amount in ten-thousandths (four decimals), as the ledger keeps it.
// Sums and products never pass through binary floating point.
#include <QString>
#include <cstdint>
#include <optional>

namespace zeph {

class Money {
public:
    static constexpr std::int64_t kScale = 10000;

    constexpr Money() = default;
    static constexpr Money fromUnits(std::int64_t units) {
        Money m;
        m.m_units = units;
        return m;
    }
    static constexpr Money fromInt(std::int64_t whole) { return fromUnits(whole * kScale); }
    // Rounds to the nearest ten-thousandth (half away from zero). Exact for |v| < 9e11.
    static Money fromDouble(double v);
    // Parses "1234.5", "-0.025", "1,234.50", " 12 ", "1e3"; more than four decimals are rounded
    // half away from zero. Empty or invalid text gives nullopt.
    static std::optional<Money> parse(const QString& text);

    constexpr std::int64_t units() const { return m_units; }
    double toDouble() const { return double(m_units) / double(kScale); }
    // Shortest decimal form: "12.5", "0.025", "-3", "0".
    QString toString() const;
    // Display with grouping and a fixed count of decimals ("###,##0.00" is group=true, decimals=2),
    // rounding half away from zero.
    QString format(int decimals = 2, bool group = true) const;

    constexpr bool isZero() const { return m_units == 0; }

    Money operator-() const { return fromUnits(-m_units); }
    Money& operator+=(Money o) { m_units += o.m_units; return *this; }
    Money& operator-=(Money o) { m_units -= o.m_units; return *this; }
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
