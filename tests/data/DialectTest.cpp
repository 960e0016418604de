// Every statement the system's windows run, written exactly as they write them, must run through
// Connection / Dataset and through `zephctl sql` unchanged.
#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/SqlDialect.h"
#include "data/pg/PgEngine.h"
#include "data/sqlite/SqliteEngine.h"
#include "support/TestDb.h"
#include "support/Zephctl.h"

#include <functional>
#include <gtest/gtest.h>

using namespace zeph;

namespace {
// The indexes of a table by the names the program gave them, sorted, comma-separated.
QString indexNames(Connection& c, const QString& table) {
    QStringList names;
    for (const TableIndexDef& idx : c.tableDefinition(table).indexes)
        names << idx.name;
    names.sort();
    return names.join(QLatin1Char(','));
}
} // namespace

namespace {

const QString kLedgerCreate = QStringLiteral(
    "Create Table 租金表2013 (ID COUNTER null,日期 String(50) null,账目生成 String(50) null,设备编码 "
    "String(50) null,"
    "分类编号 SMALLINT null,标示编号 String(50) null,设备名称 String(200) null,规格型号 String(50) null,"
    "备注说明 String(50) null,购置日期 String(50) null,计量单位 String(50) null,标准租价 money null,"
    "购置价格 money null,设备价值 money null,名称简码 String(50) null,所在单位 String(50) null,本期租价 "
    "money null,"
    "起租日期 Date null,停租日期 Date null,核算日期 Date null,单位类型 String(50) null,损赔金额 money null,"
    "损赔说明 String(50) null,本期天数 SMALLINT null,本期租金 money null,本期总额 money null,审核日期 "
    "String(50) null,"
    "租金计算 String(50) null,生成时间 String(25) null,调整天数 SMALLINT null,调整标志 SMALLINT null)");

struct Stmt {
    const char* sql;
    bool query; // opened as a Dataset (true) or executed (false)
};

// In the order a fresh database meets them.
const Stmt kStatements[] = {
    {"select top 1 * from 设备资料表", true},
    {"Select * from 用户权限表", true},
    {"Select 项目编码,项目名称 from 基础定义表", true},
    {"Create Table 记录表2026 (发生时间 String(50) null \n,设备编码 String(50) null,事件类型 String(50) "
     "null,事件描述 String(200) null\n,人员名称 String(50) null,操作用户 String(50) null)",
     false},
    {"Create INDEX 记录表2026_index ON 记录表2026(发生时间,设备编码)", false},
    {"insert into 历史年份表 (历史年份) values ('2026')", false},
    {"insert into 设备分类表 (父类号,类名称,分类串,底标识) values (0,'全部','-1-',1)", false},
    {"select * From 设备分类表 Order by 类别号", true},
    {"select * From 设备分类表 where 父类号=:父类号 Order by 类别号", true},
    {"Select 底标识 From 设备分类表 Where 类别号=1", true},
    {"SELECT 设备资料表.*, 设备分类表.分类串, 设备分类表.类名称 FROM 设备资料表 LEFT JOIN 设备分类表 ON "
     "设备资料表.分类编号 = 设备分类表.类别号",
     true},
    {"SELECT 单位资料表.*, 单位分类表.分类串, 单位分类表.类名称 FROM 单位资料表 LEFT JOIN 单位分类表 ON "
     "单位资料表.分类编号 = 单位分类表.类别号",
     true},
    {"SELECT 人员资料表.*, 人员分类表.分类串, 人员分类表.类名称 FROM 人员资料表 LEFT JOIN 人员分类表 ON "
     "人员资料表.分类编号 = 人员分类表.类别号",
     true},
    {" Select 分类编号 FROM 设备资料表 LEFT JOIN 设备分类表 ON 设备资料表.分类编号 = 设备分类表.类别号 WHERE "
     "(设备分类表.分类串 LIKE '%-2-%')",
     true},
    {"Delete From 设备分类表 Where (分类串 like '%-2-%') and (类别号<>1)", false},
    {"Delete From 设备资料表 Where 分类编号=-1", false},
    {"Delete From 单位资料表 Where 分类编号=-1", false},
    {"Delete From 人员资料表 Where 分类编号=-1", false},
    {"SELECT 设备资料表.*,单位资料表.单位类型,单位分类表.分类串 FROM 单位分类表 RIGHT JOIN (单位资料表 RIGHT "
     "JOIN 设备资料表 ON 单位资料表.单位简称 = 设备资料表.所在单位) ON 单位分类表.类别号 = "
     "单位资料表.分类编号",
     true},
    {"SELECT 设备资料表.*,单位资料表.单位类型,单位资料表.租金计算,单位分类表.分类串 FROM 单位分类表 RIGHT "
     "JOIN (单位资料表 RIGHT JOIN 设备资料表 ON 单位资料表.单位简称 = 设备资料表.所在单位) ON "
     "单位分类表.类别号 = 单位资料表.分类编号  where (单位分类表.分类串 like '%-1-%')",
     true},
    {"SELECT 单位资料表.*, 单位分类表.分类串, 单位分类表.类名称 FROM 单位资料表 LEFT JOIN 单位分类表 ON "
     "单位资料表.分类编号 = 单位分类表.类别号 Where ((单位资料表.单位类型='内部仓库') or "
     "(单位资料表.单位类型='客户仓库'))",
     true},
    {"SELECT 单位资料表.*, 单位分类表.分类串, 单位分类表.类名称 FROM 单位资料表 LEFT JOIN 单位分类表 ON "
     "单位资料表.分类编号 = 单位分类表.类别号 Where (单位资料表.单位类型<>'已经删除')",
     true},
    {"SELECT 设备资料表.*,单位资料表.单位类型,单位资料表.租金计算,单位分类表.分类串 FROM 单位分类表 RIGHT "
     "JOIN (单位资料表 RIGHT JOIN 设备资料表 ON 单位资料表.单位简称 = 设备资料表.所在单位) ON "
     "单位分类表.类别号 = 单位资料表.分类编号 ",
     true},
    {"select * from 历史月份表 where 历史月份='2013-01'", true},
    {"insert into 历史月份表 (历史月份) values ('2013-01')", false},
    {"select top 1 ID from 租金表2013", true}, // fails before the table exists (the existence probe)
    {"drop table 租金表2013", false},          // likewise
    {nullptr, false},                          // the ledger create statement goes here
    {"Create UNIQUE INDEX ID ON 租金表2013(ID) WITH  PRIMARY", false},
    {"Create INDEX 租金表2013_index ON 租金表2013(日期,账目生成,设备编码)", false},
    {"select top 1 ID from 租金表2013", true},
    {"select 设备编码,起租日期 from 租金表2013 where (日期='2013-01')", true},
    {"SELECT 租金表.*,单位分类表.分类串 FROM 单位分类表 RIGHT JOIN (单位资料表 RIGHT JOIN 租金表2013 AS "
     "租金表  ON 单位资料表.单位简称 = 租金表.所在单位) ON 单位分类表.类别号 = 单位资料表.分类编号\n WHERE "
     "(租金表.日期='2013-01')  order by 租金表.单位类型,所在单位,设备编码 ",
     true},
    {"SELECT 历史月份 from 历史月份表 ORDER BY 历史月份 DESC", true},
    {"Delete From 租金表2013\nWhere ID=1", false},
    {"select top 1 * from 租金表2012", true}, // no 2012 table: must fail cleanly
    {"Create Table 租金表2012 (ID COUNTER null,日期 String(50) null)", false},
    {"Alter Table 租金表2012 Add COLUMN 调整天数 SMALLINT null", false},
    {"Alter Table 租金表2012 Add COLUMN 调整标志 SMALLINT null", false},
    {"Alter Table 设备资料表 Add COLUMN 调整天数 SMALLINT null", false}, // exists already: must fail cleanly
};

} // namespace

namespace {

test::CtlRun zephctlSql(const QString& dir, const QString& statement) {
    return test::zephctl({QStringLiteral("sql"), dir, statement}, 60000);
}

// Runs one statement of the dialect; throws DbError (or a text) when it fails.
using Runner = std::function<void(test::TestDb& db, const QString& sql, bool query)>;

// Through Connection: queries as a Dataset, everything else executed.
void throughConnection(test::TestDb& db, const QString& sql, bool query) {
    if (query) {
        Dataset q(db.conn());
        q.setSql(sql);
        if (sql.contains(QStringLiteral(":父类号"))) q.setParam(QStringLiteral("父类号"), 1);
        q.open();
    } else {
        db.conn().execute(sql);
    }
}

// Through `zephctl sql`, which runs every statement as a Dataset. It takes no parameters: the
// value goes into the text.
void throughZephctl(test::TestDb& db, const QString& sql, bool) {
    db.conn().close();
    QString text = sql;
    text.replace(QStringLiteral(":父类号"), QStringLiteral("1"));
    const test::CtlRun r = zephctlSql(db.dir(), text);
    if (r.code != 0) throw DbError(DbError::Code::Generic, r.err.trimmed());
}

} // namespace

// Every statement quoted for the system runs through both paths: Connection/Dataset and zephctl.
TEST(Dialect, EveryStatementOfTheSystemRuns) {
    for (const auto& [path, runner] :
         {std::pair<const char*, Runner>{"Connection", throughConnection}, {"zephctl sql", throughZephctl}}) {
        SCOPED_TRACE(path);
        test::TestDb db;
        int index = 0;
        for (const Stmt& s : kStatements) {
            ++index;
            const QString sql = s.sql ? QString::fromUtf8(s.sql) : kLedgerCreate;
            // The statements that exist to fail: the probes before the table exists and the
            // upgrade of a column that is there.
            const bool mustFail = (index == 26 || index == 27 || index == 36 || index == 40);
            try {
                runner(db, sql, s.query);
                EXPECT_FALSE(mustFail) << index << ": " << sql.toStdString();
            } catch (const DbError& e) {
                EXPECT_TRUE(mustFail) << index << ": " << sql.toStdString() << " -> " << e.what();
            }
        }
        // The ledger table holds its declared types and both indexes, named per table.
        Dataset q(db.conn());
        q.setSql(QStringLiteral("select * from 租金表2013"));
        q.open();
        EXPECT_EQ(q.fieldCount(), 31);
        EXPECT_EQ(q.field(q.fieldIndex(QStringLiteral("ID"))).type, FieldType::Counter);
        EXPECT_EQ(q.field(q.fieldIndex(QStringLiteral("标准租价"))).type, FieldType::Money);
        EXPECT_EQ(q.field(q.fieldIndex(QStringLiteral("起租日期"))).type, FieldType::Date);
        EXPECT_EQ(q.field(q.fieldIndex(QStringLiteral("本期天数"))).type, FieldType::Short);
        EXPECT_EQ(q.field(q.fieldIndex(QStringLiteral("设备名称"))).size, 200);
        EXPECT_EQ(indexNames(db.conn(), QStringLiteral("租金表2013")), QStringLiteral("ID,租金表2013_index"));
    }
}

// Data definition run through a Dataset is translated once: a counter stays the table's key, an
// index gets its per-table name once, a sized text gets one length check.
TEST(Dialect, DefinitionsAreTranslatedOnce) {
    for (const auto& [path, runner] : {std::pair<const char*, Runner>{"Connection", throughConnection},
                                       {"Dataset",
                                        [](test::TestDb&db, const QString&sql, bool) {
                                            Dataset q(db.conn());
                                            q.setSql(sql);
                                            q.open();
                                        }},
                                       {"zephctl sql", throughZephctl}}) {
        SCOPED_TRACE(path);
        test::TestDb db;
        for (const char* sql :
             {"Create Table T (ID COUNTER, A String(50) null)", "Create INDEX T_index ON T(A)",
              "Create UNIQUE INDEX ID ON T(ID) WITH  PRIMARY", "insert into T (A) values ('x')"}) {
            try {
                runner(db, QString::fromUtf8(sql), false);
            } catch (const DbError& e) {
                ADD_FAILURE() << sql << " -> " << e.what();
            }
        }
        Connection& c = db.conn();
        EXPECT_EQ(indexNames(c, QStringLiteral("T")), QStringLiteral("ID,T_index"));
        if (c.capabilities().singleFile)
            EXPECT_EQ(c.scalar(QStringLiteral("select sql from sqlite_master where name='T'"))
                          .toString()
                          .count(QStringLiteral("CHECK")),
                      1);
        EXPECT_EQ(c.scalar(QStringLiteral("select ID from T")).toInt(), 1);
        EXPECT_THROW(c.execute(QStringLiteral("insert into T (A) values (:a)"),
                               {{QStringLiteral("a"), QString(51, 'a')}}),
                     DbError);
    }
}

TEST(Dialect, TwoYearsOfLedgerTablesEachGetTheirIndexID) {
    test::TestDb db;
    for (const char* year : {"2012", "2013"}) {
        db.conn().execute(QStringLiteral("Create Table 租金表%1 (ID COUNTER null, 日期 String(50) null)")
                              .arg(QLatin1String(year)));
        EXPECT_NO_THROW(db.conn().execute(
            QStringLiteral("Create UNIQUE INDEX ID ON 租金表%1(ID) WITH  PRIMARY").arg(QLatin1String(year))));
    }
    // COUNTER numbers rows itself, and never reuses a deleted number.
    db.conn().execute(QStringLiteral("insert into 租金表2013 (日期) values ('2013-01')"));
    db.conn().execute(QStringLiteral("insert into 租金表2013 (日期) values ('2013-02')"));
    db.conn().execute(QStringLiteral("Delete From 租金表2013 Where ID=2"));
    db.conn().execute(QStringLiteral("insert into 租金表2013 (日期) values ('2013-03')"));
    EXPECT_EQ(db.conn().scalar(QStringLiteral("select max(ID) from 租金表2013")).toInt(), 3);
}

TEST(Dialect, TranslationTable) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"select top 1 * from 设备资料表", "select * from 设备资料表 LIMIT 1"},
        {"SELECT TOP 10 a FROM t ORDER BY a DESC;", "SELECT a FROM t ORDER BY a DESC LIMIT 10"},
        {"select 'top 1' from t", "select 'top 1' from t"},
        {"Create INDEX 记录表2026_index ON 记录表2026(发生时间,设备编码)",
         "CREATE INDEX \"记录表2026.记录表2026_index\" ON \"记录表2026\"(发生时间,设备编码)"},
        {"Alter Table t Add COLUMN 调整天数 SMALLINT null",
         "Alter Table t Add COLUMN 调整天数 SMALLINT null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sql::translate(QString::fromUtf8(c.in), FileDatabaseWriter()).toStdString(),
                  std::string(c.out))
            << c.in;
}

// LIKE takes '%' and '_' as wildcards and every other character as typed, a backslash too, on
// either backend (a server whose LIKE escapes with a backslash is told it has no escape).
TEST(Dialect, LikeTakesABackslashAsTyped) {
    EXPECT_EQ(sql::translate(QStringLiteral("select a from t where (a like :p) and b like '%' || :q || '%' "
                                            "or c like 'x!%' escape '!' order by a"),
                             ServerWriter())
                  .toStdString(),
              "select a from t where (a like :p ESCAPE '') and b like '%' || :q || '%' ESCAPE '' "
              "or c like 'x!%' escape '!' order by a");

    test::TestDb db;
    Connection& c = db.conn();
    c.execute(QStringLiteral("Create Table 样本 (文字 String(20) null)"));
    for (const char* v : {"a\\b", "A\\B", "a%b", "ab", "a_b", "axb", "\\"})
        c.execute(QStringLiteral("insert into 样本 (文字) values (:v)"),
                  {{QStringLiteral("v"), QString::fromUtf8(v)}});
    const struct {
        const char* pattern;
        int count;
    } cases[] = {
        {"a\\b", 2}, // the backslash as typed, Latin case ignored
        {"%\\%", 3}, // every text holding a backslash
        {"a\\%", 2}, // 'a', a backslash, anything
        {"a%b", 6},  // from a to b: all but the lone backslash
        {"a_b", 5},  // three characters from a to b: all but "ab" and the lone backslash
        {"\\", 1},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from 样本 where 文字 like :p"),
                           {{QStringLiteral("p"), QString::fromUtf8(k.pattern)}})
                      .toInt(),
                  k.count)
            << k.pattern;
        // Written into the statement as a quoted text, the same.
        EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from 样本 where 文字 like '%1'")
                               .arg(QString::fromUtf8(k.pattern)))
                      .toInt(),
                  k.count)
            << k.pattern;
    }
}

// Column names read back as the program wrote them, Latin capitals included, on either backend
// (a server keeps unquoted names in lower case).
TEST(Dialect, ColumnNamesReadBackAsWritten) {
    test::TestDb db;
    Connection& c = db.conn();
    c.execute(
        QStringLiteral("Create Table 名称样本 (ID Long null, Email String(20) null, 名称 String(5) null)"));
    c.execute(QStringLiteral("Alter Table 名称样本 Add COLUMN WebSite String(20) null"));
    c.execute(QStringLiteral("insert into 名称样本 (id, EMAIL, 名称, website) values (1, 'a@b', '甲', 'w')"));
    const auto names = [&](const QString& sql) {
        QStringList out;
        auto q = c.query(sql);
        for (int i = 0; i < q->columnCount(); ++i)
            out << q->column(i).name;
        return out.join(u',');
    };
    EXPECT_EQ(names(QStringLiteral("select * from 名称样本")), QStringLiteral("ID,Email,名称,WebSite"));
    EXPECT_EQ(names(QStringLiteral("select id as x, 名称样本.email from 名称样本")),
              QStringLiteral("x,Email"));
}

// A lookup join by the joined table's key is left out whole, wherever it stands; any other join
// is kept (the statement comes back empty).
TEST(Dialect, ALookupJoinByItsKeyIsLeftOut) {
    const sql::FromTable unit{
        QStringLiteral("单位资料表"), QStringLiteral("单位资料表"), QStringLiteral("单位简称"), {}};
    const sql::FromTable byRowId{QStringLiteral("分类表"), QStringLiteral("k"), {}, {}};
    struct Case {
        const sql::FromTable& joined;
        const char* in;
        const char* out; // empty: kept
        const char* column = "";
    } cases[] = {
        {unit,
         "select e.a from 设备 e left join 单位资料表 on 单位资料表.单位简称 = e.所在单位 where e.a > 1",
         "select e.a from 设备 e  where e.a > 1", "e.所在单位"},
        {unit,
         "select e.a from 设备 e LEFT OUTER JOIN \"单位资料表\" ON e.所在单位=\"单位资料表\".\"单位简称\"",
         "select e.a from 设备 e ", "e.所在单位"},
        // inside parentheses, another join after it
        {unit,
         "select 1 from (设备 left join 单位资料表 on 单位资料表.单位简称 = 设备.所在单位) left join 类 on "
         "类.id = 设备.k",
         "select 1 from (设备 ) left join 类 on 类.id = 设备.k", "设备.所在单位"},
        {byRowId, "select 1 from t left join 分类表 as k on k.rowid = t.c", "select 1 from t ", "t.c"},
        // not by the key, a condition of more than one term, an inner join, another alias
        {unit, "select 1 from 设备 e left join 单位资料表 on 单位资料表.名称简码 = e.所在单位", ""},
        {unit, "select 1 from 设备 e left join 单位资料表 on 单位资料表.单位简称 = e.所在单位 and e.x = 1",
         ""},
        {unit, "select 1 from 设备 e inner join 单位资料表 on 单位资料表.单位简称 = e.所在单位", ""},
        {unit, "select 1 from 设备 e left join 单位资料表 u on u.单位简称 = e.所在单位", ""},
        {byRowId, "select 1 from t left join 分类表 as k on k.id = t.c", ""},
    };
    for (const Case& c : cases) {
        const auto j = sql::lookupJoin(QString::fromUtf8(c.in), c.joined, QStringLiteral("rowid"));
        EXPECT_EQ(j ? j->without.toStdString() : std::string(), std::string(c.out)) << c.in;
        if (j) EXPECT_EQ(j->column.toStdString(), std::string(c.column)) << c.in;
    }
}
