#pragma once
// "设备盘点": choose a unit, scan its equipment, and see at once what is there, what is missing
// and what does not belong. The scans are kept by the StockTake routine; this window only shows
// them, saves, prints and exports, and hands rows held elsewhere to the transfer window.
#include "core/WindowOpener.h"
#include "stocktake/StockTake.h"

#include <QDialog>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace zeph {

class AppContext;
class StockTakeListModel;

class TStockTakeForm : public QDialog {
    Q_OBJECT
public:
    TStockTakeForm(AppContext& ctx, const WindowRequest& request = {}, QWidget* owner = nullptr);
    ~TStockTakeForm() override;

    // The sound of an answer; tests replace it to hear what was played.
    static std::function<void(ScanKind)>& SoundHook();

    // Handlers, callable directly.
    void BtnStartClick();    // 开始盘点: a new stock-take of the unit typed or chosen
    void BtnOpenClick();     // 打开: the saved stock-take chosen
    void ScanEntered();      // Enter in the scan box
    void BtnSaveClick();     // 保存
    void BtnFinishClick();   // 完成盘点
    void BtnPrintClick();    // 打印: the list report in the preview window
    void BtnExportClick();   // 导出
    void BtnTransferClick(); // 转库: the rows held elsewhere in the transfer window
    void RefreshSaved();     // the list of saved stock-takes

    const StockTake* Current() const { return m_take ? &*m_take : nullptr; }

    QComboBox* ComboUnit = nullptr;
    QPushButton* BtnStart = nullptr;
    QComboBox* ComboSaved = nullptr;
    QPushButton* BtnOpen = nullptr;
    QLineEdit* EditScan = nullptr;
    QLabel* LabelAnswer = nullptr;
    QLabel* LabelRight = nullptr;
    QLabel* LabelMissing = nullptr;
    QLabel* LabelOthers = nullptr;
    QTableView* GridRight = nullptr;
    QTableView* GridMissing = nullptr;
    QTableView* GridOthers = nullptr;
    StockTakeListModel* ModelRight = nullptr;
    StockTakeListModel* ModelMissing = nullptr;
    StockTakeListModel* ModelOthers = nullptr;
    QPushButton* BtnSave = nullptr;
    QPushButton* BtnFinish = nullptr;
    QPushButton* BtnPrint = nullptr;
    QPushButton* BtnExport = nullptr;
    QPushButton* BtnTransfer = nullptr;
    QPushButton* BtnBack = nullptr;
    QLabel* StatusUser = nullptr;
    QLabel* StatusCounts = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void reject() override;

private:
    void build();
    void display(StockTake take);
    void showAnswer(const ScanAnswer& answer);
    void updateCounts();
    void updateButtons();
    // Asks before unsaved scans are dropped; true when they may go.
    bool mayDrop();

    AppContext& m_ctx;
    std::optional<StockTake> m_take;
};

} // namespace zeph
