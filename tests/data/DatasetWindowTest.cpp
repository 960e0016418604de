// A list read as a window (keys whole, rows by pages, sort and filter in SQL) answers as the same
// list read whole: the in-memory evaluator is the reference.
#include "data/Dataset.h"
#include "data/Schema.h"
#include "support/TestDb.h"
#include "support/WindowReading.h"
#include "support/ZephctlTogether.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

using namespace zeph;

namespace {

const QString kEquipJoin = QStringLiteral(
    "SELECT 设备资料表.*, 设备分类表.分类串, 设备分类表.类名称 FROM 设备资料表 LEFT JOIN 设备分类表 ON "
    "设备资料表.分类编号 = 设备分类表.类别号");

// Rows whose texts hold what a filter could take for its own: case, '%', '_', '\', quotes; with
// empty values, dates and amounts of four decimals. Enough rows for several pages.
void seed(Connection& c, int rows) {
    c.execute(
        QStringLiteral("insert into 设备分类表 (父类号,类名称,分类串,底标识) values (0,'全部','-1-',1)"));
    c.execute(
        QStringLiteral("insert into 设备分类表 (父类号,类名称,分类串,底标识) values (1,'发电机','-1-2-',2)"));
    const char* names[] = {
        "柴油发电机", "Diesel 发电机", "DIESEL pump", "10% 折扣机", "a_b 型", "a\\b 型", "it's 挖掘机",
        "",           "小型挖掘机",    "abc"};
    const char* prices[] = {"120.5", "80", "0.025", "1000", "0.0001", "99.9999", "-3", "0"};
    Connection::Transaction tx(c);
    for (int i = 0; i < rows; ++i) {
        const QString code = QStringLiteral("%1-%2")
                                 .arg(i % 3 == 0 ? "fd" : (i % 3 == 1 ? "FD" : "WJ"))
                                 .arg(i, 4, 10, QLatin1Char('0'));
        Value name = i % 11 == 5 ? Value() : Value(QString::fromUtf8(names[i % 10]));
        Value price = i % 13 == 4 ? Value() : Value(*Money::parse(QString::fromUtf8(prices[i % 8])));
        Value date = i % 4 == 0 ? Value() : Value(QDate(2024, 1 + i % 12, 1 + i % 28));
        c.execute(
            QStringLiteral("insert into 设备资料表 (设备编码,分类编号,设备名称,标准租价,起租日期,本期天数) "
                           "values (:c,:k,:n,:p,:d,:q)"),
            {{QStringLiteral("c"), code},
             {QStringLiteral("k"), i % 5 == 0 ? Value() : Value(1 + i % 2)},
             {QStringLiteral("n"), name},
             {QStringLiteral("p"), price},
             {QStringLiteral("d"), date},
             {QStringLiteral("q"), i % 7}});
    }
    tx.commit();
}

// The visible rows as their codes, in order.
QStringList codes(Dataset& q) {
    QStringList out;
    const int col = q.fieldIndex(QStringLiteral("设备编码"));
    for (int r = 0; r < q.rowCount(); ++r)
        out << q.textAt(r, col);
    return out;
}

// Where a code stands in a list (read whole).
int rowOf(Dataset& whole, const char* code) {
    return QStringList(codes(whole)).indexOf(QString::fromUtf8(code));
}

using Threshold = test::WindowThreshold;

class DatasetWindow : public ::testing::Test {
protected:
    // A window reads 50 rows of its visible order first, the rest when something needs them.
    void SetUp() override {
        Dataset::setWindowFirstRows(50);
        seed(m_db.conn(), kRows);
    }
    void TearDown() override { Dataset::setWindowFirstRows(m_firstRows); }
    const int m_firstRows = Dataset::windowFirstRows();
    // The same list, read whole and read as a window.
    void open(Dataset& whole, Dataset& window, const QString& sql = kEquipJoin) {
        test::openWholeAndWindowed(whole, window, sql);
        ASSERT_FALSE(whole.windowed());
        ASSERT_TRUE(window.windowed());
        ASSERT_EQ(window.rowCount(), kRows);
    }
    static constexpr int kRows = 700; // several pages
    test::TestDb m_db;
};

} // namespace

TEST_F(DatasetWindow, FiltersAndSortsInSqlAsTheRowsReadWhole) {
    Dataset whole(m_db.conn()), window(m_db.conn());
    open(whole, window);
    EXPECT_EQ(codes(window), codes(whole));

    const char* filters[] = {
        "设备名称 like '%diesel%'", // case of Latin letters
        "设备名称 like 'DIESEL%'",
        "设备名称 like '%\\%%' escape '\\'", // a '%' typed, escaped
        "设备名称 like '%10%%'",
        "设备名称 like 'a_b%'",  // '_' stands for itself
        "设备名称 like 'a\\b%'", // and so does '\' without an escape
        "设备名称 like '%''s%'",
        "设备名称 not like '%发电机%'",
        "设备名称 = ''",
        "设备名称 = 'abc' Or 设备名称 = 'ABC '",
        "设备编码 >= 'fd-0100' And 设备编码 < 'FD-0200'",
        "设备编码 = 'WJ-0002'",
        "Not (设备名称 like '%机%')", // an empty name is neither like nor not like
        "设备名称 is null",
        "标准租价 = 0.025",
        "标准租价 >= 80 And 标准租价 < 1000",
        "标准租价 > 99.99995", // more decimals than an amount has
        "标准租价 < 99.99995",
        "标准租价 = 0.00005",
        "标准租价 <> 0 And Not (标准租价 < 0)",
        "标准租价 is not null And 本期天数 > 3",
        "本期天数 = 2 Or (分类编号 is null And 本期天数 <> 0)",
        "起租日期 >= '2024-06-01' And 起租日期 < '2024-09-15'",
        "起租日期 = '2024-03-03'",
        "分类串 like '%-2-%'",
        "类名称 = '发电机' Or 起租日期 is null",
        // a category and what lies below it, as the equipment window filters; a joined column
        // compared on its own and under Not
        "分类串 like '-1-%' And 标准租价 > 0",
        "类名称 <> '发电机' Or 本期天数 = 6",
        "Not (类名称 = '发电机')",
    };
    for (const char* sort : {"", "设备名称 ASC", "标准租价 DESC, 设备名称", "起租日期, 设备编码 DESC"}) {
        whole.setSort(QString::fromUtf8(sort));
        window.setSort(QString::fromUtf8(sort));
        EXPECT_EQ(codes(window), codes(whole)) << sort;
        for (const char* f : filters) {
            SCOPED_TRACE(std::string(f) + " / " + sort);
            whole.setFilter(QString::fromUtf8(f));
            window.setFilter(QString::fromUtf8(f));
            whole.setFiltered(true);
            window.setFiltered(true);
            EXPECT_EQ(codes(window), codes(whole));
            const std::vector<int> cols = {window.fieldIndex(QStringLiteral("标准租价")),
                                           window.fieldIndex(QStringLiteral("本期天数"))};
            const auto a = whole.columnTotals(cols), b = window.columnTotals(cols);
            for (size_t k = 0; k < cols.size(); ++k) {
                EXPECT_EQ(b[k].count, a[k].count);
                EXPECT_EQ(b[k].sum.toString(), a[k].sum.toString());
            }
            whole.setFiltered(false);
            window.setFiltered(false);
        }
    }
    // Neither read its rows whole to answer.
    EXPECT_TRUE(window.windowed());
}

// Everything the grid and the windows use on a list of many rows, the window never holding them.
TEST_F(DatasetWindow, NavigationEditingAndBookmarksOverPages) {
    Dataset whole(m_db.conn()), q(m_db.conn());
    open(whole, q);
    EXPECT_LT(q.memoryBytes(), whole.memoryBytes());
    q.last();
    EXPECT_EQ(q.recNo(), kRows - 1);
    EXPECT_EQ(q.asString(QStringLiteral("设备编码")), whole.textAt(kRows - 1, 0));
    ASSERT_TRUE(q.locate(QStringLiteral("设备编码"), QStringLiteral("FD-0451")));
    EXPECT_EQ(q.recNo(), rowOf(whole, "FD-0451"));
    const auto bm = q.bookmark();

    // An edit posted on a row of a later page, read back from the file.
    q.edit();
    q.setValue(QStringLiteral("设备名称"), QStringLiteral("改过的"));
    ASSERT_TRUE(q.post());
    EXPECT_EQ(m_db.conn()
                  .scalar(QStringLiteral("select 设备名称 from 设备资料表 where 设备编码='FD-0451'"))
                  .toString(),
              QStringLiteral("改过的"));
    // Far away and back: the row shows what was posted.
    q.first();
    for (int r = 0; r < kRows; r += 50)
        (void)q.textAt(r, 1);
    ASSERT_TRUE(q.gotoBookmark(bm));
    EXPECT_EQ(q.asString(QStringLiteral("设备名称")), QStringLiteral("改过的"));

    // The bookmark survives a sort in SQL, and the sort sees the posted value.
    q.setSort(QStringLiteral("设备名称 DESC"));
    EXPECT_TRUE(q.windowed());
    ASSERT_TRUE(q.gotoBookmark(bm));
    EXPECT_EQ(q.asString(QStringLiteral("设备编码")), QStringLiteral("FD-0451"));
    q.setSort({});

    // Append, then remove; both reach the file.
    Threshold t(3);
    q.append();
    q.setValue(QStringLiteral("设备编码"), QStringLiteral("NEW-1"));
    q.setValue(QStringLiteral("标准租价"), *Money::parse(QStringLiteral("12.3456")));
    ASSERT_TRUE(q.post());
    EXPECT_EQ(q.rowCount(), kRows + 1);
    EXPECT_EQ(q.asMoney(QStringLiteral("标准租价")).units(), 123456);
    q.requery();
    ASSERT_TRUE(q.windowed());
    EXPECT_EQ(q.asString(QStringLiteral("设备编码")), QStringLiteral("NEW-1")); // found again
    q.remove();
    EXPECT_EQ(q.rowCount(), kRows);
    EXPECT_EQ(
        m_db.conn().scalar(QStringLiteral("select count(*) from 设备资料表 where 设备编码='NEW-1'")).toInt(),
        0);

    // A computed column cannot be sorted in SQL: the rows are read whole, and still answer.
    Dataset computed(m_db.conn());
    computed.setSql(QStringLiteral("select 设备编码, 本期天数*2 as 双倍 from 设备资料表"));
    computed.open();
    ASSERT_TRUE(computed.windowed());
    computed.setSort(QStringLiteral("双倍 DESC"));
    EXPECT_FALSE(computed.windowed());
    EXPECT_EQ(computed.valueAt(0, 1).toInt(), 12);

    // Small lists stay whole.
    Dataset::setWindowThreshold(kRows * 2);
    Dataset small(m_db.conn());
    small.setSql(kEquipJoin);
    small.open();
    EXPECT_FALSE(small.windowed());
}

// Another program changes and deletes rows while the list is scrolled: rows are shown as they are
// now or empty, the cursor stays on its row, and an edit of a row changed since it was shown is
// refused.
TEST_F(DatasetWindow, RowsChangedByAnotherConnectionWhileScrolling) {
    Connection other;
    other.sameDatabaseAs(m_db.conn());
    other.setBusyTimeout(10000);
    Dataset whole(m_db.conn()), q(m_db.conn());
    open(whole, q, QStringLiteral("select * from 设备资料表"));
    Threshold t(3);
    const int code = q.fieldIndex(QStringLiteral("设备编码"));
    const int name = q.fieldIndex(QStringLiteral("设备名称"));
    ASSERT_TRUE(q.locate(QStringLiteral("设备编码"), QStringLiteral("fd-0000")));
    const QString shownFirst = q.textAt(q.recNo(), name);

    // Rows of pages not read yet: one changed, one deleted, and the row on screen changed.
    other.execute(QStringLiteral("update 设备资料表 set 设备名称='别人改的' where 设备编码='FD-0601'"));
    other.execute(QStringLiteral("delete from 设备资料表 where 设备编码='fd-0603'"));
    other.execute(QStringLiteral(
        "update 设备资料表 set 设备名称='也改了', 备注说明='别人的' where 设备编码='fd-0000'"));

    EXPECT_EQ(q.textAt(rowOf(whole, "FD-0601"), name), QStringLiteral("别人改的"));
    // gone: empty, never another row's values
    EXPECT_EQ(q.textAt(rowOf(whole, "fd-0603"), code), QString());
    EXPECT_EQ(q.textAt(rowOf(whole, "FD-0604"), code), QStringLiteral("FD-0604"));
    EXPECT_EQ(q.recNo(), rowOf(whole, "fd-0000"));
    EXPECT_EQ(q.asString(QStringLiteral("设备编码")), QStringLiteral("fd-0000"));
    EXPECT_EQ(q.textAt(q.recNo(), name), shownFirst); // its page was read before the change

    q.edit();
    q.setValue(QStringLiteral("备注说明"), QStringLiteral("我的"));
    try {
        q.post();
        ADD_FAILURE() << "a post over another user's change went through";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), DbError::Code::Changed);
    }
    EXPECT_EQ(q.asString(QStringLiteral("设备名称")), QStringLiteral("也改了"));
    ASSERT_TRUE(q.post()); // over what is shown now
    EXPECT_EQ(m_db.conn()
                  .scalar(QStringLiteral("select 备注说明 from 设备资料表 where 设备编码='fd-0000'"))
                  .toString(),
              QStringLiteral("我的"));

    // The deleted row: moving onto it and editing it is refused as deleted.
    q.moveTo(rowOf(whole, "fd-0603"));
    q.edit();
    q.setValue(QStringLiteral("备注说明"), QStringLiteral("x"));
    try {
        q.post();
        ADD_FAILURE() << "a post of a deleted row went through";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), DbError::Code::Deleted);
    }
    q.cancel();
    // A sort and a requery leave it out.
    q.setSort(QStringLiteral("设备编码"));
    EXPECT_EQ(q.rowCount(), kRows - 1);
    q.requery();
    EXPECT_EQ(q.rowCount(), kRows - 1);
}

// A long list shows its first rows at once and reads the rest when something needs them: what it
// then holds is every row as it is now, none twice and none lost, whatever others changed between.
TEST_F(DatasetWindow, TheFirstRowsComeFirstAndTheRestWhenNeeded) {
    Connection other;
    other.sameDatabaseAs(m_db.conn());
    other.setBusyTimeout(10000);
    Dataset whole(m_db.conn()), q(m_db.conn());
    test::openWholeAndWindowed(whole, q, kEquipJoin);
    Threshold t(3);
    ASSERT_TRUE(q.windowed());
    EXPECT_EQ(q.rowsReadSoFar(), 50);
    EXPECT_FALSE(q.allRowsRead());
    const int code = q.fieldIndex(QStringLiteral("设备编码"));
    for (int r = 0; r < 50; ++r)
        EXPECT_EQ(q.textAt(r, code), whole.textAt(r, code));
    // The count and the sums of every row, without reading them.
    std::int64_t rows = 0;
    const int price = q.fieldIndex(QStringLiteral("标准租价"));
    const auto totals = q.columnTotals({price}, &rows);
    EXPECT_EQ(rows, kRows);
    EXPECT_EQ(totals[0].sum.toString(), whole.columnTotals({price})[0].sum.toString());
    EXPECT_FALSE(q.allRowsRead());

    // Others delete a row shown and one not yet read, and add one, before the rest is read.
    other.execute(QStringLiteral("delete from 设备资料表 where 设备编码 in ('FD-0010','FD-0400')"));
    other.execute(QStringLiteral("insert into 设备资料表 (设备编码,设备名称) values ('NEW-9','新的')"));
    std::vector<std::pair<int, int>> appended;
    QObject::connect(&q, &Dataset::rowsAppended, [&](int a, int b) { appended.emplace_back(a, b); });
    q.moveTo(60); // past the rows read: the rest is read
    EXPECT_TRUE(q.allRowsRead());
    ASSERT_EQ(appended.size(), 1u);
    EXPECT_EQ(appended[0].first, 50);
    EXPECT_EQ(q.recNo(), 60);
    QStringList now;
    for (int r = 0; r < q.rowCount(); ++r)
        now << q.textAt(r, code);
    // As the list reads now, but 'FD-0010' stays where it was shown (a list read whole shows a
    // row deleted by another program until it is read again, too).
    Dataset fresh(m_db.conn());
    {
        Threshold none(0);
        fresh.setSql(kEquipJoin);
        fresh.open();
    }
    EXPECT_EQ(now.indexOf(QStringLiteral("FD-0010")), rowOf(whole, "FD-0010"));
    EXPECT_EQ(now.removeDuplicates(), 0);
    now.removeOne(QStringLiteral("FD-0010"));
    EXPECT_EQ(now, codes(fresh));
    EXPECT_TRUE(now.contains(QStringLiteral("NEW-9")));

    // A sort keeps the current row when it is among the rows read first, else goes to the first.
    q.setSort(QStringLiteral("设备编码 DESC"));
    EXPECT_FALSE(q.allRowsRead());
    EXPECT_EQ(q.recNo(), 0);
    ASSERT_TRUE(q.locate(QStringLiteral("设备编码"), QStringLiteral("WJ-0698")));
    q.setSort(QStringLiteral("设备编码 DESC"));
    EXPECT_EQ(q.asString(QStringLiteral("设备编码")), QStringLiteral("WJ-0698"));
    // A sort SQL cannot say reads the rows whole, in the list's own order, and keeps the row.
    Dataset computed(m_db.conn());
    computed.setSql(QStringLiteral("select 设备编码, 本期天数*2 as 双倍 from 设备资料表"));
    computed.open();
    ASSERT_FALSE(computed.allRowsRead());
    computed.moveTo(20);
    const QString at20 = computed.asString(QStringLiteral("设备编码"));
    computed.setSort(QStringLiteral("双倍 DESC"));
    EXPECT_FALSE(computed.windowed());
    EXPECT_EQ(computed.asString(QStringLiteral("设备编码")), at20);
    EXPECT_EQ(computed.rowCount(), kRows - 1); // read after both deletes and the insert
    computed.setSort({});
    EXPECT_EQ(codes(computed), codes(fresh));
}

// A long list of a table without a key: read as a window it comes in the order the rows were
// made, as read whole, however they were changed since; its rows are named by the database's own
// row numbers, so an edit through the window is written, and one over another's change refused.
TEST_F(DatasetWindow, ATableWithoutAKeyInTheOrderItsRowsWereMade) {
    Connection& c = m_db.conn();
    c.execute(QStringLiteral("Create Table 记录表2026 (发生时间 String(50) null, 设备编码 String(50) null)"));
    QStringList made;
    {
        Connection::Transaction tx(c);
        for (int i = 0; i < kRows; ++i) {
            // Neither column in the order of making.
            const QString code = QStringLiteral("E%1").arg((i * 7919) % kRows, 4, 10, QLatin1Char('0'));
            c.execute(QStringLiteral("insert into 记录表2026 (发生时间,设备编码) values (:t,:c)"),
                      {{QStringLiteral("t"), QStringLiteral("2026-%1").arg(kRows - i)}, {QStringLiteral("c"), code}});
            made << code;
        }
        tx.commit();
    }
    Connection other;
    other.sameDatabaseAs(c);
    other.execute(QStringLiteral("update 记录表2026 set 发生时间='changed' where 设备编码 in ('E0000','%1')")
                      .arg(made[kRows / 2]));
    other.execute(QStringLiteral("delete from 记录表2026 where 设备编码=:c"), {{QStringLiteral("c"), made[3]}});
    made.removeAt(3);
    const QString sql = QStringLiteral("select * from 记录表2026");
    Dataset whole(c), window(c);
    test::openWholeAndWindowed(whole, window, sql);
    Threshold t(3);
    ASSERT_TRUE(window.windowed());
    ASSERT_EQ(window.fieldCount(), 2) << "no hidden column shows";
    EXPECT_EQ(codes(whole), made);
    EXPECT_EQ(codes(window), made);

    const QString target = made[kRows / 3];
    ASSERT_TRUE(window.locate(QStringLiteral("设备编码"), target));
    window.edit();
    window.setValue(QStringLiteral("发生时间"), QStringLiteral("mine"));
    ASSERT_TRUE(window.post());
    EXPECT_EQ(c.scalar(QStringLiteral("select 发生时间 from 记录表2026 where 设备编码=:c"), {{QStringLiteral("c"), target}})
                  .toString(),
              QStringLiteral("mine"));
    other.execute(QStringLiteral("update 记录表2026 set 发生时间='theirs' where 设备编码=:c"),
                  {{QStringLiteral("c"), target}});
    window.edit();
    window.setValue(QStringLiteral("发生时间"), QStringLiteral("mine again"));
    try {
        window.post();
        ADD_FAILURE() << "a post over another user's change went through";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), DbError::Code::Changed);
    }
    window.cancel();
    window.requery();
    EXPECT_EQ(codes(window), made);
}

// The start-up upgrade gives each column the equipment window sorts by an index, once.
TEST_F(DatasetWindow, TheUpgradeIndexesTheSortColumnsOnce) {
    EXPECT_EQ(AddSortIndexes(m_db.conn()), equipmentSortColumns());
    EXPECT_EQ(AddSortIndexes(m_db.conn()), QStringList());
    const TableDef def = m_db.conn().tableDefinition(QStringLiteral("设备资料表"));
    for (const QString& column : equipmentSortColumns())
        EXPECT_TRUE(std::any_of(def.indexes.begin(), def.indexes.end(), [&](const TableIndexDef& i) {
            return i.columns == QStringList{column};
        })) << column.toStdString();
    // A windowed sort over the indexed column answers as before.
    Dataset whole(m_db.conn()), window(m_db.conn());
    open(whole, window);
    whole.setSort(QStringLiteral("购置价格 DESC, 设备名称"));
    window.setSort(QStringLiteral("购置价格 DESC, 设备名称"));
    EXPECT_EQ(codes(window), codes(whole));
}

// A file made before two of the equipment indexes took more columns gets the wider indexes
// once, under the same names; the rows a holder's list reads by it are the same.
TEST_F(DatasetWindow, TheUpgradeWidensTheListIndexesOnce) {
    Connection& c = m_db.conn();
    AddSortIndexes(c);
    const auto columnsOf = [&](const char* name) {
        const TableDef def = c.tableDefinition(QStringLiteral("设备资料表"));
        for (const TableIndexDef& i : def.indexes)
            if (i.name == QString::fromUtf8(name)) return i.columns;
        return QStringList();
    };
    const QStringList holder{QStringLiteral("所在单位"), QStringLiteral("设备编码")};
    const QStringList amounts{QStringLiteral("分类编号"), QStringLiteral("购置价格"),
                              QStringLiteral("设备价值")};
    EXPECT_EQ(columnsOf("所在单位"), holder);
    EXPECT_EQ(columnsOf("分类编号"), amounts);
    EXPECT_EQ(WidenListIndexes(c), QStringList());
    // Two holders, their rows made in an order other than their codes'.
    c.execute(QStringLiteral(
        "update 设备资料表 set 所在单位 = case when 本期天数 > 2 then '仓库甲' else '租户乙' end"));
    for (const char* name : {"所在单位", "分类编号"}) {
        c.execute(QStringLiteral("drop index %1 on 设备资料表").arg(QString::fromUtf8(name)));
        c.execute(QStringLiteral("Create INDEX %1 ON 设备资料表(%1)").arg(QString::fromUtf8(name)));
    }
    const QString sql =
        kEquipJoin +
        QStringLiteral(" where 设备资料表.所在单位 = :unit order by 所在单位, 设备资料表.设备编码");
    const auto listed = [&] {
        Dataset ds(c);
        ds.setSql(sql);
        ds.setParam(QStringLiteral("unit"), QStringLiteral("租户乙"));
        ds.open();
        return codes(ds);
    };
    const QStringList before = listed();
    ASSERT_FALSE(before.isEmpty());
    EXPECT_EQ(WidenListIndexes(c), (QStringList{QStringLiteral("所在单位"), QStringLiteral("分类编号")}));
    EXPECT_EQ(columnsOf("所在单位"), holder);
    EXPECT_EQ(columnsOf("分类编号"), amounts);
    EXPECT_EQ(WidenListIndexes(c), QStringList());
    EXPECT_EQ(listed(), before);
}

// Two programs starting on a file of the narrower indexes at once both finish the upgrade: the
// indexes are widened, under their names, and every row is kept.
TEST_F(DatasetWindow, TwoUpgradesAtOnceLeaveTheWideIndexes) {
    Connection& c = m_db.conn();
    for (const char* name : {"所在单位", "分类编号"}) {
        c.execute(QStringLiteral("drop index %1 on 设备资料表").arg(QString::fromUtf8(name)));
        c.execute(QStringLiteral("Create INDEX %1 ON 设备资料表(%1)").arg(QString::fromUtf8(name)));
    }
    const QStringList upgrade{QStringLiteral("upgrade"), m_db.dir()};
    const std::vector<test::CtlRun> runs = test::zephctlTogether(c, m_db.dbPath(), {upgrade, upgrade});
    for (const test::CtlRun& r : runs)
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const TableDef def = c.tableDefinition(QStringLiteral("设备资料表"));
    const auto columnsOf = [&](const char* name) {
        for (const TableIndexDef& i : def.indexes)
            if (i.name == QString::fromUtf8(name)) return i.columns;
        return QStringList();
    };
    EXPECT_EQ(columnsOf("所在单位"), (QStringList{QStringLiteral("所在单位"), QStringLiteral("设备编码")}));
    EXPECT_EQ(columnsOf("分类编号"),
              (QStringList{QStringLiteral("分类编号"), QStringLiteral("购置价格"), QStringLiteral("设备价值")}));
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from 设备资料表")).toInt(), kRows);
}

// A list in an order of its own is windowed in that order, a sort and a filter on top of it, as
// the list read whole; an order by expressions is read whole.
TEST_F(DatasetWindow, AListInAnOrderOfItsOwnKeepsItWhenWindowed) {
    const QString ordered = kEquipJoin + QStringLiteral(" order by 类名称 desc, 标准租价, 设备资料表.设备编码");
    Dataset whole(m_db.conn()), window(m_db.conn());
    open(whole, window, ordered);
    EXPECT_EQ(codes(window), codes(whole));
    for (const char* sort : {"设备名称 ASC", "起租日期 DESC"}) {
        whole.setSort(QString::fromUtf8(sort));
        window.setSort(QString::fromUtf8(sort));
        EXPECT_EQ(codes(window), codes(whole)) << sort;
    }
    whole.setFilter(QStringLiteral("设备名称 like '%机%'"));
    window.setFilter(QStringLiteral("设备名称 like '%机%'"));
    whole.setFiltered(true);
    window.setFiltered(true);
    EXPECT_EQ(codes(window), codes(whole));
    window.last();
    whole.last();
    EXPECT_EQ(window.asString(QStringLiteral("设备编码")), whole.asString(QStringLiteral("设备编码")));

    // Positions name the result's columns; an expression cannot be said without the select list.
    for (const auto& [sql, windowed] :
         {std::pair{kEquipJoin + QStringLiteral(" order by 4 desc, 1"), true},
          std::pair{kEquipJoin + QStringLiteral(" order by length(设备名称), 设备资料表.设备编码"), false}}) {
        Dataset a(m_db.conn()), b(m_db.conn());
        test::openWholeAndWindowed(a, b, sql);
        EXPECT_EQ(b.windowed(), windowed) << sql.toStdString();
        EXPECT_EQ(codes(b), codes(a)) << sql.toStdString();
    }
}

// A list is counted once past its first 20,000 rows: shorter than the threshold it is read
// whole, longer it is read as a window; both show every row.
TEST(DatasetWindowThreshold, ALongListIsCountedBeforeItIsWindowed) {
    test::TestDb db;
    Connection& c = db.conn();
    constexpr int kMany = 20500;
    {
        Connection::Transaction tx(c);
        for (int i = 0; i < kMany; ++i)
            c.execute(QStringLiteral("insert into 设备资料表 (设备编码,设备名称) values (:c,'x')"),
                      {{QStringLiteral("c"), QStringLiteral("M%1").arg(i, 6, 10, QLatin1Char('0'))}});
        tx.commit();
    }
    for (const auto& [threshold, windowed] : {std::pair{kMany + 1, false}, std::pair{kMany, true}}) {
        Threshold t(threshold);
        Dataset q(c);
        q.setSql(QStringLiteral("select * from 设备资料表"));
        q.open();
        EXPECT_EQ(q.windowed(), windowed) << threshold;
        EXPECT_EQ(q.rowCount(), kMany);
        q.last();
        EXPECT_EQ(q.asString(QStringLiteral("设备编码")), QStringLiteral("M020499"));
    }
}
