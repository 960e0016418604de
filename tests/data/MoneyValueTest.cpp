/*
 * Checks how amounts are read, computed and shown, and how loose values are turned into a column's
 * type. An amount is a whole count of ten-thousandths, so the tables compare units() as exact
 * integers and the text forms apart from them. The full reader and the plain one are run over the
 * same inputs to show that they agree. The last test turns text and numbers into column types,
 * where empty text becomes null and a value that does not fit throws DbError.
 */
#include "data/DbError.h"
#include "data/Money.h"
#include "data/Value.h"

#include <gtest/gtest.h>

using namespace zeph;

TEST(Money, ParseAndShortestForm) {
    struct Case {
        const char* in;
        // Ten-thousandths: 12.5 is 125000. A fifth decimal is rounded half away from zero, so
        // 0.00005 gives 1, -0.00005 gives -1 and 0.00004 gives 0.
        std::int64_t units;
        const char* shortest;
    } cases[] = {
        {"12.5", 125000, "12.5"},       {"0.025", 250, "0.025"},     {"-3", -30000, "-3"},
        {" 1,234.50 ", 12345000, "1234.5"}, {"0.00005", 1, "0.0001"},   {"-0.00005", -1, "-0.0001"},
        {"0.00004", 0, "0"},            {"100000000000.0001", 1000000000000001LL, "100000000000.0001"},
        {"1e3", 10000000, "1000"},      {"+7.1", 71000, "7.1"},
    };
    for (const auto& c : cases) {
        const auto m = Money::parse(QString::fromUtf8(c.in));
        // ASSERT rather than EXPECT, since the lines below dereference the optional.
        ASSERT_TRUE(m.has_value()) << c.in;
        EXPECT_EQ(m->units(), c.units) << c.in;
        EXPECT_EQ(m->toString().toStdString(), c.shortest) << c.in;
    }
    for (const char* bad : {"", " ", "abc", "1.2.3", "12a", "--1", "1e400"})
        EXPECT_FALSE(Money::parse(QString::fromUtf8(bad)).has_value()) << bad;
}

// The plain form a database gives back is read without a copy and agrees with the full reader;
// any other form is left to the full reader.
TEST(Money, PlainFormAgreesWithTheFullReader) {
    // 900000000000000.5 is 9000000000000005000 units, still under the 64-bit limit of about
    // 9.22e18.
    for (const char* in : {"0", "75", "-3", "12.5", "0.0001", "-0.025", "99999999999999.9999",
                           "900000000000000.5", "-0", "1234.5000"}) {
        const auto plain = Money::parsePlain(in);
        const auto full = Money::parse(QString::fromUtf8(in));
        ASSERT_TRUE(plain.has_value()) << in;
        ASSERT_TRUE(full.has_value()) << in;
        EXPECT_EQ(plain->units(), full->units()) << in;
    }
    // Refused here does not mean invalid: the full reader takes "1,234.5", "+7.1" and "1e3".
    // 9000000000000000 would need 9e19 units, more than 64 bits hold.
    for (const char* other : {"", "-", ".5", "5.", "1,234.5", " 12", "+7.1", "1e3", "0.00005", "１２",
                              "9000000000000000", "12a"})
        EXPECT_FALSE(Money::parsePlain(other).has_value()) << other;
}

// A Chinese input method in full-width mode types "１２３．５": read as the ASCII forms. Digits of
// other scripts are no amount (they were once read as unicode - '0').
TEST(Money, FullWidthFormsAreReadAndOtherDigitsRefused) {
    const struct {
        const char* in;
        std::int64_t units;
    } cases[] = {
        {"１２３", 1230000},          {"１２３．５", 1235000},   {"１，２３４．５６", 12345600},
        {"－８", -80000},             {"＋１", 10000},           {"\u3000１２\u3000", 120000},
        {"12３.5０", 1235000},
    };
    for (const auto& c : cases) {
        const auto m = Money::parse(QString::fromUtf8(c.in));
        ASSERT_TRUE(m.has_value()) << c.in;
        EXPECT_EQ(m->units(), c.units) << c.in;
    }
    // Mixed widths are fine, but "1.2．3" has two decimal points once the wide one is read as
    // ASCII.
    for (const char* bad : {"\u0663", "1\u0663", "\u0967\u0968", "２０００元", "¥12", "1.2．3", "\u00B2"})
        EXPECT_FALSE(Money::parse(QString::fromUtf8(bad)).has_value()) << bad;
}

TEST(Money, ArithmeticIsExact) {
    // 12.5 x 29 is 362.5 exactly; 0.05 halves to 0.025; a thousand 0.1s make 100.
    EXPECT_EQ((*Money::parse(QStringLiteral("12.5")) * 29).toString(), QStringLiteral("362.5"));
    EXPECT_EQ(Money::parse(QStringLiteral("0.05"))->dividedBy(2).toString(), QStringLiteral("0.025"));
    Money sum;
    for (int i = 0; i < 1000; ++i)
        sum += *Money::parse(QStringLiteral("0.1"));
    // Each 0.1 is 1000 units, so the sum is exactly 1000000; adding doubles would drift.
    EXPECT_EQ(sum, Money::fromInt(100));
    EXPECT_EQ(Money::fromUnits(5).dividedBy(2).units(), 3);  // half away from zero
    EXPECT_EQ(Money::fromUnits(-5).dividedBy(2).units(), -3);
    // The double sum is slightly above 0.3; rounding to whole units gives 3000.
    EXPECT_EQ(Money::fromDouble(0.1 + 0.2).toString(), QStringLiteral("0.3"));
    // 10^11 with four decimals survives the trip through a double.
    const Money big = *Money::parse(QStringLiteral("99999999999.9999"));
    // Near 10^11 doubles lie about 0.000015 apart, finer than half a unit (0.00005), so rounding
    // finds the same count.
    EXPECT_EQ(Money::fromDouble(big.toDouble()), big);
}

TEST(Money, DisplayFormat) {
    // Two decimals are shown, rounded from the units: 50 is 0.005 and shows 0.01, while 9999950 is
    // 999.995 and carries into a new thousands group.
    struct Case {
        std::int64_t units;
        const char* shown;
    } cases[] = {{12345678900, "1,234,567.89"}, {-12345, "-1.23"}, {5, "0.00"}, {50, "0.01"},
                 {-50, "-0.01"},                 {0, "0.00"},       {9999950, "1,000.00"}};
    for (const auto& c : cases)
        EXPECT_EQ(Money::fromUnits(c.units).format().toStdString(), c.shown) << c.units;
    EXPECT_EQ(Money::fromUnits(12345678900).format(0, false), QStringLiteral("1234568"));
}

TEST(Value, CoercionToColumnTypes) {
    EXPECT_EQ(Value(QStringLiteral(" 42 ")).coerced(FieldType::Short, QStringLiteral("c")).toInt(), 42);
    EXPECT_TRUE(Value(QStringLiteral("")).coerced(FieldType::Money, QStringLiteral("c")).isNull());
    EXPECT_EQ(Value(QStringLiteral("2012-05-17")).coerced(FieldType::Date, QStringLiteral("c")).toDateTime(),
              QDateTime(QDate(2012, 5, 17), QTime(0, 0)));
    EXPECT_THROW(Value(QStringLiteral("abc")).coerced(FieldType::Money, QStringLiteral("c")), DbError);
    EXPECT_THROW(Value(QStringLiteral("2012-13-01")).coerced(FieldType::Date, QStringLiteral("c")), DbError);
    // 40000 is above 32767, the top of a signed 16-bit integer, and is refused rather than
    // wrapped.
    EXPECT_THROW(Value(40000).coerced(FieldType::Short, QStringLiteral("c")), DbError);
    EXPECT_EQ(Value::formatDate(QDateTime(QDate(2012, 5, 17), QTime(8, 3, 9))), QStringLiteral("2012-05-17 08:03:09"));
}
