// A date that no period could ever be billed up to (the ledger counts at most 32767 days) is
// refused before anything is written: in the movement and purchase windows, by the routines and
// by `zephctl move`. Such a start date used to be stored, and every later stop or renewal of the
// unit then failed.
#include "MovementFixture.h"
#include "support/Zephctl.h"

#include "gridtools/DataGrid.h"
#include "movements/TInAndOutForm.h"
#include "movements/TNewInForm.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QPushButton>
#include <QTest>

using namespace zeph;

namespace {

// The limit counts from today, so the text holds whenever the test runs: 32767 days are a little
// under 90 years, and 9999-12-31 lies thousands of years ahead. The expected messages put a label
// in front of it, for the start or the stop date.
const QString kFar = QStringLiteral("日期9999-12-31超出可以计租的范围（与今天相差不能超过32767天）！");

// One unit for each operation that uses a date: E1 is on rent and can be stopped, W1 is in a
// warehouse and can be rented out, N1 has no holder and can be purchased. With the units in the
// right state, the date is the only ground for refusal.
class MoveDateTest : public test::MovementFixture {
protected:
    void SetUp() override {
        addEquipment(QStringLiteral("E1"), QStringLiteral("华东建设"), QStringLiteral("2024-03-01"));
        addEquipment(QStringLiteral("W1"), QStringLiteral("北区仓库"));
        addEquipment(QStringLiteral("N1"), {});
        db.conn().execute(QStringLiteral(
            "insert into 用户权限表 (用户名称,权限字串,内部仓库代码,租赁单位代码,"
            "维修单位代码,报废账目代码) values ('ADMIN','11111111111111111','1','1','1','1')"));
    }
    // Finds the first dataset row holding the value and clicks the grid row of the same number, so
    // the grid must show the rows in dataset order. A failed ASSERT here leaves only this helper;
    // the calling test goes on.
    static void clickRow(DataGrid* grid, const QString& column, const QString& value) {
        const Dataset& ds = *grid->dataset();
        int row = -1;
        for (int r = 0; r < ds.rowCount() && row < 0; ++r)
            if (ds.valueAt(r, ds.fieldIndex(column)).toString() == value) row = r;
        ASSERT_GE(row, 0) << value.toStdString();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, 1)).center());
    }
    // The year typed over the picker's year section, as a user does.
    static void typeYear(QDateEdit* picker, const char* year) {
        // Selecting the year section makes the typed digits replace the old year. Month and day
        // come from the picker's own date, so callers check the year and take the rest of the
        // expected text from the picker.
        picker->setFocus();
        QTest::keyClick(picker, Qt::Key_Home);
        picker->setSelectedSection(QDateTimeEdit::YearSection);
        QTest::keyClicks(picker, year);
        QTest::keyClick(picker, Qt::Key_Tab);
    }
    // Nothing of the file changed: holders, start dates, no log, no ledger.
    QString state() {
        // Gives one string to compare before and after, for example "E1:华东建设:2024-03-01 N1::
        // W1:北区仓库:". A null holder or date reads as empty, and the ordering by code keeps two
        // snapshots comparable.
        QStringList rows;
        Connection::Query q = db.conn().query(
            QStringLiteral("select 设备编码, 所在单位, 起租日期 from 设备资料表 order by 设备编码"));
        while (q->next())
            rows << QStringLiteral("%1:%2:%3")
                        .arg(q->value(0).toString(), q->value(1).toString(), q->value(2).toString());
        return rows.join(u' ');
    }
    // The log table is named for the year of the run but the ledger table for the year of the
    // billing date, so a stop dated 9999-12-31 would have left 租金表9999 behind.
    bool nothingWritten() {
        return !db.conn().tableExists(QStringLiteral("记录表%1").arg(QDate::currentDate().year())) &&
               !db.conn().tableExists(QStringLiteral("租金表9999")) && entries() == 0;
    }
};

} // namespace

TEST_F(MoveDateTest, TheRoutinesRefuseADateNoPeriodCanBeBilledTo) {
    const QString before = state();
    MoveRequest rentOut =
        request(0, QStringLiteral("华东建设"), {QStringLiteral("W1")}, QStringLiteral("9999-12-31"));
    EXPECT_EQ(CheckMove(rentOut), QStringLiteral("起租日期：") + kFar);
    // ExecuteMove makes the check itself, so a caller that skips CheckMove is refused too; its
    // error puts the name of the operation before the same reason.
    MoveResult r = ExecuteMove(db.conn(), rentOut);
    EXPECT_EQ(r.error, QStringLiteral("租赁出库未能进行：起租日期：") + kFar);
    MoveRequest stop =
        request(1, QStringLiteral("北区仓库"), {QStringLiteral("E1")}, QStringLiteral("9999-12-31"));
    EXPECT_EQ(CheckMove(stop), QStringLiteral("停租日期：") + kFar);
    EXPECT_FALSE(ExecuteMove(db.conn(), stop).ok());
    PurchaseRequest buy;
    buy.target = QStringLiteral("华东建设");
    buy.targetType = kLessee;
    // With this flag set the date becomes the start date of N1, which is what brings it under the
    // limit.
    buy.setStartDate = true;
    buy.date = QDate(9999, 12, 31);
    buy.user = QStringLiteral("ADMIN");
    buy.codes = {QStringLiteral("N1")};
    EXPECT_EQ(ExecutePurchase(db.conn(), buy).error, QStringLiteral("购置入库未能进行：起租日期：") + kFar);
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(nothingWritten());

    // the date matters only where it is used: a rent-out to a customer's warehouse sets none
    EXPECT_TRUE(CheckMove(request(0, QStringLiteral("甲方仓库"), {QStringLiteral("W1")},
                                  QStringLiteral("9999-12-31")))
                    .isEmpty());
    // The date in the request is still 9999-12-31, but with the flag off it is not used and the
    // purchase succeeds. This must stay last, because it gives N1 a holder and would upset the
    // comparisons above.
    buy.setStartDate = false;
    buy.target = QStringLiteral("北区仓库");
    buy.targetType = kWarehouse;
    EXPECT_TRUE(ExecutePurchase(db.conn(), buy).ok());
}

TEST_F(MoveDateTest, ZephctlRefusesItBeforeWriting) {
    db.conn().close();
    const QString before = state();
    // The move cases expect the bare reason, as CheckMove returns it, while the purchase case
    // carries the prefix that ExecutePurchase adds. The year 0100 shows that the limit also holds
    // for dates in the past.
    const struct {
        QStringList args;
        QString err;
    } cases[] = {
        {{"--kind", "0", "--to", "华东建设", "--date", "9999-12-31", "W1"},
         QStringLiteral("起租日期：") + kFar},
        {{"--kind", "1", "--to", "北区仓库", "--date", "9999-12-31", "E1"},
         QStringLiteral("停租日期：") + kFar},
        {{"--kind", "purchase", "--to", "华东建设", "--date", "9999-12-31", "N1"},
         QStringLiteral("购置入库未能进行：起租日期：") + kFar},
        {{"--kind", "0", "--to", "华东建设", "--date", "0100-01-01", "W1"},
         QStringLiteral("起租日期：日期0100-01-01超出可以计租的范围（与今天相差不能超过32767天）！")},
    };
    for (const auto& c : cases) {
        const test::CtlRun r = test::zephctl(QStringList{QStringLiteral("move"), db.dir()} + c.args);
        EXPECT_EQ(r.code, 1) << c.err.toStdString();
        EXPECT_EQ(r.err, c.err + u'\n');
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(nothingWritten());
}

TEST_F(MoveDateTest, TheWindowsRefuseATypedFarDateBeforeTheQuestion) {
    // Any question would be answered with yes, so a window that asked before checking the date
    // would go on to move the unit and show more than the one message expected.
    prompter.setDefaultAnswer(true);
    {
        TInAndOutForm f(ctx, WindowRequest{0, {}});
        f.show();
        clickRow(f.DBGridEh2, QStringLiteral("设备编码"), QStringLiteral("W1"));
        clickRow(f.DBGridEh3, QStringLiteral("单位简称"), QStringLiteral("华东建设"));
        // The date counts only while this box is ticked, so the test makes sure the window has it
        // on before typing the year.
        ASSERT_TRUE(f.CheckBoxDate->isChecked());
        typeYear(f.DateTimePicker1, "9999");
        ASSERT_EQ(f.DateTimePicker1->date().year(), 9999);
        // Drops whatever was shown while rows were picked, so that the list holds only what the OK
        // button brings up.
        prompter.clear();
        QTest::mouseClick(f.BtnOk, Qt::LeftButton);
        EXPECT_EQ(
            prompter.texts(),
            QStringList{QStringLiteral("起租日期：日期%1超出可以计租的范围（与今天相差不能超过32767天）！")
                            .arg(f.DateTimePicker1->date().toString(QStringLiteral("yyyy-MM-dd")))});
    }
    {
        TNewInForm f(ctx);
        f.show();
        clickRow(f.DBGridEh1, QStringLiteral("设备编码"), QStringLiteral("N1"));
        clickRow(f.DBGridEh2, QStringLiteral("单位简称"), QStringLiteral("华东建设"));
        ASSERT_TRUE(f.CheckBox1->isChecked());
        typeYear(f.DateTimePicker1, "9999");
        ASSERT_EQ(f.DateTimePicker1->date().year(), 9999);
        prompter.clear();
        QTest::mouseClick(f.BtnOk, Qt::LeftButton);
        // The size is asserted first because the next check reads element 0; exactly one text also
        // means that no question followed the refusal.
        ASSERT_EQ(prompter.texts().size(), 1);
        EXPECT_TRUE(prompter.texts()[0].startsWith(QStringLiteral("起租日期：日期9999-")))
            << prompter.texts()[0].toStdString();
    }
    EXPECT_EQ(holderOf(QStringLiteral("W1")), QStringLiteral("北区仓库"));
    EXPECT_TRUE(holderOf(QStringLiteral("N1")).isEmpty());
    EXPECT_TRUE(nothingWritten());
}
