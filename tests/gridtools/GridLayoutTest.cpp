/*
 * Exercises the text and arithmetic helpers behind the grid formats without creating a grid.
 * Layout text lists column identities in display order, then '+', then their widths, each number
 * ended by '-'; PlanLayout turns such text back into steps or asks for its erasure. The remaining
 * tests cover font strings, colour numbers, named sizes, and the display of money, numbers and
 * dates. Most are tables whose failure message names the case.
 */
#include "gridtools/GridLayout.h"
#include "gridtools/DisplayFormat.h"

#include <gtest/gtest.h>

using namespace zeph;

// Positions count from 1. An item must be closed by its '-' to count, so "12" yields -1 while
// "8a0-" yields 80. The -1 keeps a failed read apart from a width of 0.
TEST(GridLayout, ReadsNumberAndTitleLists) {
    struct Case {
        const char* list;
        int n;
        int expected;
    } cases[] = {
        {"3-1-2-+80-0-120-", 1, 3},
        {"3-1-2-+80-0-120-", 3, 2},
        {"3-1-2-", 4, -1},    // fewer "-"
        {"80-x-120-", 2, -1}, // no digits in the stretch
        {"8a0-", 1, 80},      // other characters skipped
        {"", 1, -1},
        {"12", 1, -1}, // no terminating "-"
    };
    for (const auto& c : cases)
        EXPECT_EQ(NthNumber(QString::fromUtf8(c.list), c.n), c.expected) << c.list << " #" << c.n;

    // Titles are separated by the three characters "-|-", so a single '-' inside a title survives.
    // The third item here is empty and the fourth does not exist; both read as an empty string.
    const QString titles = QStringLiteral("编码-|-名称-|--|-");
    EXPECT_EQ(NthItem(titles, 1), QStringLiteral("编码"));
    EXPECT_EQ(NthItem(titles, 2), QStringLiteral("名称"));
    EXPECT_EQ(NthItem(titles, 3), QString());
    EXPECT_EQ(NthItem(titles, 4), QString());
    EXPECT_EQ(NthItem(QStringLiteral("a-b-|-"), 1), QStringLiteral("a-b"));
}

TEST(GridLayout, DefaultWidthsCountChineseAsTwoBytes) {
    EXPECT_EQ(Cp936Length(QStringLiteral("abc")), 3);
    EXPECT_EQ(Cp936Length(QStringLiteral("设备编码")), 8);
    EXPECT_EQ(Cp936Length(QStringLiteral("A设备")), 5);
    // s is the font size, n the column count and w the grid width. The base is the larger of 8s
    // and the truncated share of the width, and a title needing bytes * s + 2 widens it. In the
    // last case (100 - 15) / 3 is 28, so 72 wins.
    struct Case {
        int s, n, w;
        bool indicator;
        const char* title;
        int expected;
    } cases[] = {
        {9, 4, 200, false, "ab", 72},            // 8s = 72 is not below W/n = 50
        {9, 2, 400, false, "ab", 200},           // 72 < 200: trunc(W/n)
        {9, 2, 400, true, "ab", 192},            // with the row indicator: trunc((W-15)/n)
        {9, 4, 200, false, "设备名称规格", 110}, // 12 bytes * 9 + 2 = 110 is wider than 72
        {9, 4, 200, false, "设备名称", 74},      // 8*9+2 = 74, not less than 72
        {9, 3, 100, true, "", 72},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultColumnWidth(c.s, c.n, c.w, c.indicator, QString::fromUtf8(c.title)), c.expected)
            << c.title << " n=" << c.n << " w=" << c.w;
}

TEST(GridLayout, LayoutStringRoundTripsAndRefusesDuplicateIdentities) {
    // Pairs are identity and width, already in display order.
    const QString layout = BuildLayout({{3, 80}, {1, 0}, {2, 120}});
    EXPECT_EQ(layout, QStringLiteral("3-1-2-+80-0-120-"));
    // One identity given twice would make the layout ambiguous, so the result is an empty string.
    EXPECT_TRUE(BuildLayout({{1, 80}, {1, 90}}).isEmpty());

    // Each source holds the field name, the identity and the current title.
    const std::vector<LayoutSource> cols = {{QStringLiteral("编码"), 1, QStringLiteral("编码")},
                                            {QStringLiteral("名称"), 2, QStringLiteral("名称")},
                                            {QStringLiteral("价格"), 3, QStringLiteral("价格")}};
    const LayoutPlan plan = PlanLayout(cols, layout, QStringLiteral("租价-|-Code-|-Name-|-"));
    ASSERT_FALSE(plan.erase);
    ASSERT_EQ(plan.steps.size(), 3u);
    // Steps follow the stored order, not the order of the columns: identity 3 comes first and
    // resolves to 价格. Stored titles are matched by that same position, so the first one goes to
    // it.
    EXPECT_EQ(plan.steps[0].fieldName, QStringLiteral("价格"));
    EXPECT_EQ(plan.steps[0].width, 80);
    EXPECT_EQ(plan.steps[0].title, QStringLiteral("租价"));
    EXPECT_EQ(plan.steps[1].fieldName, QStringLiteral("编码"));
    EXPECT_EQ(plan.steps[1].width, 0);
    EXPECT_EQ(plan.steps[2].title, QStringLiteral("Name"));

    // Stored titles that are not one per column are ignored: the current titles stay.
    const LayoutPlan partial = PlanLayout(cols, layout, QStringLiteral("租价-|-"));
    ASSERT_FALSE(partial.erase);
    EXPECT_EQ(partial.steps[0].title, QStringLiteral("价格"));

    // Nothing stored is reported through its own flag, apart from the erase flag for a layout that
    // no longer fits.
    EXPECT_TRUE(PlanLayout(cols, QString(), QString()).empty);
}

TEST(GridLayout, LayoutsThatNoLongerFitAreErased) {
    const std::vector<LayoutSource> cols = {{QStringLiteral("a"), 1, QStringLiteral("A")},
                                            {QStringLiteral("b"), 2, QStringLiteral("B")},
                                            {QStringLiteral("c"), 3, QStringLiteral("C")}};
    struct Case {
        const char* layout;
        const char* why;
        // Steps accepted before the fault was met stay in the plan. With widths 80 and 1200 the
        // first column is kept and the second stops the run, giving 1; an unknown identity or a
        // wrong count leaves none. A plan with steps can therefore still demand erasure, so erase
        // has to be checked first.
        size_t stepsKept;
    } cases[] = {
        {"1-2-+80-90-", "the design gained a column", 0},
        {"4-1-2-3-+60-80-90-70-", "a stored column the design lost", 0},
        {"1-2-9-+80-90-70-", "an identity no column has", 0},
        {"1-2-3-+80-90-", "a width missing", 0},
        {"1-2-3-", "no width list", 0},
        {"1-2-3-+80-1200-70-", "a width above 1000", 1},
        {"1-1-3-+80-90-70-", "the same column twice", 1},
        {"garbage", "unreadable", 0},
    };
    for (const auto& c : cases) {
        const LayoutPlan plan = PlanLayout(cols, QString::fromUtf8(c.layout), QString());
        EXPECT_TRUE(plan.erase) << c.why;
        EXPECT_EQ(plan.steps.size(), c.stepsKept) << c.why;
    }
    // 1000 is the largest width allowed, and 0 is valid because it marks a hidden column.
    EXPECT_FALSE(PlanLayout(cols, QStringLiteral("1-2-3-+80-1000-0-"), QString()).erase);
}

TEST(GridLayout, FontStringAndAlignmentCodes) {
    // The fields are the size, three style flags and the alignment code, written in that order
    // with titles before contents.
    FontPart t{12, true, false, true, 2};
    FontPart c{9, false, true, false, 0};
    EXPECT_EQ(MakeFontString(t, c), QStringLiteral("12-1-0-1-2-9-0-1-0-0-"));
    // Without columns the code is 1, the same as left. Columns that agree give 1, 2 or 3, and
    // mixed ones give 0.
    EXPECT_EQ(AlignmentCode({}), 1);
    EXPECT_EQ(AlignmentCode({Qt::AlignLeft, Qt::AlignLeft}), 1);
    EXPECT_EQ(AlignmentCode({Qt::AlignHCenter}), 2);
    EXPECT_EQ(AlignmentCode({Qt::AlignRight, Qt::AlignRight}), 3);
    EXPECT_EQ(AlignmentCode({Qt::AlignRight, Qt::AlignLeft}), 0);
}

TEST(GridLayout, ColourNumbersSizesAndEntries) {
    // The base is 0xFF000000 read as a signed 32-bit number, and the system colour's index is
    // added to it: -16777216 + 8 = -16777208 for the window text.
    EXPECT_EQ(SystemColorNumber(0), -16777216);
    EXPECT_EQ(kColorWindowText, -16777208);
    EXPECT_EQ(kColorInfoBk, -16777192);
    EXPECT_EQ(ColorFromNumber(0x0000FF), QColor(255, 0, 0)); // red is the lowest byte
    EXPECT_EQ(ColorFromNumber(0xFF0000), QColor(0, 0, 255));
    EXPECT_EQ(NumberFromRgb(QColor(0, 128, 0)), 0x008000);
    // System colours start at entry 16, so entry 16 + i holds system colour i, up to 40 for colour
    // 24.
    ASSERT_EQ(ColorEntries().size(), 41u);
    EXPECT_EQ(ColorEntries()[9].name, QStringLiteral("红色"));
    EXPECT_EQ(ColorEntries()[9].number, 0x0000FF);
    EXPECT_EQ(ColorEntries()[16].name, QStringLiteral("滚动条"));   // system colour 0, ScrollBar
    EXPECT_EQ(ColorEntries()[24].name, QStringLiteral("窗口文字")); // 8, WindowText
    EXPECT_EQ(ColorEntries()[31].name, QStringLiteral("按钮表面")); // 15, BtnFace
    EXPECT_EQ(ColorEntries()[40].name, QStringLiteral("提示背景")); // 24, InfoBk
    EXPECT_EQ(ColorEntries()[40].number, kColorInfoBk);
    ASSERT_EQ(SizeEntries().size(), 32u);
    EXPECT_EQ(SizeEntries()[16].name, QStringLiteral("初号"));
    EXPECT_EQ(SizeEntries()[31].points, 5);
    // A size is accepted as a Chinese name or as a plain number; other text, including none, gives
    // -1.
    struct Case {
        const char* text;
        int points;
    } sizes[] = {{"小四", 12}, {"初号", 42}, {"14", 14}, {"13", 13}, {"大号", -1}, {"", -1}, {"八号", 5}};
    for (const auto& s : sizes)
        EXPECT_EQ(LookupSize(QString::fromUtf8(s.text)), s.points) << s.text;
}

TEST(DisplayFormat, NumbersAndDates) {
    // Up to three sections split by ';' serve positive, negative and zero values. A negative
    // section supplies its own sign, so -5 becomes (5.00). With a single section the sign is
    // dropped once the value rounds to zero, as for -0.004. '#' shows no digit for a bare zero,
    // hence the empty result.
    struct Case {
        const char* money;
        const char* format;
        const char* expected;
    } cases[] = {
        {"1234567.891", "###,##0.00", "1,234,567.89"},
        {"0", "###,##0.00", "0.00"},
        {"-1234.5", "###,##0.00", "-1,234.50"},
        {"0.005", "###,##0.00", "0.01"}, // half away from zero, on the exact value
        {"-0.004", "###,##0.00", "0.00"},
        {"0", "#", ""},
        {"12.5", "#", "13"},
        {"1234.5", "0.00", "1234.50"},
        {"1234.5", "#,##0", "1,235"},
        {"3.1", "0.0#", "3.1"},
        {"-5", "0.00;(0.00)", "(5.00)"},
        {"0", "0.00;-0.00;零", "零"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatMoney(*Money::parse(QString::fromUtf8(c.money)), QString::fromUtf8(c.format)),
                  QString::fromUtf8(c.expected))
            << c.money << " " << c.format;
    // Single-digit parts show that the fields are padded to two digits.
    const QDateTime dt(QDate(2012, 5, 7), QTime(8, 5, 9));
    EXPECT_EQ(FormatDate(dt, QStringLiteral("YYYY-MM-DD")), QStringLiteral("2012-05-07"));
    EXPECT_EQ(FormatDate(dt, QStringLiteral("yyyy-mm-dd hh:nn:ss")), QStringLiteral("2012-05-07 08:05:09"));
    EXPECT_EQ(FormatDate(dt, QStringLiteral("yyyy-mm-dd hh:mm")), QStringLiteral("2012-05-07 08:05"));
    // Null formats as empty text rather than as zero.
    EXPECT_EQ(FormatValue(Value(), QStringLiteral("###,##0.00")), QString());
    EXPECT_EQ(FormatValue(Value(std::int64_t(1234)), QStringLiteral("#,##0")), QStringLiteral("1,234"));
    EXPECT_EQ(FormatValue(Value(2.5), QStringLiteral("0.00")), QStringLiteral("2.50"));
}
