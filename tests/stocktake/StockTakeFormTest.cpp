// The stock-take window driven as a clerk with a handheld scanner drives it: codes typed into the
// scan box and Enter, buttons clicked, a saved stock-take chosen and continued.
#include "stocktake/StockTakeFixture.h"
#include "stocktake/StockTakeListModel.h"
#include "stocktake/TStockTakeForm.h"

#include "data/Dataset.h"
#include "gridtools/DataGrid.h"
#include "gridtools/Modal.h"
#include "movements/TInAndOutForm.h"
#include "support/Keys.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace zeph::test {
namespace {

// Works the stock-take window through its own widgets and checks it from three sides: the models
// behind its lists, the sounds it asks for, and the rows it saves. A test opens a window, starts
// or reopens a stock-take, then scans; scans before that are not taken. The sound hook is static
// and shared by the windows a test opens, so one list records their scans in order. Messages and
// questions go to the scripted prompter, whose answer must be set before the click that asks.
class StockTakeFormTest : public StockTakeFixture {
protected:
    // The string of 18 ones grants the rights by position; the transfer test later clears one of
    // them. The hook only records the kind, so the tests can compare sounds.
    StockTakeFormTest() {
        ctx.CurrentRights = QString(18, u'1');
        TStockTakeForm::SoundHook() = [this](ScanKind k) { sounds.push_back(k); };
    }
    // The hook captures this fixture and is static, so it would outlive it; clearing it keeps a
    // later window from calling into a destroyed object.
    ~StockTakeFormTest() override { TStockTakeForm::SoundHook() = {}; }

    std::unique_ptr<TStockTakeForm> open() {
        auto f = std::make_unique<TStockTakeForm>(ctx);
        f->show();
        return f;
    }
    static void scan(TStockTakeForm& f, const QString& code) {
        typeKeys(f.EditScan, code);
        QTest::keyClick(f.EditScan, Qt::Key_Return);
    }
    // The unit box is editable, and Ctrl+A makes the typed name replace whatever it holds.
    static void start(TStockTakeForm& f, const QString& unit) {
        QTest::keyClick(f.ComboUnit->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        typeKeys(f.ComboUnit->lineEdit(), unit);
        QTest::mouseClick(f.BtnStart, Qt::LeftButton);
    }

    ScriptedPrompter prompter;
    std::vector<ScanKind> sounds;
};

TEST_F(StockTakeFormTest, ScansOfEachKindSaveReopenAndContinue) {
    auto f = open();
    // before a unit is chosen a scan is refused with a word, not lost silently
    scan(*f, QStringLiteral("BQ-001"));
    // Holds if the scan box is disabled or if no stock-take is under way; either way the scan was
    // not counted.
    EXPECT_FALSE(f->EditScan->isEnabled() && f->Current());
    start(*f, QStringLiteral("北区仓库"));
    ASSERT_NE(f->Current(), nullptr);
    // The four BQ pieces that the fixture registers at this yard.
    EXPECT_EQ(f->ModelMissing->rowCount(), 4);
    EXPECT_EQ(f->focusWidget(), f->EditScan) << "the scanner types into the scan box at once";

    // The order matters: bq-001 counts as repeated only because BQ-001 came before it, which also
    // shows that case is ignored. The blanks around BQ-002 must be cut for it to match.
    const struct {
        const char* code;
        ScanKind kind;
        const char* shown;  // part of the answer
        const char* colour; // of the answer's background
    } run[] = {
        {"BQ-001", ScanKind::Expected, "在册：BQ-001 发电机", "#2e7d32"},
        {"HD-001", ScanKind::Elsewhere, "在其他单位：HD-001 发电机 在“华东建设”", "#ef6c00"},
        {"ZZ-404", ScanKind::Unknown, "未登记：ZZ-404", "#c62828"},
        {"bq-001", ScanKind::Repeated, "重复：bq-001", "#1565c0"},
        {"  BQ-002  ", ScanKind::Expected, "在册：BQ-002", "#2e7d32"},
    };
    for (const auto& s : run) {
        scan(*f, QString::fromUtf8(s.code));
        SCOPED_TRACE(s.code);
        EXPECT_TRUE(f->LabelAnswer->text().startsWith(QString::fromUtf8(s.shown)))
            << f->LabelAnswer->text().toStdString();
        EXPECT_TRUE(f->LabelAnswer->styleSheet().contains(QLatin1String(s.colour)));
        ASSERT_FALSE(sounds.empty());
        EXPECT_EQ(sounds.back(), s.kind);
        EXPECT_TRUE(f->EditScan->text().isEmpty()) << "the next scan starts on an empty box";
    }
    // One sound for each of the five scans, and none for the one refused before the start.
    EXPECT_EQ(sounds.size(), std::size(run));
    EXPECT_EQ(f->ModelRight->codes(), (QStringList{"BQ-001", "BQ-002"}));
    EXPECT_EQ(f->ModelMissing->codes(), (QStringList{"BQ-003", "BQ-004"}));
    // Pieces held elsewhere and unregistered codes share this list, in the order scanned.
    EXPECT_EQ(f->ModelOthers->codes(), (QStringList{"HD-001", "ZZ-404"}));
    EXPECT_EQ(f->LabelMissing->text(), QStringLiteral("应有未扫·缺失（2）"));
    EXPECT_TRUE(f->BtnTransfer->isEnabled());

    QTest::mouseClick(f->BtnSave, Qt::LeftButton);
    // The number is given by the save, so it is read only afterwards. If the save failed, the
    // prompter's texts in the next check tell why.
    const int id = f->Current()->id();
    ASSERT_GT(id, 0) << prompter.texts().join(u'|').toStdString();
    EXPECT_EQ(prompter.last(), QStringLiteral("盘点已保存（编号%1）。").arg(id));
    // Rows are saved list by list: found, then others, then missing. An unregistered code has no
    // holder, so its last part is empty.
    EXPECT_EQ(savedRows(db.conn(), id),
              (QStringList{"BQ-001:在册:北区仓库", "BQ-002:在册:北区仓库", "HD-001:在其他单位:华东建设",
                           "ZZ-404:未登记:", "BQ-003:缺失:北区仓库", "BQ-004:缺失:北区仓库"}));
    QTest::mouseClick(f->BtnBack, Qt::LeftButton); // saved: closes without asking
    EXPECT_FALSE(f->isVisible());

    // Another day: the saved stock-take is chosen from the list and continued.
    auto g = open();
    ASSERT_EQ(g->ComboSaved->count(), 1);
    EXPECT_TRUE(g->ComboSaved->itemText(0).contains(QStringLiteral("北区仓库")));
    g->ComboSaved->setFocus();
    QTest::keyClick(g->ComboSaved, Qt::Key_Home);
    QTest::mouseClick(g->BtnOpen, Qt::LeftButton);
    ASSERT_NE(g->Current(), nullptr);
    EXPECT_EQ(g->Current()->id(), id);
    EXPECT_EQ(g->ModelRight->codes(), (QStringList{"BQ-001", "BQ-002"}));
    EXPECT_EQ(g->ModelMissing->codes(), (QStringList{"BQ-003", "BQ-004"}));
    // Answered as repeated only if the scans saved earlier were loaded again on opening.
    scan(*g, QStringLiteral("BQ-002"));
    EXPECT_EQ(sounds.back(), ScanKind::Repeated);
    scan(*g, QStringLiteral("BQ-004"));
    EXPECT_EQ(g->ModelMissing->codes(), QStringList{"BQ-003"});

    // leaving with unsaved scans asks; Cancel keeps the window
    prompter.answer(false);
    QTest::mouseClick(g->BtnBack, Qt::LeftButton);
    EXPECT_TRUE(g->isVisible());
    EXPECT_EQ(prompter.last(), QStringLiteral("本次盘点的扫描结果尚未保存，确定放弃吗？"));

    prompter.answer(true);
    QTest::mouseClick(g->BtnFinish, Qt::LeftButton);
    EXPECT_FALSE(g->EditScan->isEnabled());
    // BQ-004 was missing in the first save and now stands among those found, so saving again
    // replaced the old rows.
    EXPECT_EQ(savedRows(db.conn(), id),
              (QStringList{"BQ-001:在册:北区仓库", "BQ-002:在册:北区仓库", "BQ-004:在册:北区仓库",
                           "HD-001:在其他单位:华东建设", "ZZ-404:未登记:", "BQ-003:缺失:北区仓库"}));
    EXPECT_EQ(db.conn().scalar(QStringLiteral("select 盘点状态 from 设备盘点表")).toString(),
              QStringLiteral("已完成"));
    // Continuing must update the saved stock-take, not add a second one. This also makes the state
    // read above unambiguous, as that query names no number.
    EXPECT_EQ(db.conn().scalar(QStringLiteral("select count(*) from 设备盘点表")).toInt(), 1);
}

TEST_F(StockTakeFormTest, FiftyCodesAtScannerSpeedLoseNone) {
    // SC-000 to SC-045, which with the fixture's four BQ pieces makes 50 expected codes.
    for (int i = 0; i < 46; ++i)
        addEquipment(QStringLiteral("SC-%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("北区仓库"));
    auto f = open();
    start(*f, QStringLiteral("北区仓库"));
    QStringList codes;
    for (int i = 0; i < 46; ++i)
        codes << QStringLiteral("SC-%1").arg(i, 3, 10, QLatin1Char('0'));
    codes << QStringLiteral("BQ-001") << QStringLiteral("BQ-002") << QStringLiteral("BQ-003")
          << QStringLiteral("BQ-004");
    // No pause between keys or codes: the keys queue up as a scanner's do.
    QElapsedTimer clock;
    clock.start();
    for (const QString& code : codes) {
        QTest::keyClicks(f->EditScan, code, Qt::NoModifier, 0);
        QTest::keyClick(f->EditScan, Qt::Key_Return, Qt::NoModifier, 0);
    }
    const qint64 ms = clock.elapsed();
    EXPECT_EQ(f->ModelRight->rowCount(), 50);
    // Comparing the whole list, not just its length, shows that no code was cut, merged with its
    // neighbour or put out of order.
    EXPECT_EQ(f->ModelRight->codes(), codes);
    EXPECT_EQ(f->ModelMissing->rowCount(), 0);
    EXPECT_EQ(f->ModelOthers->rowCount(), 0);
    EXPECT_EQ(sounds.size(), 50u);
    // Two seconds for 50 codes allows 40 ms a code, keys included.
    EXPECT_LT(ms, 2000);
}

TEST_F(StockTakeFormTest, RowsHeldElsewhereGoToTheTransferWindowChosen) {
    // HD-002 is never scanned, so it must not turn up among the chosen rows although it is held
    // elsewhere too.
    addEquipment(QStringLiteral("HD-002"), QStringLiteral("华东建设"), QStringLiteral("2026-11-01"));
    addEquipment(QStringLiteral("JC-001"), QStringLiteral("江城机修"));
    // The stock-take window reaches the transfer window through this registry, so it has to be
    // registered before the button is clicked.
    ctx.windows().add<TInAndOutForm>(WindowId::Movement);
    auto f = open();
    start(*f, QStringLiteral("北区仓库"));
    for (const char* code : {"JC-001", "HD-001", "ZZ-404", "NEW-01", "BQ-001"})
        scan(*f, QString::fromLatin1(code));

    QStringList chosen;
    int kind = -1;
    // The runner stands in for running the dialog, so it shows the window and calls FormShow
    // itself before reading the selection. Any other dialog is rejected and leaves kind at -1.
    const ModalRunner previous = setModalRunner([&](QDialog* d) {
        auto* move = qobject_cast<TInAndOutForm*>(d);
        if (!move) return int(QDialog::Rejected);
        kind = move->MovementKind;
        move->show();
        move->FormShow();
        // Bookmarks are turned into row numbers and then into codes, since the selection itself
        // holds no codes.
        for (auto b : move->DBGridEh2->selectedBookmarks())
            chosen << move->ADOQuery2
                          ->valueAt(move->ADOQuery2->rowOfBookmark(b),
                                    move->ADOQuery2->fieldIndex(QStringLiteral("设备编码")))
                          .toString();
        return int(QDialog::Rejected);
    });
    prompter.answer(true);
    QTest::mouseClick(f->BtnTransfer, Qt::LeftButton);
    setModalRunner(previous);
    EXPECT_EQ(kind, 5);
    EXPECT_TRUE(prompter.last().contains(QStringLiteral("有2台设备登记在其他单位")));
    // the unknown code and the piece not yet in stock cannot be moved: only the two held elsewhere
    EXPECT_EQ(chosen, (QStringList{"JC-001", "HD-001"}));
    // nothing moved by the stock-take itself
    EXPECT_EQ(db.conn()
                  .scalar(QStringLiteral("select 所在单位 from 设备资料表 where 设备编码='HD-001'"))
                  .toString(),
              QStringLiteral("华东建设"));

    // without the transfer right the window says so and opens nothing
    ctx.CurrentRights[6] = u'0';
    kind = -1;
    QTest::mouseClick(f->BtnTransfer, Qt::LeftButton);
    EXPECT_EQ(prompter.last(), QStringLiteral("抱歉，没有设备转库权！"));
    EXPECT_EQ(kind, -1);
}

} // namespace
} // namespace zeph::test
