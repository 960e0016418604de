// Rent of a period on an equipment row (ComputeRent) and on a stored ledger entry
// (RecomputeLedgerRow), on real database files.
#include "accounting/RentComputation.h"
#include "accounting/LedgerEntries.h"
#include "data/Dataset.h"
#include "data/DbError.h"
#include "gridtools/Messages.h"
#include "support/TestDb.h"
#include "support/Values.h"

#include <gtest/gtest.h>
#include <memory>

using namespace zeph;

using test::dt;
using test::money;

namespace {

// The RIGHT JOINs keep the equipment row even when its unit or category has no match. addRow gives
// the unit no 分类编号, so an inner join could drop the row and equipment() would come back empty.
const QString kEquipmentQuery = QStringLiteral(
    "SELECT 设备资料表.*,单位资料表.单位类型,单位资料表.租金计算,单位分类表.分类串 FROM 单位分类表 RIGHT "
    "JOIN "
    "(单位资料表 RIGHT JOIN 设备资料表 ON 单位资料表.单位简称 = 设备资料表.所在单位) ON 单位分类表.类别号 = "
    "单位资料表.分类编号 where 设备资料表.设备编码=:code");

// Looks at the first character, so the text may be empty but never a null pointer. Empty gives a
// null Value, which the cases use for a missing date.
Value dateOrNull(const char* text) {
    return *text ? Value(dt(text)) : Value();
}
// A non-empty text must parse as an amount, because the result is dereferenced directly. Empty
// stays null and is not turned into 0, since a null price and a zero price are different inputs.
Value moneyOrNull(const char* text) {
    return *text ? Value(*Money::parse(QString::fromUtf8(text))) : Value();
}
// toLongLong yields 0 for text it cannot read, so a mistyped number in a case would count as 0 and
// not as null.
Value intOrNull(const char* text) {
    return *text ? Value(std::int64_t(QString::fromUtf8(text).toLongLong())) : Value();
}

// The fields up to accounting are inputs; those from days on are the results expected after
// ComputeRent.
struct RentCase {
    const char* what;
    const char* start; // "" for none
    const char* rule;
    const char* price; // "" for empty
    const char* standard;
    // Signed days added to the charge but not to the day count: with 30 days, -2 and a price of
    // 12.5 the rent is 28 * 12.5 = 350.
    const char* adjust;
    const char* damage;
    const char* accounting;
    // Calendar days from start to accounting date, plus one under the exact rule 含停租日 if there is
    // a start and the count is not negative. 2011-12-31 to 2012-03-01 is 61 days, so 62 are
    // expected; a start one day after the accounting date stays at -1.
    std::int64_t days;
    // A blank price is filled from the standard price, and a price already there wins: 12.5 with a
    // standard of 20 stays 12.5. With both blank the price stays blank and the rent is 0.
    const char* priceAfter; // "" for still empty
    const char* rent;
    // Rent plus damage, a null damage adding nothing. Without prices the rent is 0, but a damage
    // of 7.5 still gives a total of 7.5.
    const char* total;
};

// Daily price 12.50 from 2012-04-01 to 2012-04-30 unless a case says otherwise.
const RentCase kRentCases[] = {
    {"不含停租日", "2012-04-01", "不含停租日", "12.5", "20", "", "", "2012-04-30", 29, "12.5", "362.5",
     "362.5"},
    {"含停租日", "2012-04-01", "含停租日", "12.5", "20", "", "", "2012-04-30", 30, "12.5", "375", "375"},
    {"adjustment days and damage", "2012-04-01", "含停租日", "12.5", "", "-2", "100", "2012-04-30", 30,
     "12.5", "350", "450"},
    {"start after the accounting date", "2012-05-01", "含停租日", "12.5", "", "", "", "2012-04-30", -1,
     "12.5", "-12.5", "-12.5"},
    {"no start, price from the standard", "", "含停租日", "", "12.5", "3", "", "2012-04-30", 0, "12.5",
     "37.5", "37.5"},
    {"start on the accounting date", "2012-04-30", " ", "12.5", "", "", "", "2012-04-30", 0, "12.5", "0",
     "0"},
    {"start on the accounting date, end day", "2012-04-30", "含停租日", "12.5", "", "", "", "2012-04-30", 1,
     "12.5", "12.5", "12.5"},
    {"blank rule", "2012-04-01", " ", "12.5", "", "", "", "2012-04-30", 29, "12.5", "362.5", "362.5"},
    {"empty rule", "2012-04-01", "", "12.5", "", "", "", "2012-04-30", 29, "12.5", "362.5", "362.5"},
    {"rule with a trailing blank", "2012-04-01", "含停租日 ", "12.5", "", "", "", "2012-04-30", 29, "12.5",
     "362.5", "362.5"},
    {"accounting date with a time", "2012-04-01", "不含停租日", "12.5", "", "", "", "2012-04-30 23:59:59", 29,
     "12.5", "362.5", "362.5"},
    {"start date with a time", "2012-04-01 18:00:00", "不含停租日", "12.5", "", "", "", "2012-04-30 06:00:00",
     29, "12.5", "362.5", "362.5"},
    {"no start, no adjustment", "", "含停租日", "12.5", "", "", "", "2012-04-30", 0, "12.5", "0", "0"},
    {"no prices at all", "2012-04-01", "", "", "", "", "7.5", "2012-04-30", 29, "", "0", "7.5"},
    {"four decimals, no rounding", "2012-04-01", "", "0.025", "", "", "0.0001", "2012-04-30", 29, "0.025",
     "0.725", "0.7251"},
    {"negative price", "2012-04-01", "", "-5", "", "", "", "2012-04-30", 29, "-5", "-145", "-145"},
    {"huge price", "2012-04-01", "", "1000000000.0001", "", "", "", "2012-04-30", 29, "1000000000.0001",
     "29000000000.0029", "29000000000.0029"},
    {"leap day and year end", "2011-12-31", "含停租日", "1", "", "", "", "2012-03-01", 62, "1", "62", "62"},
    {"far past start", "1900-01-01", "", "1", "", "", "", "2012-04-30", 41027, "1", "41027", "41027"},
};

class RentTest : public ::testing::Test {
protected:
    test::TestDb db;
    ScriptedPrompter prompter;
    // Numbers the units and equipment codes, so that one test can add a row for each case in the
    // same database without two cases sharing a unit.
    int units = 0;

    // An equipment row held by a lessee with the given rule; returns its code.
    QString addRow(const RentCase& c) {
        const QString unit = QStringLiteral("租户%1").arg(++units);
        const QString code = QStringLiteral("SB%1").arg(units);
        db.conn().execute("insert into 单位资料表 (单位简称,单位类型,租金计算) values (:u,'租赁单位',:r)",
                          {{"u", unit}, {"r", QString::fromUtf8(c.rule)}});
        // The row itself carries no rule. It reaches the computation through 所在单位 and the join in
        // kEquipmentQuery, which is why each case needs a unit of its own.
        db.conn().execute(
            "insert into 设备资料表 (设备编码,设备名称,所在单位,起租日期,本期租价,标准租价,调整天数,"
            "损赔金额) values (:c,'挖掘机',:u,:s,:p,:sp,:a,:d)",
            {{"c", code},
             {"u", unit},
             {"s", dateOrNull(c.start)},
             {"p", moneyOrNull(c.price)},
             {"sp", moneyOrNull(c.standard)},
             {"a", intOrNull(c.adjust)},
             {"d", moneyOrNull(c.damage)}});
        return code;
    }

    // Opens a new dataset on each call, so a call after post() shows what the database stored and
    // not the values left in the edited row. The dataset works on the fixture's connection and
    // must not outlive it.
    std::unique_ptr<Dataset> equipment(const QString& code) {
        auto ds = std::make_unique<Dataset>(db.conn());
        ds->setSql(kEquipmentQuery);
        ds->setParam("code", code);
        ds->open();
        return ds;
    }
};

} // namespace

// Every case runs on the in-memory record and on the movement window's query, whose row is then
// posted and read back, so the stored amounts are checked too.
TEST_F(RentTest, ComputeRentCases) {
    for (const auto& c : kRentCases) {
        SCOPED_TRACE(c.what);
        RentRow mem;
        mem.startDate = dateOrNull(c.start);
        mem.rule = QString::fromUtf8(c.rule);
        mem.price = moneyOrNull(c.price);
        mem.standardPrice = moneyOrNull(c.standard);
        mem.adjustDays = intOrNull(c.adjust);
        mem.damage = moneyOrNull(c.damage);
        // The results are written into the same record: days, rent and total, and the price if it
        // was blank.
        ComputeRent(mem, dt(c.accounting));
        EXPECT_EQ(mem.days.toInt(), c.days);
        EXPECT_EQ(isBlankValue(mem.price), !*c.priceAfter);
        if (*c.priceAfter) {
            EXPECT_EQ(mem.price.toMoney(), money(c.priceAfter));
        }
        EXPECT_EQ(mem.rent.toMoney(), money(c.rent));
        EXPECT_EQ(mem.total.toMoney(), money(c.total));

        const QString code = addRow(c);
        auto ds = equipment(code);
        ASSERT_EQ(ds->rowCount(), 1);
        // The dataset form puts the row into edit state itself but does not post it; saving or
        // cancelling is left to the caller.
        ComputeRent(*ds, dt(c.accounting));
        EXPECT_EQ(ds->state(), Dataset::State::Edit);
        ASSERT_TRUE(ds->post());
        // Replaces the edited dataset with a fresh one, so the checks below read the posted
        // values.
        ds = equipment(code);
        EXPECT_EQ(ds->asInteger("本期天数"), c.days);
        EXPECT_EQ(ds->isNull("本期租价"), !*c.priceAfter);
        if (*c.priceAfter) {
            EXPECT_EQ(ds->asMoney("本期租价"), money(c.priceAfter));
        }
        EXPECT_EQ(ds->asMoney("本期租金"), money(c.rent));
        EXPECT_EQ(ds->asMoney("本期总额"), money(c.total));
        // The adjustment days are charged but never counted into 本期天数.
        EXPECT_EQ(ds->isNull("调整天数"), !*c.adjust);
    }
}

// Values a hand-edited or damaged record may hold: never a crash, the documented result or error.
TEST_F(RentTest, ComputeRentBadInput) {
    const QDateTime at = dt("2012-04-30");
    // A valid record to spoil one field at a time: 29 days at 12.5, a rent of 362.5 when nothing
    // else is set.
    auto base = [] {
        RentRow r;
        r.startDate = Value(dt("2012-04-01"));
        r.price = Value(money("12.5"));
        return r;
    };

    RentRow notANumber = base();
    notANumber.adjustDays = Value(QStringLiteral("三天"));
    ComputeRent(notANumber, at);
    EXPECT_EQ(notANumber.rent.toMoney(), money("362.5")) << "unreadable adjustment days are ignored";

    // A price of 10^11 with four decimals stays exact in the record.
    RentRow huge = base();
    // 29 * 100000000000.0001 is 2900000000000.0029, and the damage of 0.05 brings the total to
    // 2900000000000.0529. A detour through floating point could lose the last digits.
    huge.price = Value(money("100000000000.0001"));
    huge.damage = Value(money("0.05"));
    ComputeRent(huge, at);
    EXPECT_EQ(huge.rent.toMoney(), money("2900000000000.0029"));
    EXPECT_EQ(huge.total.toMoney(), money("2900000000000.0529"));

    RentRow textDate = base();
    textDate.startDate = Value(QStringLiteral(" 2012-04-01 "));
    ComputeRent(textDate, at);
    EXPECT_EQ(textDate.days.toInt(), 29) << "a date held as text counts as the date";

    RentRow badDate = base();
    badDate.startDate = Value(QStringLiteral("2012-13-01"));
    EXPECT_THROW(ComputeRent(badDate, at), DbError);

    // The day count is written before the price is read, so a bad price leaves the record half
    // computed. A caller that catches the error must not take the filled days as a finished
    // result.
    RentRow badPrice = base();
    badPrice.price = Value(QStringLiteral("十二"));
    EXPECT_THROW(ComputeRent(badPrice, at), DbError);
    EXPECT_EQ(badPrice.days.toInt(), 29) << "columns before the failing step stay written";

    // 10^11 a day for more than eighty years exceeds every money amount: an error, not a wrap.
    RentRow overflow = base();
    // 30070 days at 10^11 make about 3 * 10^15. The product fails before it is assigned, so the
    // rent stays null.
    overflow.startDate = Value(dt("1930-01-01"));
    overflow.price = Value(money("100000000000"));
    EXPECT_THROW(ComputeRent(overflow, at), DbError);
    EXPECT_TRUE(overflow.rent.isNull());

    // With a start date present, a null accounting date is an error and not a period of 0 days.
    RentRow noDate = base();
    EXPECT_THROW(ComputeRent(noDate, QDateTime()), DbError);

    // The query row: not in edit state before, in edit state after, with the error reaching the caller.
    RentCase c{"", "2012-04-01", "", "100000000000", "", "", "", "", 0, "", "", ""};
    auto ds = equipment(addRow(c));
    EXPECT_EQ(ds->state(), Dataset::State::Browse);
    // About 2.9 million days at 10^11 a day cannot be billed. The row is already in edit state
    // when the error is thrown and stays there, so the caller has to cancel or post it.
    EXPECT_THROW(ComputeRent(*ds, dt("9999-12-31")), DbError);
    EXPECT_EQ(ds->state(), Dataset::State::Edit);
    EXPECT_TRUE(prompter.messages().empty()) << "ComputeRent shows no message of its own";
}

TEST(RentDates, DateDiffDays) {
    struct Case {
        Value start;
        Value end;
        std::int64_t days;
    };
    // For dates the time of day is ignored and midnights are counted: 23:59:59 to 00:00:01 on the
    // next day is 1 although two seconds pass. For plain numbers 1.5 and 2.5 both round to 2, 3.5
    // to 4 and -0.6 to -1.
    const Case cases[] = {
        {dt("2012-04-01"), dt("2012-04-30"), 29},
        {dt("2012-04-30"), dt("2012-04-01"), -29},
        {dt("2012-04-01 23:59:59"), dt("2012-04-02 00:00:01"), 1},
        {dt("2012-04-02 00:00:01"), dt("2012-04-01 23:59:59"), -1},
        {dt("2012-02-28"), dt("2012-03-01"), 2},
        {dt("2012-12-31"), dt("2013-01-01"), 1},
        {dt("0001-01-01"), dt("9999-12-31"), 3652058},
        {QStringLiteral("2012-04-01"), dt("2012-04-30"), 29},
        // Values that are no dates: raw difference, rounded half to even.
        {Value(10.0), Value(11.5), 2},
        {Value(10.0), Value(12.5), 2},
        {Value(10.0), Value(13.5), 4},
        {Value(10.0), Value(9.4), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateDiffDays(c.start, c.end), c.days)
            << c.start.toString().toStdString() << " " << c.end.toString().toStdString();

    // The elapsed time is only 28 days and 20 hours, but the calendar dates are 29 days apart.
    EXPECT_EQ(DateDiffDays(dt("2012-04-01 12:00:00"), dt("2012-04-30 08:00:00")), 29);
    // A null date throws and does not count as zero, so a missing date must be dealt with before
    // the call. ComputeRent reports 0 days for a row without a start.
    EXPECT_THROW(DateDiffDays(QDateTime(), dt("2012-04-30")), DbError);
    EXPECT_THROW(DateDiffDays(Value(QStringLiteral("abc")), Value(dt("2012-04-30"))), DbError);
    EXPECT_THROW(DateDiffDays(Value(), Value(dt("2012-04-30"))), DbError);
}

namespace {

// As in RentCase, the inputs come first and the expected results start at days. An entry can also
// hold a stop date and an adjustment flag, which change the dates the period runs between.
struct LedgerCase {
    const char* what;
    const char* start;
    // Ends the period when present, otherwise the accounting date does: a stop on 04-10 with
    // accounting on 04-30 gives 9 days from 04-01.
    const char* stop;
    const char* accounting;
    // With 1 and a start date present, the count runs from the accounting date to the stop date
    // and the end-day rule is not applied. A stop on 04-20 against 04-30 gives -10 days, a credit
    // of 125 at 12.5; a stop on 05-05 gives 5, charged as 6 with one adjustment day.
    int flag; // -1: null
    const char* rule;
    const char* price;
    const char* adjust;
    const char* damage;
    std::int64_t days;
    const char* rent;
    const char* total;
};

// Unlike ComputeRent, the ledger computation takes stored times into account. 04-01 00:00 to 04-30
// 12:00 is 29.5 days and rounds to 30, while from 04-02 it is 28.5 and rounds to the even 28.
const LedgerCase kLedgerCases[] = {
    {"stop-rent entry", "2012-04-01", "2012-04-30", "", 0, "不含停租日", "12.5", "", "", 29, "362.5",
     "362.5"},
    {"stop-rent entry, end day", "2012-04-01", "2012-04-30", "", 0, "含停租日", "12.5", "", "", 30, "375",
     "375"},
    {"stop date wins over accounting date", "2012-04-01", "2012-04-10", "2012-04-30", -1, "", "12.5", "", "",
     9, "112.5", "112.5"},
    {"renewal entry", "2012-04-01", "", "2012-04-30", 0, "含停租日", "12.5", "-2", "100", 30, "350", "450"},
    // No start or no end: no period, so no end day either, as for an equipment row.
    {"no start under the end-day rule", "", "2012-04-30", "", 0, "含停租日", "12.5", "", "", 0, "0", "0"},
    {"no dates under the end-day rule", "", "", "", -1, "含停租日", "12.5", "", "", 0, "0", "0"},
    {"no end under the end-day rule", "2012-04-01", "", "", 0, "含停租日", "12.5", "3", "", 0, "37.5",
     "37.5"},
    {"no dates", "", "", "", 0, "不含停租日", "12.5", "", "", 0, "0", "0"},
    {"accounting date without start", "", "", "2012-04-30", 0, "", "12.5", "2", "", 0, "25", "25"},
    {"negative count not raised", "2012-05-01", "2012-04-30", "", 0, "含停租日", "12.5", "", "", -1, "-12.5",
     "-12.5"},
    {"adjustment entry, dates equal", "2012-04-01", "2012-04-30", "2012-04-30", 1, "含停租日", "12.5", "", "",
     0, "0", "0"},
    {"adjustment entry, stop earlier", "2012-04-01", "2012-04-20", "2012-04-30", 1, "含停租日", "12.5", "",
     "", -10, "-125", "-125"},
    {"adjustment entry, stop later", "2012-04-01", "2012-05-05", "2012-04-30", 1, "含停租日", "12.5", "1", "",
     5, "75", "75"},
    {"flag without a start date is no adjustment", "", "2012-05-05", "2012-04-30", 1, "含停租日", "12.5", "",
     "", 0, "0", "0"},
    {"stored times round to the nearest day", "2012-04-01 00:00:00", "2012-04-30 12:00:00", "", 0, "", "1",
     "", "", 30, "30", "30"},
    {"stored times, half day to even", "2012-04-02 00:00:00", "2012-04-30 12:00:00", "", 0, "", "1", "", "",
     28, "28", "28"},
};

} // namespace

TEST_F(RentTest, RecomputeLedgerRowCases) {
    ASSERT_TRUE(CreateLedgerTable(db.conn(), "租金表2012"));
    for (const auto& c : kLedgerCases) {
        SCOPED_TRACE(c.what);
        db.conn().execute(
            "insert into 租金表2012 (日期,设备编码,起租日期,停租日期,核算日期,调整标志,租金计算,本期租价,"
            "调整天数,损赔金额) values ('2012-04','SB',:s,:e,:a,:f,:r,:p,:j,:d)",
            {{"s", dateOrNull(c.start)},
             {"e", dateOrNull(c.stop)},
             {"a", dateOrNull(c.accounting)},
             {"f", c.flag < 0 ? Value() : Value(c.flag)},
             {"r", QString::fromUtf8(c.rule)},
             {"p", moneyOrNull(c.price)},
             {"j", intOrNull(c.adjust)},
             {"d", moneyOrNull(c.damage)}});
        // Must be read straight after the insert. The entries of earlier cases stay in the table
        // with the same month and code, so the ID is what tells this one apart.
        const std::int64_t id = db.conn().lastInsertId();
        // The ledger window's query over the year table.
        Dataset ds(db.conn());
        // The year table is aliased to 租金表, so the rest of the query does not depend on the year.
        // The entry is inserted without 所在单位, and the outer joins are what keep it in the result.
        ds.setSql(
            "SELECT 租金表.*,单位分类表.分类串 FROM 单位分类表 RIGHT JOIN (单位资料表 RIGHT JOIN 租金表2012 "
            "AS "
            "租金表  ON 单位资料表.单位简称 = 租金表.所在单位) ON 单位分类表.类别号 = 单位资料表.分类编号\n "
            "WHERE (租金表.日期='2012-04') ");
        ds.open();
        ASSERT_TRUE(ds.locate("ID", Value(id)));
        ASSERT_TRUE(RecomputeLedgerRow(ds)) << prompter.last().toStdString();
        ASSERT_TRUE(ds.post());
        ASSERT_TRUE(ds.locate("ID", Value(id)));
        // Reads the rows again from the database, so the amounts checked are the stored ones; the
        // entry is then located anew.
        ds.requery();
        ASSERT_TRUE(ds.locate("ID", Value(id)));
        EXPECT_EQ(ds.asInteger("本期天数"), c.days);
        EXPECT_EQ(ds.asMoney("本期租金"), money(c.rent));
        EXPECT_EQ(ds.asMoney("本期总额"), money(c.total));
    }
    EXPECT_TRUE(prompter.messages().empty());
}

TEST_F(RentTest, RecomputeLedgerRowWarnsOnError) {
    ASSERT_TRUE(CreateLedgerTable(db.conn(), "租金表2012"));
    // 29,950 days fit the day column, but not the rent at 10^11 a day.
    db.conn().execute("insert into 租金表2012 (日期,设备编码,起租日期,停租日期,本期租价) values "
                      "('2012-01','SB',:s,:e,:p)",
                      {{"s", Value(dt("1930-01-01"))},
                       {"e", Value(dt("2012-01-01"))},
                       {"p", Value(money("100000000000"))}});
    Dataset ds(db.conn());
    ds.setSql("select * from 租金表2012");
    ds.open();
    // Where ComputeRent throws, RecomputeLedgerRow returns false and shows the warning itself. A
    // caller needs to test the result before posting, since the row may be partly written.
    EXPECT_FALSE(RecomputeLedgerRow(ds));
    ASSERT_EQ(prompter.messages().size(), 1u);
    EXPECT_EQ(prompter.messages().front().kind, MessageKind::Warning);
    EXPECT_TRUE(prompter.last().startsWith("租金计算错误：")) << prompter.last().toStdString();
    EXPECT_GT(prompter.last().size(), QString("租金计算错误：").size()) << "the error text follows";
    EXPECT_EQ(ds.asInteger("本期天数"), 29950) << "columns written before the error stay written";
    EXPECT_TRUE(ds.isNull("本期租金"));
    // Drops the day count left in the unfinished edit before the same dataset is used again.
    ds.cancel();

    // A day count beyond the ledger's small-integer column.
    prompter.clear();
    // 1900-01-01 to 2012-01-01 is 40907 days, over the small-integer limit of 32767. The price of
    // 1 keeps the rent small, so that only the day count can fail.
    db.conn().execute("update 租金表2012 set 起租日期=:s, 本期租价=1", {{"s", Value(dt("1900-01-01"))}});
    // The update went past the dataset, which still holds the old start date and price until it is
    // read again.
    ds.requery();
    EXPECT_FALSE(RecomputeLedgerRow(ds));
    EXPECT_TRUE(prompter.last().startsWith("租金计算错误：")) << prompter.last().toStdString();
}
