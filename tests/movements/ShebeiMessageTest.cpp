/*
 * Opens the equipment detail window on a test database and compares what it shows with rows and
 * log lines written beforehand. The fixture stores one equipment row, FD-0001; a test adds log
 * lines through WriteLog, then open() builds the window and calls FormShow, after which the
 * fields, the year list and the grid are filled. Choosing another year takes two steps, setting
 * the combo box index and calling ComboBoxYearCloseUp. Years must be in the database before the
 * window opens, since the list is read once.
 */
#include "core/AppContext.h"
#include "core/OperationLog.h"
#include "data/Dataset.h"
#include "data/Startup.h"
#include "gridtools/DataGrid.h"
#include "gridtools/Modal.h"
#include "movements/TShebeiMesssageForm.h"
#include "support/TestDb.h"

#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace zeph;

namespace {

class ShebeiMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrepareConnection(ctx.connection());
        // WriteLog through ctx records this name as the operator, which the grid shows in column
        // 4.
        ctx.CurrentUser = QStringLiteral("小王");
        db.conn().execute(
            QStringLiteral("insert into 设备资料表 (设备编码,设备名称,规格型号,标准租价,计量单位,标示编号,"
                           "购置日期,购置价格,设备价值,备注说明,所在单位) values ('FD-0001','柴油发电机',"
                           "'50kW',1234.5,'台','BQ-17','2012-03-08',56000,48000.25,'新机','北区仓库')"));
    }
    std::unique_ptr<TShebeiMesssageForm> open(const QString& code) {
        auto f = std::make_unique<TShebeiMesssageForm>(ctx, WindowRequest{0, code});
        f->FormShow();
        return f;
    }
    // The grid's rows as "type|description".
    static QStringList gridLines(TShebeiMesssageForm& f) {
        QStringList out;
        for (int r = 0; r < f.DBGridEh1->gridModel()->rowCount(); ++r)
            out << f.DBGridEh1->cellText(r, 0) + QLatin1Char('|') + f.DBGridEh1->cellText(r, 3);
        return out;
    }
    // Follows the caption order, so index 1 is the name and 9 the remark.
    QStringList fields(TShebeiMesssageForm& f) {
        QStringList out;
        for (int i = 0; i < TShebeiMesssageForm::fieldCaptions().size(); ++i)
            out << f.fieldText(i);
        return out;
    }

    // Members are built in the order written and destroyed in reverse, so the database is there
    // before ctx and outlives it.
    test::TestDb db;
    AppContext ctx;
    ScriptedPrompter prompter;
    // WriteLog through ctx is given no date and files its line under the current year, so the
    // expected year has to come from the clock too.
    const QString thisYear = QDate::currentDate().toString(QStringLiteral("yyyy"));
};

TEST_F(ShebeiMessageTest, RentedOutAndBackShowsTwoLinesOfThisYear) {
    WriteLog(ctx, QStringLiteral("FD-0001"), QStringLiteral("租赁出库"), QStringLiteral("张三"),
             QStringLiteral("从北区仓库->华东建设"));
    // The same event on another code: without a filter on the code the grid would show three
    // lines.
    WriteLog(ctx, QStringLiteral("FD-0002"), QStringLiteral("租赁出库"), QString(),
             QStringLiteral("从北区仓库->华东建设"));
    WriteLog(ctx, QStringLiteral("FD-0001"), QStringLiteral("正常停租"), QString(),
             QStringLiteral("从华东建设->北区仓库"));

    auto f = open(QStringLiteral("FD-0001"));
    EXPECT_EQ(f->windowTitle(), QStringLiteral("设备详细信息查询"));
    EXPECT_EQ(TShebeiMesssageForm::fieldCaptions(),
              (QStringList{"设备编码：", "设备名称：", "规格型号：", "标准租价：", "计量单位：", "设备标签：",
                           "购置日期：", "购置价格：", "设备价值：", "备注说明："}));
    // Amounts get thousands separators and two decimals (1234.5 becomes 1,234.50), while the date
    // text comes through unchanged.
    EXPECT_EQ(fields(*f), (QStringList{"FD-0001", "柴油发电机", "50kW", "1,234.50", "台", "BQ-17",
                                       "2012-03-08", "56,000.00", "48,000.25", "新机"}));
    EXPECT_EQ(f->ComboBoxYear->count(), 1);
    EXPECT_EQ(f->ComboBoxYear->currentText(), thisYear);
    EXPECT_EQ(gridLines(*f), (QStringList{"租赁出库|从北区仓库->华东建设", "正常停租|从华东建设->北区仓库"}));
    EXPECT_EQ(f->DBGridEh1->column(2).title, QStringLiteral("相关人员"));
    EXPECT_EQ(f->DBGridEh1->column(4).title, QStringLiteral("操作员"));
    EXPECT_EQ(f->DBGridEh1->cellText(0, 2), QStringLiteral("张三"));
    EXPECT_EQ(f->DBGridEh1->cellText(0, 4), QStringLiteral("小王"));
    EXPECT_TRUE(prompter.texts().isEmpty());
}

TEST_F(ShebeiMessageTest, UnknownCodeShowsEmptyFieldsAndEmptyGridsForEveryYear) {
    // This overload takes the time itself, which puts 2013 in the year list besides the current
    // year.
    WriteLog(db.conn(), QStringLiteral("u"), QDateTime(QDate(2013, 5, 17), QTime(14, 5, 9)),
             QStringLiteral("FD-0001"), QStringLiteral("租赁出库"), QString(), QStringLiteral("从a->b"));
    WriteLog(ctx, QStringLiteral("FD-0001"), QStringLiteral("租赁出库"), QString(), QStringLiteral("从a->b"));
    // Pasted into SQL text, the quote would end the literal and '1'='1' would match every row;
    // empty fields show that the code is compared as a value.
    auto f = open(QStringLiteral("nope' or '1'='1"));
    for (const QString& t : fields(*f))
        EXPECT_TRUE(t.isEmpty());
    ASSERT_EQ(f->ComboBoxYear->count(), 2);
    EXPECT_EQ(f->ComboBoxYear->itemText(0), QStringLiteral("2013"));
    // Both years hold a line for FD-0001, so a grid that ignored the requested code would not stay
    // empty.
    for (int i = 0; i < 2; ++i) {
        f->ComboBoxYear->setCurrentIndex(i);
        f->ComboBoxYearCloseUp();
        EXPECT_TRUE(gridLines(*f).isEmpty());
    }
    EXPECT_TRUE(prompter.texts().isEmpty());
}

TEST_F(ShebeiMessageTest, YearsFromTheTableMissingTablesAndOddTexts) {
    // An empty year table offers only the current year (and its missing log table shows nothing).
    {
        auto f = open(QStringLiteral("FD-0001"));
        EXPECT_EQ(f->ComboBoxYear->count(), 1);
        EXPECT_EQ(f->ComboBoxYear->currentText(), thisYear);
        EXPECT_TRUE(gridLines(*f).isEmpty());
    }
    WriteLog(db.conn(), QStringLiteral("u"), QDateTime(QDate(2013, 1, 2), QTime(8, 0)),
             QStringLiteral("FD-0001"), QStringLiteral("购置入库"), QString(),
             QStringLiteral("从供货单位->北区仓库"));
    db.conn().execute(QStringLiteral("insert into 历史年份表 (历史年份) values ('2011')"));
    // The text begins like a year whose log table exists, so a lookup by its first four characters
    // would show the 2013 line by mistake.
    db.conn().execute(QStringLiteral("insert into 历史年份表 (历史年份) values ('2013;--x')"));
    auto f = open(QStringLiteral("FD-0001"));
    // 2013 from the log line and the two inserted texts; the current year is not added once the
    // table has entries.
    ASSERT_EQ(f->ComboBoxYear->count(), 3);
    EXPECT_EQ(gridLines(*f), QStringList{QStringLiteral("购置入库|从供货单位->北区仓库")});
    // A year without its log table, and a text that is no year: empty grid, no message.
    for (int i : {1, 2, 0}) {
        // The order ends on index 0, the year 2013, so the grid must also fill again after two
        // empty choices.
        f->ComboBoxYear->setCurrentIndex(i);
        f->ComboBoxYearCloseUp();
        EXPECT_EQ(gridLines(*f).size(), i == 0 ? 1 : 0) << i;
    }
    // The list is filled once: a year added later appears only in a new window.
    db.conn().execute(QStringLiteral("insert into 历史年份表 (历史年份) values ('2014')"));
    f->ComboBoxYearCloseUp();
    EXPECT_EQ(f->ComboBoxYear->count(), 3);
    EXPECT_TRUE(prompter.texts().isEmpty());
}

TEST_F(ShebeiMessageTest, LongTextsShowFromTheirBeginningAndTheRemarkWhole) {
    const QString name = QStringLiteral("履带式液压挖掘机（加长臂，带破碎锤及快换接头）");
    const QString remark = QStringLiteral("2012年购入，发动机大修一次，配件齐全。\n第二行：") + QString(24, QLatin1Char('x'));
    db.conn().execute(QStringLiteral("update 设备资料表 set 设备名称 = :n, 备注说明 = :r"),
                      {{QStringLiteral("n"), name}, {QStringLiteral("r"), remark}});
    auto f = open(QStringLiteral("FD-0001"));
    EXPECT_EQ(f->fieldText(1), name);
    EXPECT_EQ(f->fieldText(9), remark);
    // QLineEdit leaves the cursor at the end after setText, which scrolls a long text to its tail;
    // position 0 keeps the beginning in view.
    for (const QLineEdit* e : f->findChildren<QLineEdit*>())
        if (e->isReadOnly()) EXPECT_EQ(e->cursorPosition(), 0) << e->text().toStdString();
}

TEST_F(ShebeiMessageTest, OpensThroughTheWindowOpener) {
    ctx.windows().add<TShebeiMesssageForm>(WindowId::EquipmentHistory);
    QString shown;
    // Stands in for running the dialog, which would wait for a user, so it has to call FormShow
    // itself. The cast holds because this form is the class registered for the id above.
    const ModalRunner previous = setModalRunner([&](QDialog* d) {
        auto* f = static_cast<TShebeiMesssageForm*>(d);
        f->FormShow();
        shown = f->fieldText(1);
        return 0;
    });
    ctx.windows().open(WindowId::EquipmentHistory, ctx, WindowRequest{0, QStringLiteral("FD-0001")});
    // The lambda captures locals by reference, so the earlier runner must be back before they go
    // out of scope.
    setModalRunner(previous);
    EXPECT_EQ(shown, QStringLiteral("柴油发电机"));
}

} // namespace
