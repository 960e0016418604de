// The equipment lists' quick filter over a long list (read as a window, its filter in SQL through
// the substring index) finds the same rows as over the list read whole, where the typed text is
// matched in memory: the in-memory matching is the reference.
#include "data/Dataset.h"
#include "data/Schema.h"
#include "data/Startup.h"
#include "movements/TSelectSheBeiForm.h"
#include "support/TestDb.h"
#include "support/WindowReading.h"

#include <gtest/gtest.h>

using namespace zeph;

namespace {

const QString kTable = QStringLiteral("设备资料表");
const QString kPlain = QStringLiteral("select * from 设备资料表");
const QString kJoined = QStringLiteral(
    "SELECT 设备资料表.*, 设备分类表.类名称 FROM 设备资料表 LEFT JOIN 设备分类表 ON "
    "设备资料表.分类编号 = 设备分类表.类别号");

// Texts in each searched column, with what a pattern could take for its own: letter case, '%',
// '_', '\', quotes, spaces, Chinese, and texts of one or two characters.
struct Row {
    const char* code;
    const char* shortCode;
    const char* name;
    const char* spec;
    const char* mark;
    const char* note;
};
const Row kRows[] = {
    {"GG-001", "GGJ", "钢管脚手架", "Φ48×3.5", "A-01", nullptr},
    {"gg-002", "ggj", "钢管 脚手架", "6m", nullptr, "含扣件"},
    {"KJ-010", "KJ", "直角扣件", "GB15831", "b_02", "10% 折旧"},
    {"KJ-011", "KJ", "旋转扣件", "gb15831", "b%02", "100 折旧"},
    {"MB-100", "MB", "Steel Form 模板", "1500*600", "c\\03", "it's new"},
    {"MB-101", "MB", "steel form 模板", "1500x600", "c\\\\03", "It'S NEW"},
    {"XX-1", "X", "Diesel 发电机", "DIESEL-80KW", "手架", "x"},
    {"ZZ-999", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"AB%C", "ABC", "a_b 型", "a\\b", "ABC", "abc"},
    {"ABC-7", "aBc", "abcd", "ABCD", "%_\\", "_"},
};
const char* const kTyped[] = {
    "钢管脚",   "脚手架", "手架", "架",  "gg-0",  "GG-0",  "ggj",   "扣件",    "15831", "GB158",
    "10%",      "0% 折", "b_0",  "b%0", "c\\0",  "c\\\\", "it's", "IT'S N", "steel f", "1500*6",
    "1500x",    "a_b",    "a\\b", "abc", "ABCD", "%_\\",  "_",    "%",      "x",       "不存在的",
    "diesel-8", "Φ48",    "1",    "ab",
};

void insertRow(Connection& c, const Row& r) {
    const auto v = [](const char* s) { return s ? Value(QString::fromUtf8(s)) : Value(); };
    c.execute(QStringLiteral("insert into 设备资料表 (设备编码,名称简码,设备名称,规格型号,标示编号,备注说明) "
                             "values (:a,:b,:c,:d,:e,:f)"),
              {{QStringLiteral("a"), v(r.code)},
               {QStringLiteral("b"), v(r.shortCode)},
               {QStringLiteral("c"), v(r.name)},
               {QStringLiteral("d"), v(r.spec)},
               {QStringLiteral("e"), v(r.mark)},
               {QStringLiteral("f"), v(r.note)}});
}

// Many copies of the rows, so that a list is long enough for pages of its own.
void seed(Connection& c, int copies) {
    Connection::Transaction tx(c);
    for (int k = 0; k < copies; ++k)
        for (Row r : kRows) {
            const QByteArray code = QByteArray(r.code) + "/" + QByteArray::number(k);
            r.code = code.constData();
            insertRow(c, r);
        }
    tx.commit();
}

QStringList codes(const Dataset& q) {
    QStringList out;
    const int col = q.fieldIndex(QStringLiteral("设备编码"));
    for (int r = 0; r < q.rowCount(); ++r)
        out << q.textAt(r, col);
    return out;
}
std::string shown(const Dataset& q) {
    return codes(q).join(QLatin1Char(' ')).toStdString();
}

using Threshold = test::WindowThreshold;

// The list read whole and read as a window, both quick-filtered by the typed text as the windows
// do it; the windowed rows must be the whole list's.
void expectSameRows(Dataset& whole, Dataset& window, const QString& typed) {
    SCOPED_TRACE(typed.toStdString());
    for (Dataset* q : {&whole, &window}) {
        q->setFiltered(false);
        q->setFilter(TSelectSheBeiForm::QuickFilterExpr(typed));
        q->setFiltered(true);
    }
    ASSERT_TRUE(window.windowed());
    EXPECT_EQ(shown(window), shown(whole));
    const std::vector<int> cols = {window.fieldIndex(QStringLiteral("设备编码"))};
    EXPECT_EQ(window.columnTotals(cols)[0].count, whole.columnTotals(cols)[0].count);
}

void openBoth(Dataset& whole, Dataset& window, const QString& sql) {
    test::openWholeAndWindowed(whole, window, sql);
    ASSERT_FALSE(whole.windowed());
    ASSERT_TRUE(window.windowed());
}

bool coversQuickSearch(Connection& c) {
    const QStringList have = c.substringIndexColumns(kTable);
    for (const QString& col : quickSearchColumns())
        if (!have.contains(col, Qt::CaseInsensitive)) return false;
    return true;
}

class QuickFilterIndex : public ::testing::Test {
protected:
    test::TestDb m_db;
};

} // namespace

TEST_F(QuickFilterIndex, WindowedListFindsWhatTheWholeListFinds) {
    Connection& c = m_db.conn();
    seed(c, 30);
    // (On a server of the C character classes it says in a note that Chinese texts go without.)
    AddQuickSearchIndex(c);
    ASSERT_TRUE(coversQuickSearch(c));
    // The index answers texts of three characters or more; shorter ones stay with LIKE.
    Params p;
    EXPECT_TRUE(c.substringCondition(kTable, QStringLiteral("t"),
                                     {{QStringLiteral("设备名称"), QStringLiteral("t.设备名称"), QStringLiteral("脚手架")},
                                      {QStringLiteral("设备编码"), QStringLiteral("t.设备编码"), QStringLiteral("GG-")}},
                                     p));
    EXPECT_FALSE(c.substringCondition(
        kTable, QStringLiteral("t"), {{QStringLiteral("设备名称"), QStringLiteral("t.设备名称"), QStringLiteral("手架")}}, p));
    EXPECT_FALSE(c.substringCondition(
        kTable, QStringLiteral("t"), {{QStringLiteral("所在单位"), QStringLiteral("t.所在单位"), QStringLiteral("一号仓")}}, p));

    for (const QString& sql : {kPlain, kJoined}) {
        SCOPED_TRACE(sql.toStdString());
        Dataset whole(c), window(c);
        openBoth(whole, window, sql);
        for (const char* typed : kTyped)
            expectSameRows(whole, window, QString::fromUtf8(typed));
        // Sorted, the same rows come in the same order.
        whole.setSort(QStringLiteral("设备名称 DESC, 设备编码"));
        window.setSort(QStringLiteral("设备名称 DESC, 设备编码"));
        for (const char* typed : {"扣件", "abc", "c\\0"})
            expectSameRows(whole, window, QString::fromUtf8(typed));
    }
}

TEST_F(QuickFilterIndex, RowsWrittenByAnotherProgramAreFoundOrGoneAfterARequery) {
    Connection& c = m_db.conn();
    seed(c, 5);
    AddQuickSearchIndex(c);
    ASSERT_TRUE(coversQuickSearch(c));
    Dataset whole(c), window(c);
    openBoth(whole, window, kPlain);
    expectSameRows(whole, window, QStringLiteral("脚手架"));
    const QStringList before = codes(window);

    Connection other;
    other.sameDatabaseAs(c);
    {
        Connection::Transaction tx(other);
        insertRow(other, {"NEW-1", nullptr, "新到 脚手架", nullptr, nullptr, nullptr});
        insertRow(other, {"NEW-2", nullptr, nullptr, nullptr, nullptr, "备用脚手架配件"});
        // A name changed to the text, another away from it; a row with it deleted.
        other.execute(QStringLiteral("update 设备资料表 set 设备名称='脚手架钢管' where 设备编码='KJ-010/0'"));
        other.execute(QStringLiteral("update 设备资料表 set 设备名称='钢管' where 设备编码='GG-001/1'"));
        other.execute(QStringLiteral("delete from 设备资料表 where 设备编码='gg-002/2'"));
        // A change of columns the index does not hold leaves it as it is.
        other.execute(QStringLiteral("update 设备资料表 set 所在单位='一号仓库' where 设备编码='GG-001/3'"));
        tx.commit();
    }
    Threshold t(3);
    for (Dataset* q : {&whole, &window})
        q->requery();
    expectSameRows(whole, window, QStringLiteral("脚手架"));
    const QStringList after = codes(window);
    for (const char* code : {"NEW-1", "NEW-2", "KJ-010/0", "GG-001/3"})
        EXPECT_TRUE(after.contains(QString::fromUtf8(code))) << code;
    for (const char* code : {"GG-001/1", "gg-002/2"}) {
        EXPECT_TRUE(before.contains(QString::fromUtf8(code))) << code;
        EXPECT_FALSE(after.contains(QString::fromUtf8(code))) << code;
    }
    // The rows left are found by every column's text still.
    for (const char* typed : {"含扣件", "新到 ", "gb158", "钢管脚"})
        expectSameRows(whole, window, QString::fromUtf8(typed));
}

TEST_F(QuickFilterIndex, StartUpUpgradeBuildsTheIndexOnceOnAFileWithoutIt) {
    Connection& c = m_db.conn();
    seed(c, 3);
    // A database made before the index existed (a new one gets it from its first start).
    ASSERT_FALSE(coversQuickSearch(c));
    qint64 lastDone = -1, lastTotal = -1;
    QStringList warnings;
    const auto progress = [&](const QString& what, qint64 done, qint64 total) {
        EXPECT_FALSE(what.isEmpty());
        EXPECT_LE(done, total);
        lastDone = done;
        lastTotal = total;
    };
    UpgradeDatabase(c, [&](const QString& w) { warnings << w; }, progress);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(coversQuickSearch(c));
    EXPECT_GT(lastTotal, 0);
    EXPECT_EQ(lastDone, lastTotal);
    // The index is the engine's own: it is no table of the database's.
    for (const QString& t : c.tableNames())
        EXPECT_TRUE(t.compare(kTable, Qt::CaseInsensitive) == 0 || !t.startsWith(kTable)) << t.toStdString();

    // The second start finds it whole and does nothing.
    lastDone = lastTotal = -1;
    UpgradeDatabase(c, [&](const QString& w) { warnings << w; }, progress);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lastTotal, -1);
    EXPECT_TRUE(coversQuickSearch(c));

    // Rows there before the index was built are found through it.
    Dataset whole(c), window(c);
    openBoth(whole, window, kPlain);
    for (const char* typed : {"钢管脚", "gb158", "it's", "b%0"})
        expectSameRows(whole, window, QString::fromUtf8(typed));
}
