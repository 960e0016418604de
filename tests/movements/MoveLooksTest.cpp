// What the purchase, movement and split windows show must be readable, and a voucher that cannot
// be built says so.
#include "MovementFixture.h"
#include "support/PdfOutput.h"

#include "gridtools/DataGrid.h"
#include "gridtools/Modal.h"
#include "movements/TInAndOutForm.h"
#include "movements/TNewInForm.h"
#include "movements/TOneToTwoForm.h"
#include "movements/Voucher.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>

#include <stdexcept>

using namespace zeph;

namespace {

class MoveLooksTest : public test::MovementFixture {
protected:
    void SetUp() override {
        // the longest names and the dearest units of the demo data
        addEquipment(QStringLiteral("QC-0001"), QStringLiteral("华东建设"), QStringLiteral("2024-03-01"),
                     QStringLiteral("6000"));
        addEquipment(QStringLiteral("N-0001"), {}, {}, QStringLiteral("6000"));
        addEquipment(QStringLiteral("W-0001"), QStringLiteral("北区仓库"), {}, QStringLiteral("6000"));
        db.conn().execute(
            QStringLiteral("update 设备资料表 set 设备名称='静音柴油发电机',规格型号='1219×1930',"
                           "购置价格=2600000,设备价值=2600000,本期租价=6000,"
                           "备注说明='2023年大修过'"));
    }
    // Every cell of the named columns shows whole (the cell paints its text 7 pixels narrower
    // than the column), and so does the title.
    static void expectWhole(DataGrid* grid, const QStringList& fields) {
        const QFontMetrics fm(grid->contentFont());
        const QFontMetrics title(grid->titleFont());
        for (const QString& field : fields) {
            const int col = grid->columnByField(field);
            ASSERT_GE(col, 0) << field.toStdString();
            const int width = grid->columnWidth(col);
            EXPECT_GE(width - 7, title.horizontalAdvance(grid->column(col).title)) << field.toStdString();
            ASSERT_GT(grid->model()->rowCount(), 0) << field.toStdString();
            for (int r = 0; r < grid->model()->rowCount(); ++r) {
                const QString text = grid->cellText(r, col);
                EXPECT_GE(width - 7, fm.horizontalAdvance(text))
                    << field.toStdString() << " " << text.toStdString();
            }
        }
    }
};

} // namespace

// The default columns of the purchase and movement windows show the names and amounts whole.
TEST_F(MoveLooksTest, EquipmentListsShowNamesAndAmountsWhole) {
    {
        TNewInForm f(ctx);
        f.show();
        expectWhole(f.DBGridEh1, {QStringLiteral("设备名称"), QStringLiteral("购置价格"),
                                  QStringLiteral("设备价值"), QStringLiteral("标准租价")});
        QTest::mouseClick(f.DBGridEh2->viewport(), Qt::LeftButton, {},
                          f.DBGridEh2->visualRect(f.DBGridEh2->model()->index(0, 0)).center());
        QTest::mouseDClick(f.DBGridEh2->viewport(), Qt::LeftButton, {},
                           f.DBGridEh2->visualRect(f.DBGridEh2->model()->index(0, 0)).center());
        if (f.ADOQuery3->isOpen() && !f.ADOQuery3->isEmpty())
            expectWhole(f.DBGridEh3, {QStringLiteral("设备名称"), QStringLiteral("本期租价")});
    }
    for (int kind : {1, 5}) {
        SCOPED_TRACE(kind);
        TInAndOutForm f(ctx, WindowRequest{kind, {}});
        f.show();
        expectWhole(f.DBGridEh2,
                    {QStringLiteral("设备名称"), QStringLiteral("本期租价"), QStringLiteral("起租日期")});
        expectWhole(f.DBGridEh4, {QStringLiteral("设备名称"), QStringLiteral("本期租价")});
    }
}

// The split window's boxes are wide enough to read what they hold, and the window fits a
// 1366-pixel screen.
TEST_F(MoveLooksTest, SplitWindowBoxesShowTheirTextWhole) {
    Dataset list(db.conn());
    list.setSql(SourceEquipmentSql() + QStringLiteral(" Where (设备资料表.设备编码='QC-0001')"));
    list.open();
    TOneToTwoForm f(ctx, list);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    std::vector<QLineEdit*> boxes = f.Original;
    for (auto& l : f.Lines) {
        for (QLineEdit* e :
             {l.code, l.name, l.spec, l.standardPrice, l.start, l.price, l.purchasePrice, l.value, l.remark})
            boxes.push_back(e);
        boxes.push_back(l.unit->lineEdit());
    }
    for (QLineEdit* e : boxes) {
        ASSERT_FALSE(e->text().isEmpty());
        QStyleOptionFrame opt;
        opt.initFrom(e);
        opt.lineWidth = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e);
        const QRect inner = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
        // QLineEdit keeps 2 pixels on either side inside its contents
        EXPECT_GE(inner.width() - 4, e->fontMetrics().horizontalAdvance(e->text()))
            << e->text().toStdString();
    }
    EXPECT_EQ(f.Lines[1].name->text(), QStringLiteral("静音柴油发电机-拆2"));
    EXPECT_LE(f.width(), 1366); // the smaller of the screens the firm uses
}

// A voucher whose preview fails shows why, as every other failure does.
TEST_F(MoveLooksTest, AFailingVoucherIsShown) {
    QWidget owner;
    Dataset ds(db.conn());
    ds.setSql(QStringLiteral("select * from 设备资料表 order by 设备编码"));
    ds.open();
    DataGrid grid(&owner);
    GridColumn c = ListColumn(QStringLiteral("设备编码"), QStringLiteral("设备编码"), 90);
    c.tag = 3;
    grid.addColumn(c);
    grid.setDataset(&ds);
    Voucher v;
    v.grid = &grid;
    v.data = &ds;
    v.rows = VoucherRows(grid, ds);
    v.caption = QStringLiteral("正常停租");
    test::PrintToPdf(db.dir() + QStringLiteral("voucher.pdf"));
    setModalRunner([](QDialog*) -> int { throw std::runtime_error("page store: write failed"); });
    PrintVoucher(&owner, v, VoucherAction::Preview);
    setModalRunner({});
    test::EndPrintToPdf();
    EXPECT_EQ(prompter.texts(), QStringList{QStringLiteral("打印停租凭单出错：page store: write failed")});
}
