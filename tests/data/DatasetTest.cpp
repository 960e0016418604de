/*
 * Drives Dataset, an editable cursor over a query's rows, against a database. Each test builds its
 * own TestDb, so no rows carry over from one to the next, and most fill it with seed(). A dataset
 * gets its SQL and parameters, is opened, and is then read at a cursor; edit() or append() begins
 * a change, setValue() fills it, and post() writes it or cancel() drops it. Results are checked on
 * two sides: what the dataset shows, and what a direct query on the connection finds in the
 * tables.
 */
#include "data/Dataset.h"
#include "support/TestDb.h"

#include <gtest/gtest.h>

using namespace zeph;

namespace {

// The equipment columns come first, which makes 设备资料表 the table that edits and appends through
// this join write to. The left join keeps equipment whose category number finds no category.
const QString kEquipJoin = QStringLiteral(
    "SELECT 设备资料表.*, 设备分类表.分类串, 设备分类表.类名称 FROM 设备资料表 LEFT JOIN 设备分类表 ON "
    "设备资料表.分类编号 = 设备分类表.类别号");

void seed(Connection& c) {
    c.execute(
        QStringLiteral("insert into 设备分类表 (父类号,类名称,分类串,底标识) values (0,'全部','-1-',1)"));
    // Keep this the second insert: 类别号 is not given here, and the tests expect equipment with
    // category 2 to join to this row's '-1-2-'.
    c.execute(
        QStringLiteral("insert into 设备分类表 (父类号,类名称,分类串,底标识) values (1,'发电机','-1-2-',2)"));
    c.execute(QStringLiteral(
        "insert into 设备分类表 (父类号,类名称,分类串,底标识) values (1,'挖掘机','-1-12-',2)"));
    // The values are picked to tell comparisons apart. One code is in small letters, one name
    // holds a quote, and the prices order differently as numbers (1000, 120.5, 80, 0.025) than as
    // text, where "80" would come before "120.5" and "1000".
    struct Row {
        const char* code;
        int cat;
        const char* name;
        const char* price;
    } rows[] = {{"FD-001", 2, "柴油发电机", "120.5"},
                {"fd-002", 2, "汽油发电机", "80"},
                {"WJ-001", 12, "小型挖掘机", "0.025"},
                {"WJ-002", 12, "it's 挖掘机", "1000"}};
    // Values are bound as parameters, so the quote in "it's 挖掘机" needs no doubling. The result of
    // Money::parse is dereferenced at once, so a price added above must be one it can parse.
    for (const auto& r : rows)
        c.execute(QStringLiteral(
                      "insert into 设备资料表 (设备编码,分类编号,设备名称,标准租价) values (:c,:k,:n,:p)"),
                  {{QStringLiteral("c"), QString::fromUtf8(r.code)},
                   {QStringLiteral("k"), r.cat},
                   {QStringLiteral("n"), QString::fromUtf8(r.name)},
                   {QStringLiteral("p"), *Money::parse(QString::fromUtf8(r.price))}});
}

} // namespace

TEST(Dataset, NavigationAndReading) {
    test::TestDb db;
    seed(db.conn());
    Dataset q(db.conn());
    q.setSql(kEquipJoin);
    q.open();
    EXPECT_EQ(q.rowCount(), 4);
    EXPECT_FALSE(q.isEmpty());
    QStringList codes;
    for (q.first(); !q.eof(); q.next())
        codes << q.asString(QStringLiteral("设备编码"));
    // The query names no order. The rows were inserted in case-free code order, so this list holds
    // for either of those two orders.
    EXPECT_EQ(codes, QStringList({"FD-001", "fd-002", "WJ-001", "WJ-002"}));
    EXPECT_TRUE(q.findField(QStringLiteral("分类串")));
    EXPECT_FALSE(q.findField(QStringLiteral("调整标志")));
    // The loop ended past the last row, so the cursor has to return to FD-001 before its fields
    // are read.
    q.first();
    EXPECT_EQ(q.asMoney(QStringLiteral("标准租价")).toString(), QStringLiteral("120.5"));
    EXPECT_EQ(q.asString(QStringLiteral("分类串")), QStringLiteral("-1-2-"));
    EXPECT_TRUE(q.isNull(QStringLiteral("起租日期")));
    EXPECT_EQ(q.asInteger(QStringLiteral("分类编号")), 2);
    // Reading an unknown column throws, while findField above merely reports it as absent; code
    // that probes for an optional column needs findField.
    EXPECT_THROW(q.value(QStringLiteral("没有这列")), DbError);

    // Locate compares text without ASCII case, and exactly otherwise.
    EXPECT_TRUE(q.locate(QStringLiteral("设备编码"), QStringLiteral("FD-002")));
    EXPECT_EQ(q.asString(QStringLiteral("设备编码")), QStringLiteral("fd-002"));
    EXPECT_TRUE(q.locate(QStringLiteral("标准租价"), *Money::parse(QStringLiteral("0.025"))));
    EXPECT_EQ(q.asString(QStringLiteral("设备编码")), QStringLiteral("WJ-001"));
    // "FD-00" begins two of the codes but equals neither: locate compares the whole value, not a
    // prefix.
    EXPECT_FALSE(q.locate(QStringLiteral("设备编码"), QStringLiteral("FD-00")));

    // An empty result still knows its columns.
    Dataset e(db.conn());
    // seed() puts nothing into 用户权限表, so this query returns no row.
    e.setSql(QStringLiteral("select top 1 * from 用户权限表"));
    e.open();
    EXPECT_TRUE(e.isEmpty());
    EXPECT_TRUE(e.eof());
    EXPECT_TRUE(e.findField(QStringLiteral("权限字串")));
}

TEST(Dataset, EditingAJoinWritesItsBaseTableEvenWhenTheKeyChanges) {
    test::TestDb db;
    seed(db.conn());
    Dataset q(db.conn());
    q.setSql(kEquipJoin);
    q.open();
    ASSERT_TRUE(q.locate(QStringLiteral("设备编码"), QStringLiteral("WJ-001")));
    q.edit();
    // The new value replaces the key itself, so post() must find the row by the code it was read
    // with, WJ-001, while writing WJ-100. Looking for the new code would match nothing.
    q.setValue(QStringLiteral("设备编码"), QStringLiteral("WJ-100"));
    // The amount and the date are given as text; setValue converts them to the column's type, as
    // the number 12.5 read back below shows.
    q.setValue(QStringLiteral("标准租价"), QStringLiteral("12.5"));
    q.setValue(QStringLiteral("起租日期"), QStringLiteral("2012-05-17"));
    EXPECT_TRUE(q.post());
    EXPECT_EQ(
        db.conn().scalar(QStringLiteral("select count(*) from 设备资料表 where 设备编码='WJ-001'")).toInt(),
        0);
    EXPECT_EQ(db.conn()
                  .scalar(QStringLiteral("select 标准租价 from 设备资料表 where 设备编码='WJ-100'"))
                  .toDouble(),
              12.5);
    EXPECT_EQ(db.conn()
                  .scalar(QStringLiteral("select 起租日期 from 设备资料表 where 设备编码='WJ-100'"))
                  .toString(),
              QStringLiteral("2012-05-17"));
    // the category table was not touched
    EXPECT_EQ(db.conn().scalar(QStringLiteral("select count(*) from 设备分类表")).toInt(), 3);

    // Append on the join inserts into the first column's table.
    q.append();
    q.setValue(QStringLiteral("设备编码"), QStringLiteral("NEW-1"));
    q.setValue(QStringLiteral("分类编号"), 2);
    ASSERT_TRUE(q.post());
    EXPECT_EQ(
        db.conn().scalar(QStringLiteral("select 分类编号 from 设备资料表 where 设备编码='NEW-1'")).toInt(),
        2);

    // Delete removes exactly the current row.
    ASSERT_TRUE(q.locate(QStringLiteral("设备编码"), QStringLiteral("NEW-1")));
    q.remove();
    // Four seeded rows, one appended and one removed leave four; renaming WJ-001 changed no count.
    // The dataset's own rowCount agrees without a requery.
    EXPECT_EQ(db.conn().scalar(QStringLiteral("select count(*) from 设备资料表")).toInt(), 4);
    EXPECT_EQ(q.rowCount(), 4);
}

TEST(Dataset, EventsOrderAbortAndPostError) {
    test::TestDb db;
    seed(db.conn());
    Dataset q(db.conn());
    q.setSql(QStringLiteral("select * from 设备资料表"));
    QStringList log;
    // Captured by reference, so setting it to true later changes what the beforePost handler
    // answers.
    bool allowPost = false;
    q.beforeInsert = [&](Dataset&) {
        log << "beforeInsert";
        return true;
    };
    // Runs inside append(), when the new row is already open for input, so it may call setValue.
    // The unit it sets is still there after the post.
    q.afterInsert = [&](Dataset& d) {
        log << "afterInsert";
        d.setValue(QStringLiteral("计量单位"), QStringLiteral("台")); // defaults of a new row
    };
    q.beforeEdit = [&](Dataset&) {
        log << "beforeEdit";
        return true;
    };
    q.beforePost = [&](Dataset&) {
        log << "beforePost";
        return allowPost;
    };
    q.afterPost = [&](Dataset&) { log << "afterPost"; };
    // Abort makes post() return false instead of throwing and leaves the row in Insert with its
    // values, so that the code can be corrected and posted again.
    q.onPostError = [&](Dataset&, const DbError& e) {
        log << "postError";
        return e.code() == DbError::Code::Constraint ? Dataset::PostErrorAction::Abort
                                                     : Dataset::PostErrorAction::Fail;
    };
    q.open();
    q.append();
    q.setValue(QStringLiteral("设备编码"), QStringLiteral("FD-001")); // a duplicate, in other letter case too
    // A refusal by beforePost comes before anything is written, so neither onPostError nor
    // afterPost runs.
    EXPECT_FALSE(q.post());                                           // aborted by beforePost
    EXPECT_EQ(q.state(), Dataset::State::Insert);
    allowPost = true;
    q.setValue(QStringLiteral("设备编码"), QStringLiteral("fd-001"));
    EXPECT_FALSE(q.post()); // the unique key (case-free) refuses it; onPostError aborts quietly
    EXPECT_EQ(q.state(), Dataset::State::Insert);
    q.setValue(QStringLiteral("设备编码"), QStringLiteral("FD-009"));
    EXPECT_TRUE(q.post());
    EXPECT_EQ(q.asString(QStringLiteral("计量单位")), QStringLiteral("台"));
    q.edit();
    q.cancel();
    // The three posts read as beforePost alone, beforePost with postError, and beforePost with
    // afterPost. The cancelled edit adds just beforeEdit, since cancel() posts nothing.
    EXPECT_EQ(log, QStringList({"beforeInsert", "afterInsert", "beforePost", "beforePost", "postError",
                                "beforePost", "afterPost", "beforeEdit"}));
}

TEST(Dataset, RefusesValuesThatDoNotFitTheirColumn) {
    test::TestDb db;
    seed(db.conn());
    Dataset q(db.conn());
    q.setSql(QStringLiteral("select * from 设备资料表"));
    q.open();
    q.edit();
    // 名称简码 is Text(10): ten Chinese characters fit, eleven do not.
    EXPECT_NO_THROW(q.setValue(QStringLiteral("名称简码"), QString(10, QChar(0x8BBE))));
    try {
        // Ten of these characters already take 30 bytes in UTF-8, so the limit of 10 counts
        // characters and not bytes. The refusal comes from setValue, before any post.
        q.setValue(QStringLiteral("名称简码"), QString(11, QChar(0x8BBE)));
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), DbError::Code::TooLong);
        EXPECT_EQ(e.message(), QStringLiteral("字段“名称简码”最多只能输入 10 个字符。"));
    }
    EXPECT_THROW(q.setValue(QStringLiteral("标准租价"), QStringLiteral("十元")), DbError);
    // February 2012 has 29 days: the text has the form of a date but names none.
    EXPECT_THROW(q.setValue(QStringLiteral("起租日期"), QStringLiteral("2012-02-30")), DbError);
    EXPECT_THROW(q.setValue(QStringLiteral("调整天数"), 70000), DbError);
    // The ten characters accepted above are still pending; cancel drops them, so they never reach
    // the table.
    q.cancel();
    // The engine itself refuses too long a text that bypasses the dataset.
    try {
        db.conn().execute(QStringLiteral("update 设备资料表 set 名称简码=:v"),
                          {{QStringLiteral("v"), QString(11, 'A')}});
        FAIL();
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), DbError::Code::TooLong);
    }
}

TEST(Dataset, HostileTextsAreStoredAsTyped) {
    test::TestDb db;
    // The texts cover quotes, backslashes, LIKE wildcards, an SQL statement, no text at all, and a
    // character outside the basic plane, which takes two QChars. QString() compares equal to an
    // empty string, so the check holds whether the column gives back null or empty text.
    const QString texts[] = {QStringLiteral("it's"),
                             QStringLiteral("a\\b"),
                             QStringLiteral("100%_x"),
                             QStringLiteral("'); drop table 设备资料表; --"),
                             QString(),
                             QStringLiteral("Ω≈ç √ 𝄞 ÄÖ"),
                             QString(50, QChar(0x4E2D))};
    int n = 0;
    for (const QString& t : texts) {
        const QString code = QStringLiteral("K%1").arg(n++);
        db.conn().execute(QStringLiteral("insert into 设备资料表 (设备编码,设备名称) values (:c,:n)"),
                          {{QStringLiteral("c"), code}, {QStringLiteral("n"), t}});
        Dataset q(db.conn());
        q.setSql(QStringLiteral("select 设备名称 from 设备资料表 where 设备编码=:c"));
        // The parameter is set before open(), which runs the query.
        q.setParam(QStringLiteral("c"), code);
        q.open();
        EXPECT_EQ(q.asString(QStringLiteral("设备名称")), t);
    }
    // The text with "drop table" was stored as data and not run.
    EXPECT_TRUE(db.conn().tableExists(QStringLiteral("设备资料表")));
}

TEST(Dataset, SortFilterFindAndBookmarks) {
    test::TestDb db;
    seed(db.conn());
    Dataset q(db.conn());
    q.setSql(kEquipJoin);
    q.open();
    q.setSort(QStringLiteral("标准租价 DESC"));
    QStringList order;
    for (q.first(); !q.eof(); q.next())
        order << q.asString(QStringLiteral("设备编码"));
    EXPECT_EQ(order, QStringList({"WJ-002", "FD-001", "fd-002", "WJ-001"}));
    q.setSort(QStringLiteral("设备编码 ASC")); // case-free: fd-002 sorts with FD-001
    // Rows count from 0 in the sorted order. Comparing letter case would put fd-002 last, at row
    // 3, because small letters follow capitals in ASCII.
    EXPECT_EQ(q.textAt(1, q.fieldIndex(QStringLiteral("设备编码"))), QStringLiteral("fd-002"));

    // Category 2 must not match category 12.
    q.setFilter(QStringLiteral("分类串 like '%-2-%'"));
    // setFilter only takes the expression; rows are hidden once filtering is switched on. The
    // dashes on both sides keep '-1-12-' out, as its 2 follows a 1.
    q.setFiltered(true);
    EXPECT_EQ(q.rowCount(), 2);
    q.setFiltered(false);
    EXPECT_EQ(q.rowCount(), 4);

    // For example, the Or case finds WJ-001 by its price and both FD codes, fd-002 included
    // because like ignores letter case, which makes 3. The last case finds none, as no seeded name
    // holds a backslash or an underscore.
    struct Case {
        const char* filter;
        int rows;
    } cases[] = {
        {"设备名称 like '%挖掘机%'", 2},
        {"设备名称 like 'it''s%'", 1},
        {"设备编码 = 'fd-001'", 1},
        {"标准租价 >= 80 And 标准租价 < 1000", 2},
        {"标准租价 = 0.025 Or 设备编码 like 'FD%'", 3},
        {"(设备编码 like 'WJ%') And Not (标准租价 > 1)", 1},
        {"起租日期 is null", 4},
        {"设备编码 <> 'WJ-001'", 3},
        {"设备名称 like '%\\_%'", 0},
    };
    for (const auto& c : cases) {
        q.setFilter(QString::fromUtf8(c.filter));
        q.setFiltered(true);
        EXPECT_EQ(q.rowCount(), c.rows) << c.filter;
        q.setFiltered(false);
    }
    // setFilter parses at once, so these throw although filtering is off: a missing operand, an
    // unknown column, text against an amount, an open quote, an open bracket and an unknown
    // operator.
    for (const char* bad : {"设备编码 = ", "没有 = 'x'", "标准租价 > 'abc'", "设备编码 = 'x",
                            "(设备编码 = 'x'", "设备编码 ~ 1"})
        EXPECT_THROW(q.setFilter(QString::fromUtf8(bad)), DbError) << bad;

    // Find works with the filter off, over the sorted rows, in both directions.
    q.setFilter(QStringLiteral("设备编码 like 'WJ%'"));
    ASSERT_TRUE(q.findFirst());
    EXPECT_EQ(q.asString(QStringLiteral("设备编码")), QStringLiteral("WJ-001"));
    ASSERT_TRUE(q.findNext());
    EXPECT_EQ(q.asString(QStringLiteral("设备编码")), QStringLiteral("WJ-002"));
    // A failed find leaves the cursor on WJ-002; had it moved past the end, findPrior would land
    // on WJ-002 again instead of WJ-001.
    EXPECT_FALSE(q.findNext());
    ASSERT_TRUE(q.findPrior());
    EXPECT_EQ(q.asString(QStringLiteral("设备编码")), QStringLiteral("WJ-001"));
    ASSERT_TRUE(q.findLast());
    EXPECT_EQ(q.asString(QStringLiteral("设备编码")), QStringLiteral("WJ-002"));

    // Bookmarks survive sorting and filtering, and die with a requery.
    const auto bm = q.bookmark();
    q.setSort(QStringLiteral("标准租价 ASC"));
    q.first();
    ASSERT_TRUE(q.gotoBookmark(bm));
    EXPECT_EQ(q.asString(QStringLiteral("设备编码")), QStringLiteral("WJ-002"));
    q.setFilter(QStringLiteral("设备编码 like 'FD%'"));
    q.setFiltered(true);
    EXPECT_FALSE(q.gotoBookmark(bm)); // filtered out
    q.setFiltered(false);
    // The bookmarked row is still in the table, yet its bookmark ends here: it belongs to one
    // reading of the rows.
    q.requery();
    EXPECT_FALSE(q.bookmarkValid(bm));
}

TEST(Dataset, RequeryKeepsTheCurrentRow) {
    test::TestDb db;
    seed(db.conn());
    Dataset q(db.conn());
    q.setSql(QStringLiteral("select * from 设备资料表"));
    q.open();
    ASSERT_TRUE(q.locate(QStringLiteral("设备编码"), QStringLiteral("WJ-001")));
    // Inserted past the dataset, so the requery has to bring it in. 'AAA' sorts before the seeded
    // codes; in a list by code WJ-001 would move from row 2 to row 3, and the cursor must follow
    // the row, not its number.
    db.conn().execute(QStringLiteral("insert into 设备资料表 (设备编码) values ('AAA')"));
    q.requery();
    EXPECT_EQ(q.rowCount(), 5);
    EXPECT_EQ(q.asString(QStringLiteral("设备编码")), QStringLiteral("WJ-001"));
}

TEST(Dataset, TheMovementQueryKeepsPlainNamesAndPostsToTheEquipment) {
    test::TestDb db;
    seed(db.conn());
    db.conn().execute(
        QStringLiteral("insert into 单位分类表 (父类号,类名称,分类串,底标识) values (0,'全部','-1-',1)"));
    db.conn().execute(QStringLiteral("insert into 单位资料表 (单位简称,名称简码,分类编号,单位类型,租金计算) "
                                     "values ('宏达','HD',1,'租赁单位','含停租日')"));
    db.conn().execute(
        QStringLiteral("update 设备资料表 set 所在单位='宏达', 名称简码='CYFDJ' where 设备编码='FD-001'"));
    Dataset q(db.conn());
    // Equipment stands on the right of the outer join, so equipment without a matching unit stays
    // in the list, with the unit's columns empty.
    q.setSql(QStringLiteral("SELECT 设备资料表.*,单位资料表.单位类型,单位资料表.租金计算,单位分类表.分类串 "
                            "FROM 单位分类表 RIGHT JOIN (单位资料表 "
                            "RIGHT JOIN 设备资料表 ON 单位资料表.单位简称 = 设备资料表.所在单位) ON "
                            "单位分类表.类别号 = 单位资料表.分类编号 "));
    q.open();
    for (const char* name : {"设备编码", "分类编号", "名称简码", "单位类型", "租金计算", "分类串"})
        EXPECT_GE(q.fieldIndex(QString::fromUtf8(name)), 0) << name;
    ASSERT_TRUE(q.locate(QStringLiteral("设备编码"), QStringLiteral("FD-001")));
    EXPECT_EQ(q.asString(QStringLiteral("租金计算")), QStringLiteral("含停租日"));
    EXPECT_EQ(q.asString(QStringLiteral("名称简码")), QStringLiteral("CYFDJ"));
    // 'cyf' matches CYFDJ on FD-001 despite its case, and 挖 matches the two WJ rows, which gives
    // 3.
    q.setFilter(QStringLiteral("名称简码 like '%cyf%' Or 设备名称 like '%挖%'"));
    q.setFiltered(true);
    EXPECT_EQ(q.rowCount(), 3);
    q.setFiltered(false);
    ASSERT_TRUE(q.locate(QStringLiteral("设备编码"), QStringLiteral("FD-001")));
    q.edit();
    q.setValue(QStringLiteral("所在单位"), QStringLiteral("一号仓库"));
    // An empty Value clears the field.
    q.setValue(QStringLiteral("起租日期"), Value());
    ASSERT_TRUE(q.post());
    EXPECT_EQ(db.conn()
                  .scalar(QStringLiteral("select 所在单位 from 设备资料表 where 设备编码='FD-001'"))
                  .toString(),
              QStringLiteral("一号仓库"));
    // The edit changed which unit the equipment names; the unit's own row keeps its name.
    EXPECT_EQ(db.conn().scalar(QStringLiteral("select 单位简称 from 单位资料表")).toString(),
              QStringLiteral("宏达"));
}

TEST(Dataset, ARefusedPostKeepsTheRowAndTheCursor) {
    test::TestDb db;
    seed(db.conn());
    Dataset q(db.conn());
    q.setSql(QStringLiteral("select * from 设备资料表"));
    q.beforePost = [](Dataset& d) {
        return !d.asString(QStringLiteral("设备名称")).contains(QLatin1Char('\''));
    };
    q.open();
    q.edit();
    q.setValue(QStringLiteral("设备名称"), QStringLiteral("it's"));
    const int row = q.recNo();
    // Moving away from a row being edited posts it first. When that post is refused, the move does
    // not happen and the edit stays open; append() and setSort() below follow the same rule.
    q.next();
    EXPECT_EQ(q.recNo(), row);
    EXPECT_EQ(q.state(), Dataset::State::Edit);
    q.append();
    EXPECT_EQ(q.state(), Dataset::State::Edit);
    EXPECT_EQ(q.rowCount(), 4);
    q.setSort(QStringLiteral("设备编码 DESC"));
    EXPECT_EQ(q.sort(), QString());
    q.setValue(QStringLiteral("设备名称"), QStringLiteral("好的名字"));
    // Now the pending post is accepted, so this one call both saves the name and moves on a row.
    q.next();
    EXPECT_EQ(q.recNo(), row + 1);
    EXPECT_EQ(
        db.conn().scalar(QStringLiteral("select count(*) from 设备资料表 where 设备名称='好的名字'")).toInt(),
        1);
}

// A delete that deletes nothing is an error, not a success: a row whose key is empty (a table
// made with a unique index, which takes empty keys), and a row another user has deleted meanwhile.
TEST(Dataset, ARemoveThatDeletesNothingFails) {
    test::TestDb db;
    Connection& c = db.conn();
    c.execute(QStringLiteral("Create Table 旧表 (编码 String(10) null, 名称 String(10) null)"));
    c.execute(QStringLiteral("Create UNIQUE INDEX PrimaryKey ON 旧表(编码) WITH  PRIMARY"));
    c.execute(QStringLiteral("insert into 旧表 (名称) values ('无编码')"));
    c.execute(QStringLiteral("insert into 旧表 (编码,名称) values ('A','甲')"));
    c.execute(QStringLiteral("insert into 旧表 (编码,名称) values ('B','乙')"));
    Dataset q(c);
    q.setSql(QStringLiteral("select * from 旧表 order by 名称"));
    q.open();
    // This row has no code, so no key value can name it in a delete.
    ASSERT_TRUE(q.locate(QStringLiteral("名称"), QStringLiteral("无编码")));
    EXPECT_THROW(q.remove(), DbError);
    ASSERT_TRUE(q.locate(QStringLiteral("编码"), QStringLiteral("B")));
    // Deleted through the connection, so the dataset still shows B and can locate it; only
    // remove() finds out that it is gone.
    c.execute(QStringLiteral("delete from 旧表 where 编码='B'")); // another user
    EXPECT_THROW(q.remove(), DbError);
    ASSERT_TRUE(q.locate(QStringLiteral("编码"), QStringLiteral("A")));
    EXPECT_NO_THROW(q.remove());
    q.requery();
    // Of three rows, A was removed here and B by the direct delete. The row without a code
    // remains, so its failed remove took nothing away.
    EXPECT_EQ(q.rowCount(), 1);
    EXPECT_EQ(q.asString(QStringLiteral("名称")), QStringLiteral("无编码"));
}

// A result that names no row of a table (a grouped list) cannot be saved: an edit of it is
// refused, never reported as saved with nothing written.
TEST(Dataset, AnEditOfRowsThatNameNoTableIsRefused) {
    test::TestDb db;
    Connection& c = db.conn();
    c.execute(QStringLiteral("insert into 设备资料表 (设备编码,设备名称) values ('G1','发电机')"));
    Dataset d(c);
    // The result carries no 设备编码, and one grouped row could stand for several pieces of equipment,
    // so nothing in it says which row to update.
    d.setSql(QStringLiteral("select 设备名称 from 设备资料表 group by 设备名称"));
    d.open();
    ASSERT_EQ(d.rowCount(), 1);
    d.edit();
    d.setValue(QStringLiteral("设备名称"), QStringLiteral("水泵"));
    try {
        d.post();
        // Unlike FAIL(), this does not leave the test, so the cancel and the check of the stored
        // name still run.
        ADD_FAILURE() << "the edit was taken as saved";
    } catch (const DbError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("这个查询的结果不能修改。"));
    }
    d.cancel();
    EXPECT_EQ(c.scalar(QStringLiteral("select 设备名称 from 设备资料表 where 设备编码='G1'")).toString(),
              QStringLiteral("发电机"));
}
