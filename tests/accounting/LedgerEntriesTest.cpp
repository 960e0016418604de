// The yearly ledger tables and the three generated kinds of entry, on real database files.
#include "accounting/LedgerEntries.h"
#include "accounting/RentComputation.h"
#include "data/Dataset.h"
#include "data/DbError.h"
#include "data/Schema.h"
#include "gridtools/Messages.h"
#include "support/TestDb.h"
#include "support/Values.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>

using namespace zeph;

using test::dt;
using test::money;

namespace {

// GoogleTest builds a new fixture object for each test, so the connection and the recorded
// prompter messages belong to one test. Most of the tests end by checking that the prompter stayed
// empty, which tells an error thrown to the caller from one shown to the user.
class LedgerTest : public ::testing::Test {
protected:
    test::TestDb db;
    ScriptedPrompter prompter;

    // The two lessees differ in name and in 租金计算, which decides whether the stop day counts. A
    // test picks its day count by choosing the lessee: 甲 adds the stop day, 乙 leaves it out.
    void SetUp() override {
        db.conn().execute(
            "insert into 单位资料表 (单位简称,单位类型,租金计算) values ('租户甲','租赁单位','含停租日')");
        db.conn().execute(
            "insert into 单位资料表 (单位简称,单位类型,租金计算) values ('租户乙','租赁单位','不含停租日')");
    }

    // The fixed price of 12.5 a day lets each expected rent be checked by hand as days times 12.5.
    // An invalid start is stored as a null 起租日期.
    void addEquipment(const QString& code, const QString& unit, const QDateTime& start) {
        db.conn().execute("insert into 设备资料表 "
                          "(设备编码,分类编号,标示编号,设备名称,规格型号,备注说明,购置日期,计量单位,标准租价,"
                          "购置价格,设备价值,名称简码,所在单位,本期租价,起租日期,损赔说明) values "
                          "(:c,3,'BQ-1','挖掘机','PC200',"
                          "' ','2010-05-06','台',:sp,:pp,:v,'WJJ',:u,:p,:s,'')",
                          {{"c", code},
                           {"sp", Value(money("12.5"))},
                           {"pp", Value(money("100000.25"))},
                           {"v", Value(money("80000"))},
                           {"u", unit},
                           {"p", Value(money("12.5"))},
                           {"s", start.isValid() ? Value(start) : Value()}});
    }

    // The right joins keep the equipment row even when no unit or category matches. That matters
    // here because SetUp gives the units no 分类编号. An unknown code gives an open but empty dataset,
    // not an error. The caller owns the result, which must not outlive the fixture's connection.
    std::unique_ptr<Dataset> equipment(const QString& code) {
        auto ds = std::make_unique<Dataset>(db.conn());
        ds->setSql("SELECT 设备资料表.*,单位资料表.单位类型,单位资料表.租金计算,单位分类表.分类串 FROM "
                   "单位分类表 RIGHT "
                   "JOIN (单位资料表 RIGHT JOIN 设备资料表 ON 单位资料表.单位简称 = 设备资料表.所在单位) ON "
                   "单位分类表.类别号 = 单位资料表.分类编号 where 设备资料表.设备编码=:code");
        ds->setParam("code", code);
        ds->open();
        return ds;
    }

    // Ordering by ID makes first() the oldest entry and last() the newest, and the tests rely on
    // this to find the entry just appended. They call this again after a write instead of reusing
    // a dataset opened before it.
    std::unique_ptr<Dataset> entries(const QString& table) {
        auto ds = std::make_unique<Dataset>(db.conn());
        ds->setSql("select * from " + table + " order by ID");
        ds->open();
        return ds;
    }

    int count(const QString& table) { return int(db.conn().scalar("select count(*) from " + table).toInt()); }
};

// Columns of an entry that hold a value; every other column must be null.
using Expected = std::vector<std::pair<const char*, Value>>;

// The loop runs over the ledger's own column list, not over the expected values, so a column that
// is filled by mistake fails the test even though nobody listed it.
void expectEntry(const Dataset& e, const Expected& expected) {
    for (const QString& col : ledgerColumnNames()) {
        // These two values can't be known in advance: the ID comes from the counter and is left
        // unchecked, while the time stamp is checked for form and age after the loop.
        if (col == "ID" || col == "生成时间") continue;
        auto it = std::find_if(expected.begin(), expected.end(),
                               [&](const auto& p) { return col == QString::fromUtf8(p.first); });
        // The kind of the expected value picks the getter, so 17 is compared as a number and 212.5
        // as Money, independent of how the database would spell them. A value given as plain text,
        // like the purchase date, is compared as text.
        if (it == expected.end()) {
            EXPECT_TRUE(e.isNull(col)) << col.toStdString() << " = " << e.asString(col).toStdString();
        } else if (it->second.kind() == Value::Kind::Money) {
            EXPECT_EQ(e.asMoney(col), it->second.toMoney()) << col.toStdString();
        } else if (it->second.kind() == Value::Kind::Date) {
            EXPECT_EQ(e.asDate(col), it->second.toDateTime()) << col.toStdString();
        } else if (it->second.kind() == Value::Kind::Int) {
            EXPECT_EQ(e.asInteger(col), it->second.toInt()) << col.toStdString();
        } else {
            EXPECT_EQ(e.asString(col), it->second.toString()) << col.toStdString();
        }
    }
    // The pattern fixes the exact spelling with its leading zeros, which a parsed date alone would
    // not show. The age check then allows a minute in either direction, so a slow run still
    // passes.
    static const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$");
    EXPECT_TRUE(stamp.match(e.asString("生成时间")).hasMatch()) << e.asString("生成时间").toStdString();
    EXPECT_LE(std::abs(Value::parseDate(e.asString("生成时间")).secsTo(QDateTime::currentDateTime())), 60);
}

} // namespace

// Follows one stop from the computed equipment row to the stored entry, then checks the layout of
// the table made on the way, and last that a second stop of that year is added to the same table.
TEST_F(LedgerTest, StopRentEntryCreatesTheYearTableOnce) {
    // A period that began in 2012 and stops in January 2013 is filed under 2013-01 in 2013's table.
    addEquipment("SB001", "租户甲", dt("2012-12-20"));
    addEquipment("SB002", "租户乙", dt("2013-01-01"));
    EXPECT_FALSE(LedgerTableExists(db.conn(), "租金表2013"));

    auto row = equipment("SB001");
    // ComputeRent must come first, because the entry takes its days, rent and stop date from the
    // computed row. The row is still unposted when the entry is written.
    ComputeRent(*row, dt("2013-01-05"));
    ASSERT_EQ(row->state(), Dataset::State::Edit) << "the caller writes the entry before it posts";
    AppendLedgerEntry(db.conn(), "张三", *row, "2013-01-05");

    ASSERT_TRUE(LedgerTableExists(db.conn(), "租金表2013"));
    auto e = entries("租金表2013");
    ASSERT_EQ(e->rowCount(), 1);
    // 20 December to 5 January is 16 days, and 租户甲 counts the stop day too, which gives 17; 17
    // times 12.5 is 212.5. 核算日期 and 损赔说明 are not listed, so both must be null in a stop-rent
    // entry.
    expectEntry(*e, {
                        {"日期", "2013-01"},
                        {"账目生成", "张三"},
                        {"设备编码", "SB001"},
                        {"分类编号", 3},
                        {"标示编号", "BQ-1"},
                        {"设备名称", "挖掘机"},
                        {"规格型号", "PC200"},
                        {"购置日期", "2010-05-06"},
                        {"计量单位", "台"},
                        {"标准租价", money("12.5")},
                        {"购置价格", money("100000.25")},
                        {"设备价值", money("80000")},
                        {"名称简码", "WJJ"},
                        {"所在单位", "租户甲"},
                        {"本期租价", money("12.5")},
                        {"起租日期", dt("2012-12-20")},
                        {"停租日期", dt("2013-01-05")},
                        {"单位类型", "租赁单位"},
                        {"本期天数", 17},
                        {"本期租金", money("212.5")},
                        {"本期总额", money("212.5")},
                        {"租金计算", "含停租日"},
                        {"调整标志", 0},
                    });

    // The table's layout: every column in order, typed as declared.
    QStringList names;
    // Comparing the whole list in order catches a missing, an extra and a misplaced column at
    // once.
    for (int i = 0; i < e->fieldCount(); ++i)
        names << e->field(i).name;
    EXPECT_EQ(names, ledgerColumnNames());
    EXPECT_EQ(e->field(e->fieldIndex("ID")).type, FieldType::Counter);
    // Columns copied from the equipment row are at least as wide as there.
    EXPECT_EQ(e->field(e->fieldIndex("设备名称")).size, 255);
    // The note needs room to grow, since each adjustment adds its own text behind the note it
    // copies.
    EXPECT_EQ(e->field(e->fieldIndex("损赔说明")).size, 255);
    EXPECT_EQ(e->field(e->fieldIndex("生成时间")).size, 25);
    EXPECT_EQ(e->field(e->fieldIndex("本期租金")).type, FieldType::Money);
    EXPECT_EQ(e->field(e->fieldIndex("停租日期")).type, FieldType::Date);
    // A category number can exceed 32767, so this column has to be wider than the two day counts
    // below.
    EXPECT_EQ(e->field(e->fieldIndex("分类编号")).type, FieldType::Long);
    EXPECT_EQ(e->field(e->fieldIndex("本期天数")).type, FieldType::Short);
    EXPECT_EQ(e->field(e->fieldIndex("调整天数")).type, FieldType::Short);
    // A table made now needs nothing of the start-up's widening.
    EXPECT_TRUE(WidenLedgerTables(db.conn()).isEmpty());

    // Both indexes exist, and the primary one keeps entry ids unique.
    EXPECT_EQ(db.conn()
                  .scalar("select count(*) from sqlite_master where type='index' and tbl_name='租金表2013'")
                  .toInt(),
              2);
    // An ID already in use is inserted again on purpose; only a unique index makes the database
    // refuse it.
    const std::int64_t id = e->asInteger("ID");
    EXPECT_THROW(
        db.conn().execute("insert into 租金表2013 (ID,日期) values (:id,'2013-01')", {{"id", Value(id)}}),
        DbError);

    // The second entry of the year goes into the same table.
    auto second = equipment("SB002");
    // 租户乙 doesn't count the stop day, so 1 to 31 January gives 30 days and 30 times 12.5 is 375.
    ComputeRent(*second, dt("2013-01-31"));
    AppendLedgerEntry(db.conn(), "张三", *second, "2013-01-31");
    e = entries("租金表2013");
    ASSERT_EQ(e->rowCount(), 2);
    e->last();
    EXPECT_EQ(e->asString("设备编码"), "SB002");
    EXPECT_EQ(e->asInteger("本期天数"), 30);
    EXPECT_EQ(e->asMoney("本期总额"), money("375"));
    EXPECT_TRUE(prompter.messages().empty()) << "the stop-rent entry shows no message";
}

TEST_F(LedgerTest, StopRentEntryFailuresReachTheCaller) {
    addEquipment("SB001", "租户甲", dt("2012-12-20"));
    auto row = equipment("SB001");
    // One computed row serves all the appends below. The date passed as text chooses the year
    // table, not the stop date in the row, so the same row can be filed under 2014 later on.
    ComputeRent(*row, dt("2013-01-05"));

    // In turn: a month and day no calendar has, no text, text that is no date, and a year of two
    // digits. The date has to be refused before the year table is made, or an empty 租金表2013 would
    // be left behind.
    for (const char* bad : {"2013-13-45", "", "abcd", "13-01-05"}) {
        EXPECT_THROW(AppendLedgerEntry(db.conn(), "张三", *row, bad), DbError) << bad;
    }
    EXPECT_FALSE(LedgerTableExists(db.conn(), "租金表2013"));

    // An empty query writes nothing and creates nothing.
    auto none = equipment("NOSUCH");
    // Makes sure the query really found nothing; otherwise the check after the append would prove
    // little.
    ASSERT_TRUE(none->isEmpty());
    AppendLedgerEntry(db.conn(), "张三", *none, "2013-01-05");
    // This asks for any table of that name. LedgerTableExists would overlook one that lacks the
    // ledger's layout, as the leftover below shows.
    EXPECT_FALSE(db.conn().tableExists("租金表2013"));

    // A leftover without entries is replaced by a proper table.
    db.conn().execute("Create Table 租金表2014 (x String(10) null)");
    // The name alone doesn't make a ledger table: this one has the right name but a single foreign
    // column, and is reported as not existing.
    ASSERT_FALSE(LedgerTableExists(db.conn(), "租金表2014"));
    AppendLedgerEntry(db.conn(), "张三", *row, "2014-02-01");
    EXPECT_TRUE(LedgerTableExists(db.conn(), "租金表2014"));
    EXPECT_EQ(count("租金表2014"), 1);

    // A table of that name that holds rows is never dropped: the entry fails and says so.
    db.conn().execute("Create Table 租金表2015 (日期 String(50) null)");
    db.conn().execute("insert into 租金表2015 (日期) values ('2015-01')");
    // The row inserted above is what separates this case from the leftover of 2014. Replacing the
    // table would lose data, so the append throws and the count stays at 1.
    EXPECT_THROW(AppendLedgerEntry(db.conn(), "张三", *row, "2015-03-01"), DbError);
    EXPECT_EQ(count("租金表2015"), 1);
    EXPECT_TRUE(prompter.messages().empty());
}

TEST_F(LedgerTest, CreateLedgerTableKeepsExistingEntries) {
    ASSERT_TRUE(CreateLedgerTable(db.conn(), "租金表2012"));
    db.conn().execute("insert into 租金表2012 (日期,设备编码) values ('2012-04','SB001')");
    // Creating a table that is already there counts as success and leaves its rows alone, so
    // callers may ask for it without checking first.
    EXPECT_TRUE(CreateLedgerTable(db.conn(), "租金表2012"));
    EXPECT_EQ(count("租金表2012"), 1);
    // Names that are not a year table's are refused before any statement is built from them.
    EXPECT_FALSE(CreateLedgerTable(db.conn(), "租金表2012; drop table 设备资料表"));
    // A real table with a name of another form is refused as well, so the rule is about the form
    // of the name and not only about stray SQL in it.
    EXPECT_FALSE(CreateLedgerTable(db.conn(), "设备资料表"));
    EXPECT_FALSE(LedgerTableExists(db.conn(), "设备资料表"));
    EXPECT_TRUE(db.conn().tableExists("设备资料表"));
    EXPECT_TRUE(
        ledgerCreateStatement("租金表2012")
            .startsWith(
                "Create Table 租金表2012 (ID COUNTER,日期 String(50) null,账目生成 String(50) null,"));
    EXPECT_TRUE(
        ledgerCreateStatement("租金表2012").endsWith(",调整天数 SMALLINT null,调整标志 SMALLINT null)"));
}

TEST_F(LedgerTest, RenewalEntry) {
    ASSERT_TRUE(CreateLedgerTable(db.conn(), "租金表2012"));
    // The field written says whether the case should add an entry. The call returns true either
    // way, because having no day to charge is not a failure.
    struct Case {
        const char* code;
        const char* start;
        bool written;
    };
    const Case cases[] = {
        {"SB001", "2012-04-01", true},
        {"SB002", "2012-04-30", false}, // start on the accounting date
        {"SB003", "2012-05-01", false}, // start after it
    };
    // The time of day is deliberate. SB002 starts at midnight of the same day, before 10:30, yet
    // gets no entry, so dates are compared by day. The stored 核算日期 is expected without the time
    // too.
    const QDateTime at = dt("2012-04-30 10:30:00");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        addEquipment(c.code, "租户乙", dt(c.start));
        auto row = equipment(c.code);
        ComputeRent(*row, at);
        // Counting before and after each case ties a wrong result to its own code instead of to
        // the total at the end.
        const int before = count("租金表2012");
        EXPECT_TRUE(AppendRenewalEntry(db.conn(), "租金表2012", "李四", *row, at, "2012-04-30"))
            << prompter.last().toStdString();
        EXPECT_EQ(count("租金表2012"), before + (c.written ? 1 : 0));
    }
    auto e = entries("租金表2012");
    ASSERT_EQ(e->rowCount(), 1);
    // 1 to 30 April without the last day is 29 days, and 29 times 12.5 is 362.5. A renewal fills
    // 核算日期 and leaves 停租日期 null, the reverse of a stop-rent entry.
    expectEntry(*e, {
                        {"日期", "2012-04"},
                        {"账目生成", "李四"},
                        {"设备编码", "SB001"},
                        {"分类编号", 3},
                        {"标示编号", "BQ-1"},
                        {"设备名称", "挖掘机"},
                        {"规格型号", "PC200"},
                        {"购置日期", "2010-05-06"},
                        {"计量单位", "台"},
                        {"标准租价", money("12.5")},
                        {"购置价格", money("100000.25")},
                        {"设备价值", money("80000")},
                        {"名称简码", "WJJ"},
                        {"所在单位", "租户乙"},
                        {"本期租价", money("12.5")},
                        {"起租日期", dt("2012-04-01")},
                        {"核算日期", dt("2012-04-30")},
                        {"单位类型", "租赁单位"},
                        {"本期天数", 29},
                        {"本期租金", money("362.5")},
                        {"本期总额", money("362.5")},
                        {"租金计算", "不含停租日"},
                        {"调整标志", 0},
                    });
    EXPECT_TRUE(prompter.messages().empty());

    // A missing year table: the warning with the engine's text, and false.
    auto row = equipment("SB001");
    // Unlike the stop-rent entry, a renewal doesn't make a missing year table. It also reports the
    // failure through the prompter and its return value instead of throwing.
    EXPECT_FALSE(AppendRenewalEntry(db.conn(), "租金表2011", "李四", *row, dt("2012-04-30"), "2012-04-30"));
    ASSERT_FALSE(prompter.messages().empty());
    EXPECT_EQ(prompter.messages().back().kind, MessageKind::Warning);
    EXPECT_TRUE(prompter.last().startsWith("生成账目出错：")) << prompter.last().toStdString();
    // The text must be longer than its prefix, so the reason for the failure has to follow it.
    EXPECT_GT(prompter.last().size(), QString("生成账目出错：").size());
}

// Makes one entry of each ordinary kind, adjusts both into 2013, and then edits an adjustment to
// see its days and rent follow.
TEST_F(LedgerTest, AdjustmentEntry) {
    ASSERT_TRUE(CreateLedgerTable(db.conn(), "租金表2012"));
    ASSERT_TRUE(CreateLedgerTable(db.conn(), "租金表2013"));
    // A stop-rent entry of December and a renewal entry of April.
    addEquipment("SB001", "租户甲", dt("2012-12-01"));
    auto row = equipment("SB001");
    ComputeRent(*row, dt("2012-12-20"));
    AppendLedgerEntry(db.conn(), "张三", *row, "2012-12-20");
    // Drops the computed values still pending on this row, since the equipment record is changed
    // directly below and read afresh.
    row->cancel();
    // The note 押金 shows that the adjustment text is added behind an existing note and doesn't
    // replace it.
    db.conn().execute("update 设备资料表 set 起租日期=:s, 损赔说明='押金', 损赔金额=5 where 设备编码='SB001'",
                      {{"s", Value(dt("2012-04-01"))}});
    row = equipment("SB001");
    ComputeRent(*row, dt("2012-04-30"));
    ASSERT_TRUE(AppendRenewalEntry(db.conn(), "租金表2012", "张三", *row, dt("2012-04-30"), "2012-04-30"));

    auto source = entries("租金表2012");
    ASSERT_EQ(source->rowCount(), 2);
    // The adjustment is made from the row the dataset stands on, so the order of the calls decides
    // which entry is copied. By ID the stop-rent entry comes first, though its month is the later
    // one.
    AppendAdjustmentEntry(db.conn(), "租金表2013", "2013-01", "王五", *source); // the stop-rent entry
    source->next();
    AppendAdjustmentEntry(db.conn(), "租金表2013", "2013-01", "王五", *source); // the renewal entry

    auto adj = entries("租金表2013");
    ASSERT_EQ(adj->rowCount(), 2);
    const Expected common{
        {"日期", "2013-01"},
        {"账目生成", "王五"},
        {"设备编码", "SB001"},
        {"分类编号", 3},
        {"标示编号", "BQ-1"},
        {"设备名称", "挖掘机"},
        {"规格型号", "PC200"},
        {"购置日期", "2010-05-06"},
        {"计量单位", "台"},
        {"标准租价", money("12.5")},
        {"购置价格", money("100000.25")},
        {"设备价值", money("80000")},
        {"名称简码", "WJJ"},
        {"所在单位", "租户甲"},
        {"单位类型", "租赁单位"},
        {"本期租价", money("12.5")},
        {"租金计算", "含停租日"},
        {"本期天数", 0},
        {"调整标志", 1},
    };
    // The source has a stop date but no accounting date, so its stop date fills both. For the
    // renewal below it is the accounting date that fills both. Equal dates are what make a new
    // adjustment count 0 days.
    Expected fromStop = common;
    fromStop.insert(fromStop.end(), {{"起租日期", dt("2012-12-01")},
                                     {"停租日期", dt("2012-12-20")},
                                     {"核算日期", dt("2012-12-20")},
                                     {"损赔说明", "每月预收调整"}});
    expectEntry(*adj, fromStop);
    adj->next();
    Expected fromRenewal = common;
    fromRenewal.insert(fromRenewal.end(), {{"起租日期", dt("2012-04-01")},
                                           {"停租日期", dt("2012-04-30")},
                                           {"核算日期", dt("2012-04-30")},
                                           {"损赔说明", "押金每月预收调整"}});
    expectEntry(*adj, fromRenewal);

    // It counts no day until one of its dates is edited; then stop minus accounting date.
    adj->first();
    ASSERT_TRUE(RecomputeLedgerRow(*adj));
    EXPECT_EQ(adj->asInteger("本期天数"), 0);
    EXPECT_EQ(adj->asMoney("本期总额"), Money());
    // The stop date moves from 20 to 25 December, which gives 5 days and 5 times 12.5, or 62.5.
    // The stop day is not added here although the lessee's rule is 含停租日, because an adjustment
    // counts only the difference.
    adj->setValue("停租日期", Value(dt("2012-12-25")));
    ASSERT_TRUE(RecomputeLedgerRow(*adj));
    EXPECT_EQ(adj->asInteger("本期天数"), 5);
    EXPECT_EQ(adj->asMoney("本期租金"), money("62.5"));
    ASSERT_TRUE(adj->post());

    // A target year without a table fails with the engine's error, for the caller to show.
    EXPECT_THROW(AppendAdjustmentEntry(db.conn(), "租金表2020", "2020-01", "王五", *source), DbError);
    // The equipment table exists, so this call fails because of its name and not for lack of a
    // table.
    EXPECT_THROW(AppendAdjustmentEntry(db.conn(), "设备资料表", "2013-01", "王五", *source), DbError);
    EXPECT_EQ(count("租金表2013"), 2);
    EXPECT_TRUE(prompter.messages().empty());
}

// Everything an equipment row can hold fits its entries: the longest name, the longest note and a
// category number past a small integer's range, through a stop, a renewal and adjustments made
// from adjustments.
TEST_F(LedgerTest, TheWidestEquipmentRowFitsEveryEntry) {
    addEquipment("SB001", "租户甲", dt("2013-01-01"));
    // 255 characters fill 设备名称 exactly to its declared size.
    const QString name(255, QChar(0x540D));
    const QString note(80, QChar(0x6CE8));
    // 70000 is beyond 32767, the most a two-byte integer holds.
    db.conn().execute("update 设备资料表 set 设备名称=:n, 损赔说明=:s, 分类编号=70000 where 设备编码='SB001'",
                      {{"n", name}, {"s", note}});
    auto row = equipment("SB001");
    ComputeRent(*row, dt("2013-02-10"));
    // This call has to precede the renewal, because it makes 租金表2013 and the renewal would fail
    // without it.
    AppendLedgerEntry(db.conn(), "张三", *row, "2013-02-10");
    ASSERT_TRUE(AppendRenewalEntry(db.conn(), "租金表2013", "张三", *row, dt("2013-02-10"), "2013-02-10"));
    EXPECT_TRUE(prompter.messages().empty()) << prompter.last().toStdString();

    auto e = entries("租金表2013");
    ASSERT_EQ(e->rowCount(), 2);
    for (e->first(); !e->eof(); e->next()) {
        EXPECT_EQ(e->asString("设备名称"), name);
        EXPECT_EQ(e->asString("损赔说明"), note);
        EXPECT_EQ(e->asInteger("分类编号"), 70000);
    }
    // Three generations of adjustment, each from the one before.
    QString expected = note;
    // The entries are read again in each round so that last() finds the adjustment made in the
    // round before. The note grows by 6 characters each time, from 80 to 98 after three rounds.
    for (int i = 0; i < 3; ++i) {
        auto src = entries("租金表2013");
        src->last();
        ASSERT_NO_THROW(AppendAdjustmentEntry(db.conn(), "租金表2013", "2013-03", "王五", *src)) << i;
        expected += "每月预收调整";
    }
    e = entries("租金表2013");
    e->last();
    EXPECT_EQ(e->asString("损赔说明"), expected);
    EXPECT_EQ(e->asString("设备名称"), name);
}

// A stop date is filed under the month of the day it names, whatever its spelling; one that names
// no day is refused before anything is written.
TEST_F(LedgerTest, StopDatesAreReadNotCut) {
    // The field stop is the spelling handed to the append, day the date it stands for, and table
    // and month say where the entry must be filed.
    struct Case {
        const char* stop;
        const char* table;
        const char* month;
        const char* day;
    };
    // Cutting the first seven characters would turn 2033-2-1 into the month 2033-2-, so the month
    // has to come from the parsed date. Blanks around the date and a time behind it are accepted
    // too.
    const Case cases[] = {
        {"2033-2-1", "租金表2033", "2033-02", "2033-02-01"},
        {"2033-02-03", "租金表2033", "2033-02", "2033-02-03"},
        {" 2033-11-5 ", "租金表2033", "2033-11", "2033-11-05"},
        {"2034-1-31 00:00:00", "租金表2034", "2034-01", "2034-01-31"},
    };
    addEquipment("SB001", "租户甲", dt("2033-01-01"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop);
        // Each case starts from a newly read row, so no computed value is carried over from the
        // case before.
        auto row = equipment("SB001");
        ComputeRent(*row, dt(c.day));
        AppendLedgerEntry(db.conn(), "张三", *row, c.stop);
        EXPECT_EQ(db.conn()
                      .scalar("select count(*) from " + QString::fromUtf8(c.table) +
                                  " where 日期=:m and 停租日期=:d",
                              {{"m", QString::fromUtf8(c.month)}, {"d", Value(dt(c.day))}})
                      .toInt(),
                  1);
    }
    // Each underscore stands for exactly one character, so any month not written as four
    // characters, a dash and two more would be counted here.
    EXPECT_EQ(db.conn().scalar("select count(*) from 租金表2033 where 日期 not like '____-__'").toInt(), 0);
    auto row = equipment("SB001");
    // In turn: a missing day, no day part, a day February doesn't have, and a year of two digits.
    for (const char* bad : {"2033-2-", "2033-02", "2033-2-30", "33-2-1"})
        EXPECT_THROW(AppendLedgerEntry(db.conn(), "张三", *row, bad), DbError) << bad;
    // The good cases left three entries in 2033 and one in 2034; a total still at 4 shows that the
    // refused dates added nothing.
    EXPECT_EQ(count("租金表2033") + count("租金表2034"), 4);
}
