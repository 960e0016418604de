// The date cells of the rent accounting and ledger grids, driven with real keys: an empty date
// passed through stays empty, Delete empties a date, typed dates are read as typed and an
// impossible one is refused and stays in its cell; the editor is wide enough for a date.
#include "RentWindowFixture.h"
#include "accounting/LedgerEntries.h"
#include "accounting/TXuZuForm.h"
#include "accounting/TZulinPGLForm.h"
#include "core/AppContext.h"
#include "data/Startup.h"
#include "gridtools/DataGrid.h"
#include "support/ChoicePrompter.h"
#include "support/Keys.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace zeph;

namespace {

class DateCellEntryTest : public ::testing::Test {
protected:
    test::TestDb db;
    AppContext ctx;
    test::ChoicePrompter prompter;
    const QDate today = QDate::currentDate();

    DateCellEntryTest() {
        PrepareConnection(ctx.connection());
        Connection& c = db.conn();
        test::AddLesseeTree(c);
        add("A-1", "甲公司", today.addDays(-10));
        add("A-3", "甲公司", QDate());
        test::LogInAdminOverLessees(ctx);
    }
    void add(const QString& code, const QString& holder, const QDate& start) {
        db.conn().execute("insert into 设备资料表 (设备编码,设备名称,所在单位,标准租价,本期租价,起租日期) "
                          "values (:c,'挖掘机',:u,840,840,:s)",
                          {{"c", code},
                           {"u", holder.isEmpty() ? Value() : Value(holder)},
                           {"s", start.isValid() ? Value(start) : Value()}});
    }
    Value cell(const QString& sql) { return db.conn().scalar(sql); }
    static QPoint at(DataGrid* g, int row, int col) {
        return g->visualRect(g->model()->index(row, col)).center();
    }
    static int rowOf(Dataset& ds, const QString& code) {
        for (int r = 0; r < ds.rowCount(); ++r)
            if (ds.valueAt(r, ds.fieldIndex("设备编码")).toString() == code) return r;
        return -1;
    }
    // The open date editor has the focus; it shows its whole date.
    static QDateEdit* openEditor() {
        auto* box = qobject_cast<QDateEdit*>(QApplication::focusWidget());
        if (!box) return nullptr;
        const int textWidth = box->fontMetrics().horizontalAdvance(QStringLiteral("2026-12-08"));
        EXPECT_GE(box->width(), box->sizeHint().width());
        EXPECT_GT(box->width(), textWidth);
        return box;
    }
};

// 修改 opens the editor on 起租日期 of the current row (at a lessee, no start date yet): passing
// through an empty one with Tab and
// leaving the row with ↓ writes no date (and no rent from it).
TEST_F(DateCellEntryTest, RentGridEmptyDateCellPassedThroughStaysEmpty) {
    auto f = std::make_unique<TXuZuForm>(ctx);
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
    DataGrid* g = f->DBGridEh2;
    const int row = rowOf(*f->ADOQuery2, "A-3");
    ASSERT_GE(row, 0);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, at(g, row, 0));
    QTest::mouseClick(f->ToolEdit, Qt::LeftButton);
    ASSERT_TRUE(f->ToolEdit->isChecked());
    QDateEdit* box = openEditor();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().trimmed().isEmpty()) << box->text().toStdString();
    QTest::keyClick(box, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::keyClick(g, Qt::Key_Down);
    QTest::mouseClick(f->ToolEdit, Qt::LeftButton); // out of edit mode: saves what is pending
    EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join("|").toStdString();
    EXPECT_TRUE(cell("select 起租日期 from 设备资料表 where 设备编码='A-3'").isNull());
    EXPECT_TRUE(cell("select 本期天数 from 设备资料表 where 设备编码='A-3'").toInt() == 0);
}

// Typed start dates in every written form; an impossible one is refused, stays in the cell and is
// never written as another date; Delete empties a date.
TEST_F(DateCellEntryTest, RentGridDateCellsTakeTypedDatesRefuseImpossibleOnesAndEmptyOnDelete) {
    const QDate d = today.addDays(-3);
    const struct {
        const char* code;
        QString keys; // empty: Delete
        QDate stored; // invalid: null (Delete) or unchanged (refused)
        bool refused;
    } cases[] = {
        {"A-3", d.toString("yyyyMMdd"), d, false},
        {"A-3", d.toString("yyyy/M/d"), d, false},
        {"A-3", d.toString("yyyy年M月d日"), d, false},
        {"A-3", "2026-02-30", QDate(), true},
        {"A-1", "", QDate(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys.toStdString());
        db.conn().execute("update 设备资料表 set 起租日期=:s where 设备编码='A-1'",
                          {{"s", Value(today.addDays(-10))}});
        db.conn().execute("update 设备资料表 set 起租日期=null where 设备编码='A-3'");
        const Value before = cell(QString("select 起租日期 from 设备资料表 where 设备编码='%1'").arg(c.code));
        prompter.clear();
        auto f = std::make_unique<TXuZuForm>(ctx);
        f->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
        DataGrid* g = f->DBGridEh2;
        QTest::mouseClick(f->ToolEdit, Qt::LeftButton);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {},
                          at(g, rowOf(*f->ADOQuery2, c.code), g->columnByField("起租日期")));
        QTest::keyClick(g, Qt::Key_F2);
        QDateEdit* box = openEditor();
        ASSERT_NE(box, nullptr);
        if (c.keys.isEmpty())
            QTest::keyClick(box, Qt::Key_Delete);
        else
            test::typeKeys(box, c.keys);
        QTest::keyClick(box, Qt::Key_Tab);
        if (c.refused) {
            EXPECT_EQ(prompter.texts(), QStringList{"\"起租日期\"中的“2026-02-30”不是有效的日期！"});
            EXPECT_EQ(QApplication::focusWidget(), box);
            EXPECT_EQ(box->text(), c.keys);
            QTest::keyClick(box, Qt::Key_Escape);
        }
        QTest::mouseClick(f->ToolButton5, Qt::LeftButton);
        const Value stored = cell(QString("select 起租日期 from 设备资料表 where 设备编码='%1'").arg(c.code));
        if (c.refused)
            EXPECT_EQ(stored.toString(), before.toString());
        else if (c.stored.isValid())
            EXPECT_EQ(stored.toDate(), c.stored) << prompter.texts().join("|").toStdString();
        else
            EXPECT_TRUE(stored.isNull()) << stored.toString().toStdString();
    }
}

// 添加 in the ledger window: Tab through the empty 起租日期, 停租日期 and 续核日期 of the new entry
// leaves all three empty and bills no days.
TEST_F(DateCellEntryTest, LedgerGridNewEntryTabbedThroughKeepsItsDatesEmpty) {
    const QString table = LedgerTableName(2012);
    CreateLedgerTable(db.conn(), table);
    db.conn().execute(
        "insert into " + table +
        " (日期,设备编码,设备名称,所在单位,单位类型,本期租价,起租日期,核算日期,租金计算,生成时间,调整标志) "
        "values ('2012-04','A-1','挖掘机','甲公司','租赁单位',10,'2012-04-01','2012-04-30','不含停租日',"
        "'2012-05-01 08:00:00',0)");
    db.conn().execute("insert into 历史月份表 (历史月份) values ('2012-04')");
    auto f = std::make_unique<TZulinPGLForm>(ctx, false, WindowRequest{1, {}});
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.get()));
    DataGrid* g = f->DBGridEh2;
    QTest::mouseClick(f->ToolAppend, Qt::LeftButton);
    ASSERT_EQ(f->ADOQuery2->state(), Dataset::State::Insert);
    const int last = g->columnByField("核算日期");
    int dateEditors = 0;
    for (int i = 0; i < 8 && g->currentIndex().column() != last; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (openEditor()) ++dateEditors;
    }
    ASSERT_EQ(g->currentIndex().column(), last);
    EXPECT_EQ(dateEditors, 3);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    for (const char* field : {"起租日期", "停租日期", "核算日期"})
        EXPECT_TRUE(f->ADOQuery2->isNull(field))
            << field << " " << f->ADOQuery2->asString(field).toStdString();
    EXPECT_TRUE(f->ADOQuery2->isNull("本期天数") || f->ADOQuery2->asInteger("本期天数") == 0);
}

} // namespace
