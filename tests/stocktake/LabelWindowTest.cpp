// "打印标签..." of the equipment window: rows chosen with Ctrl+click, the label stock and the first
// label chosen by keys, the preview printed to PDF, and the labels read back.
#include "stocktake/LabelDecode.h"
#include "stocktake/StockTakeFixture.h"

#include "data/Dataset.h"
#include "gridtools/DataGrid.h"
#include "gridtools/Modal.h"
#include "masterdata/EquipmentLabels.h"
#include "masterdata/TSheBeiWHForm.h"
#include "printing/LabelOptionsForm.h"
#include "support/Keys.h"
#include "support/PdfOutput.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace zeph::test {
namespace {

// Checks that rows picked in the equipment grid come out as coded labels in the right places of a
// partly used sheet. PrintToPdf is switched on before the menu action runs, so the preview's print
// lands in a file. The action opens the options dialog and then the preview; a single modal runner
// handles both and tells them apart by type. Afterwards DecodeLabelPlaces reads the PDF back for
// comparison with a list laid out by place.
class LabelWindowTest : public StockTakeFixture {
protected:
    // The query's record number serves as the grid's row index, so the click falls in the middle
    // of the first column of the row just located. Control adds the row to those already chosen.
    void ctrlClick(TSheBeiWHForm& f, const QString& code) {
        ASSERT_TRUE(f.ADOQuery1->locate(QStringLiteral("设备编码"), code));
        const QRect cell = f.DBGridEhCar->visualRect(f.DBGridEhCar->model()->index(f.ADOQuery1->recNo(), 0));
        QTest::mouseClick(f.DBGridEhCar->viewport(), Qt::LeftButton, Qt::ControlModifier, cell.center());
    }
    ScriptedPrompter prompter;
};

TEST_F(LabelWindowTest, ChosenRowsOnAPartlyUsedSheet) {
    ctx.FirmName = QStringLiteral("华东工程设备租赁有限公司");
    TSheBeiWHForm f(ctx);
    f.resize(1100, 700);
    f.show();
    f.FormShow();
    ASSERT_NE(f.MenuLabels, nullptr);
    EXPECT_TRUE(f.PopupMenu1->actions().contains(f.MenuLabels));
    ctrlClick(f, QStringLiteral("HD-001"));
    ctrlClick(f, QStringLiteral("BQ-003"));
    ASSERT_EQ(f.DBGridEhCar->selectedBookmarks().size(), 2u);

    const QString pdf = db.dir() + QStringLiteral("labels.pdf");
    PrintToPdf(pdf);
    int dialogs = 0;
    setModalRunner([&](QDialog* d) {
        ++dialogs;
        if (auto* o = qobject_cast<TLabelOptionsForm*>(d)) {
            EXPECT_EQ(o->LabelPages->text(), QStringLiteral("2个，共1页"));
            o->ComboLayout->setFocus();
            QTest::keyClick(o->ComboLayout, Qt::Key_Down); // 2 × 7
            // Ctrl+A comes first so that the digits replace the old number. A 2x7 sheet has 14
            // places: two labels from 13 fill 13 and 14 and stay on one page.
            QTest::keyClick(o->SpinStart, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(o->SpinStart, QStringLiteral("13"));
            EXPECT_EQ(o->LabelPages->text(), QStringLiteral("2个，共1页"));
            QTest::keyClick(o->SpinStart, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(o->SpinStart,
                             QStringLiteral("14")); // the last place: the second label starts a sheet
            EXPECT_EQ(o->LabelPages->text(), QStringLiteral("2个，共2页"));
            QTest::mouseClick(o->BtnOk, Qt::LeftButton);
            return o->result();
        }
        auto* preview = qobject_cast<TmvrPreviewForm*>(d);
        EXPECT_NE(preview, nullptr);
        if (!preview) return int(QDialog::Rejected);
        EXPECT_EQ(preview->Job()->PageCount, 2);
        EXPECT_TRUE(preview->PrintDocument(false));
        // PrintDocument has already printed, so the preview can close as rejected.
        return int(QDialog::Rejected);
    });
    f.MenuLabels->trigger();
    setModalRunner({});
    EndPrintToPdf();
    EXPECT_EQ(dialogs, 2);
    EXPECT_TRUE(prompter.texts().isEmpty()) << prompter.texts().join(u'|').toStdString();

    const LabelLayout& layout = *LabelLayoutOf(QStringLiteral("2x7"));
    // Two sheets of 14 places make 28 entries. Start 14 is index 13, and the second label opens
    // the next sheet at index 14; the rest stay empty.
    QStringList expected(28);
    expected[13] = QStringLiteral("HD-001"); // in the order chosen
    expected[14] = QStringLiteral("BQ-003");
    EXPECT_EQ(DecodeLabelPlaces(pdf, layout, db.dir() + QStringLiteral("pages")), expected);
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("华东工程设备租赁有限公司")) ||
                text.contains(QStringLiteral("华 东 工 程")))
        << text.toStdString();

    // Nothing chosen: every row of the category shown.
    f.DBGridEhCar->clearRowSelection();
    EXPECT_EQ(LabelsOfWindow(f).size(), size_t(f.ADOQuery1->rowCount()));
}

} // namespace
} // namespace zeph::test
