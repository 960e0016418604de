// `zephctl export` runs only a statement that reads, as the engine judges it, and amounts beyond
// the money range in the file are refused when read, never turned into another number.
#include "data/Connection.h"
#include "data/Dataset.h"
#include "gridtools/DisplayFormat.h"
#include "support/CtlFolderTest.h"
#include "support/TestDb.h"

#include <QFileInfo>
#include <cmath>
#include <limits>

using namespace zeph;
using test::CtlRun;
using test::zephctl;

namespace {

class ExportReads : public test::CtlFolderTest {
protected:
    void SetUp() override {
        CtlFolderTest::SetUp();
        ASSERT_EQ(zephctl({QStringLiteral("create"), dir, QStringLiteral("--demo")}).code, 0);
    }
    CtlRun exportTo(const QString& statement, const QString& file) {
        return zephctl({QStringLiteral("export"), dir, statement, file});
    }
};

} // namespace

TEST_F(ExportReads, AStatementThatWouldChangeAnythingIsRefusedBeforeItRuns) {
    const QString months = QStringLiteral("select count(*) from 历史月份表");
    const QString before = sql(months);
    ASSERT_NE(before, QStringLiteral("0"));
    const QStringList tables = tableNames();
    ASSERT_TRUE(tables.contains(QStringLiteral("历史月份表")));
    const QString file = tmp.path() + QStringLiteral("/out.xlsx");
    QStringList statements = {
        QStringLiteral("delete from 历史月份表"),
        QStringLiteral("update 历史月份表 set 历史月份 = 'x'"),
        QStringLiteral("insert into 历史月份表 (历史月份) values ('x')"),
        QStringLiteral("with m as (select 1) delete from 历史月份表"),
        QStringLiteral("delete from 历史月份表 returning *"),
        QStringLiteral("create table 新表 (a int)"),
        QStringLiteral("drop table 历史月份表"),
        QStringLiteral("pragma user_version = 7"),
        QStringLiteral("begin"),
        QStringLiteral("vacuum"),
        QStringLiteral("attach '") + tmp.path() + QStringLiteral("/other.db' as other"),
    };
    // Writes that look like reads, in the forms the server knows: a WITH whose rows come from a
    // delete, a SELECT that makes a table. (The file's own is the pragma that sets something.)
    if (server->onServer())
        statements << QStringLiteral("with m as (delete from 历史月份表 returning *) select * from m")
                   << QStringLiteral("select * into 新表 from 历史月份表")
                   << QStringLiteral("with m as (select 历史月份 from 历史月份表) select * into 新表 from m");
    for (const QString& s : statements) {
        SCOPED_TRACE(s.toStdString());
        const CtlRun r = exportTo(s, file);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, QStringLiteral("导出只能执行查询语句，这条语句会修改数据，没有执行。\n"));
        EXPECT_FALSE(QFileInfo::exists(file));
        EXPECT_FALSE(QFileInfo::exists(tmp.path() + QStringLiteral("/other.db")));
    }
    EXPECT_EQ(sql(months), before);
    EXPECT_EQ(tableNames(), tables);
    if (!server->onServer()) {
        EXPECT_EQ(sql(QStringLiteral("pragma user_version")), QStringLiteral("0"));
    }

    // Statements that read still export; one the engine cannot prepare is an error of its own.
    for (const QString& s : {QStringLiteral("select * from 历史月份表"),
                             QStringLiteral("with m as (select 历史月份 from 历史月份表) select * from m")}) {
        const CtlRun r = exportTo(s, file);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.endsWith(QLatin1Char('\t') + before + QLatin1Char('\n'))) << r.out.toStdString();
    }
    const QString none = tmp.path() + QStringLiteral("/none.xlsx");
    const CtlRun r = exportTo(QStringLiteral("select * from 没有这张表"), none);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("没有这张表"))) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(none));
}

// Amounts at and beyond the money range, as another tool may have stored them: within the range
// they read back exactly; beyond it the read is refused, naming the column. The server refuses
// what is beyond its own amount column when it is written, in words of ours.
TEST_F(ExportReads, AnAmountBeyondTheMoneyRangeIsRefusedWhenRead) {
    struct Case {
        const char* stored;         // SQL literal
        const char* shown;          // "" when refused
        const char* shownOnServer;  // as shown; nullptr when the server refuses the write
    };
    const Case cases[] = {
        {"922337203685477", "922337203685477", "922337203685477"},
        {"-922337203685477", "-922337203685477", "-922337203685477"},
        // the file keeps the nearest double, the server the digits
        {"922337203685477.5", "922337203685477.4784", "922337203685477.5"},
        {"922337203685477.5808", "", ""},
        {"922337203685478", "", ""},
        {"-922337203685478", "", ""},
        {"999999999999999.9999", "", ""},
        {"9223372036854775807", "", nullptr},
        {"-9223372036854775808", "", nullptr},
        {"1e300", "", nullptr},
        {"-1e300", "", nullptr},
        {"9e999", "", nullptr}, // the file engine's infinity
        {"-9e999", "", nullptr},
    };
    const bool onServer = server->onServer();
    const QString code = sql(QStringLiteral("select min(设备编码) from 设备资料表"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const char* shown = onServer ? c.shownOnServer : c.shown;
        const CtlRun w = zephctl({QStringLiteral("sql"), dir,
                                  QStringLiteral("update 设备资料表 set 标准租价=%1 where 设备编码='%2'")
                                      .arg(QLatin1String(c.stored), code)});
        if (!shown) {
            EXPECT_EQ(w.code, 1);
            EXPECT_TRUE(w.err.contains(QStringLiteral("数值超出了字段允许的范围"))) << w.err.toStdString();
            continue;
        }
        ASSERT_EQ(w.code, 0) << w.err.toStdString();
        const QString query =
            QStringLiteral("select 设备编码, 标准租价 from 设备资料表 where 设备编码='%1'").arg(code);
        CtlRun r = zephctl({QStringLiteral("sql"), dir, query});
        const QString file = tmp.path() + QStringLiteral("/price.xlsx");
        QFile::remove(file);
        CtlRun e = exportTo(query, file);
        if (*shown) {
            EXPECT_EQ(r.code, 0) << r.err.toStdString();
            EXPECT_EQ(r.out.split(u'\n').value(1), code + QLatin1Char('\t') + QLatin1String(shown));
            EXPECT_EQ(e.code, 0) << e.err.toStdString();
        } else {
            EXPECT_EQ(r.code, 1);
            EXPECT_TRUE(r.err.contains(QStringLiteral("字段“标准租价”的金额超出范围")))
                << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
            EXPECT_EQ(e.code, 1);
            EXPECT_TRUE(e.err.contains(QStringLiteral("字段“标准租价”的金额超出范围")))
                << e.err.toStdString();
            EXPECT_FALSE(QFileInfo::exists(file));
            // A list refuses it alike.
            Connection c;
            pointAt(c);
            Dataset d(c);
            d.setSql(query);
            try {
                d.open();
                ADD_FAILURE() << "read an amount beyond the range";
            } catch (const DbError& x) {
                EXPECT_TRUE(x.message().startsWith(QStringLiteral("字段“标准租价”的金额超出范围"))) << x.what();
            }
        }
    }
}

// The edges of the money type in code: conversions never overflow, and an amount that cannot be
// held is refused rather than wrapped.
TEST(MoneyRange, ConversionsAndFormatsAtTheEdges) {
    const std::int64_t max = Money::kMaxUnits;
    EXPECT_EQ(Money::fromUnits(max).toString(), QStringLiteral("922337203685477.5807"));
    EXPECT_EQ(Money::fromUnits(-max).toString(), QStringLiteral("-922337203685477.5807"));
    EXPECT_EQ(Money::fromUnits(max).format(2, true), QStringLiteral("922,337,203,685,477.58"));
    EXPECT_EQ(Money::fromUnits(-max).format(4, false), QStringLiteral("-922337203685477.5807"));
    // The lowest count has no negation; it formats as what it is all the same.
    const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(Money::fromUnits(lowest).format(4, false), QStringLiteral("-922337203685477.5808"));
    EXPECT_EQ(FormatMoney(Money::fromUnits(lowest), QStringLiteral("###,##0.00")),
              QStringLiteral("-922,337,203,685,477.58"));
    EXPECT_EQ(FormatMoney(Money::fromUnits(-max), QStringLiteral("###,##0.0000")),
              QStringLiteral("-922,337,203,685,477.5807"));

    struct IntCase {
        std::int64_t whole;
        bool fits;
    };
    for (const IntCase& c :
         {IntCase{922337203685477, true}, IntCase{-922337203685477, true}, IntCase{922337203685478, false},
          IntCase{-922337203685478, false}, IntCase{std::numeric_limits<std::int64_t>::max(), false},
          IntCase{lowest, false}}) {
        SCOPED_TRACE(c.whole);
        EXPECT_EQ(Money::checkedFromInt(c.whole).has_value(), c.fits);
        if (c.fits)
            EXPECT_EQ(Money::fromInt(c.whole).units(), c.whole * Money::kScale);
        else
            EXPECT_THROW(Money::fromInt(c.whole), MoneyRangeError);
        // Whichever range refuses it, the text names the column.
        try {
            Value(c.whole).coerced(FieldType::Money, QStringLiteral("金额"));
            ADD_FAILURE() << "coerced";
        } catch (const DbError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("字段“金额”的金额超出范围"));
        }
    }
    struct DoubleCase {
        double v;
        bool fits;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const DoubleCase& c :
         {DoubleCase{9.2e14, true}, DoubleCase{-9.2e14, true}, DoubleCase{9.3e14, false},
          DoubleCase{-9.3e14, false}, DoubleCase{1e300, false}, DoubleCase{-1e300, false},
          DoubleCase{std::nan(""), false}, DoubleCase{inf, false}, DoubleCase{-inf, false}}) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(Money::checkedFromDouble(c.v).has_value(), c.fits);
        if (c.fits) {
            EXPECT_EQ(Money::fromDouble(c.v).toDouble(), c.v);
        } else {
            EXPECT_THROW(Money::fromDouble(c.v), MoneyRangeError);
            EXPECT_THROW(Value(c.v).toMoney(), DbError);
        }
    }
}
