#pragma once
// "核算续租": the current rent period of every unit on hire, computed up to an accounting date,
// corrected row by row, and renewed into the next period.
#include "accounting/Renewal.h"
#include "accounting/RentWindow.h"
#include "core/WindowOpener.h"
#include "data/Dataset.h"

#include <QDate>

namespace zeph {

class CategoryNode;
class DateBox;

class TXuZuForm : public RentWindow {
    Q_OBJECT
public:
    TXuZuForm(AppContext& ctx, const WindowRequest& request = {}, QWidget* owner = nullptr);
    ~TXuZuForm() override;

    // Opening: status bar, units, tree, the user's lessee category selected. Runs on the first
    // show; tests call it directly.
    void FormShow();

    void TreeView1DblClick(CategoryNode* node); // select a category
    void DBGridEh1DblClick();                   // select a unit
    void ToolButtonCalClick();                  // "计算"
    void ToolEditClick(bool down);              // "修改"
    bool ToolButton5Click();                    // "保存"; false when refused (the edit kept)
    void ToolButton9Click();                    // "放弃"
    void ToolButtonXuZuClick();                 // "续租"
    void Edit6Change(const QString& text);      // quick search
    void DateTimePickerHSChange(const QDate& d);
    void SplitClick();
    void LedgerClick(bool query);
    void ReportClick(bool print); // "打印预览" / "开始打印"
    void ExportClick();           // "输出为Excel"
    // After a mouse button is released over the equipment grid: the block-setting panel is shown
    // for a block of cells of an editable grid, with a button for each block-set column in it.
    void GridMouseUp();
    // A "确定" of the block-setting panel: the column set to its field's text over the block.
    void BlockSetClick(const QString& column);

    // The row check of the current row; empty when the row is sound.
    QString getErrorSBmessage() const override;

    // Closing with a value still in a cell editor: the value goes into the row first, so the
    // question about the unsaved row comes.
    void done(int result) override;

    QDate AccountingDate() const;
    bool NeedsComputing() const { return m_needsComputing; }

    // ADOQuery2: the equipment on hire.
    DateBox* DateTimePickerHS = nullptr;
    QLabel* LabelEquipment = nullptr;
    QToolButton* ToolButtonCal = nullptr;
    QToolButton* ToolButton5 = nullptr;
    QToolButton* ToolButton9 = nullptr;
    QToolButton* ToolButtonXuZu = nullptr;
    QAction* NSplit = nullptr;
    QAction* NLedgerManage = nullptr;
    QAction* NLedgerQuery = nullptr;

    // Block setting.
    QWidget* PanelSetup = nullptr;
    DateBox* SetupDate = nullptr;
    QLineEdit* SetupDateText = nullptr;
    QLineEdit* SetupPrice = nullptr;
    QLineEdit* SetupDamage = nullptr;
    QLineEdit* SetupNote = nullptr;
    QToolButton* BtnSetDate = nullptr;
    QToolButton* BtnSetPrice = nullptr;
    QToolButton* BtnSetDamage = nullptr;
    QToolButton* BtnSetNote = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool SaveEditedRow() override { return ToolButton5Click(); }

private:
    QWidget* BuildSetupPanel(QWidget* parent);
    void SetupFieldsFollowRow();
    // The rows of the grid's block of cells, top to bottom; empty when the selection is no block.
    std::vector<Dataset::Bookmark> BlockRows(QList<int>* columns = nullptr) const;
    QLineEdit* SetupField(const QString& column) const;
    QToolButton* SetupButton(const QString& column) const;
    void ReleaseEditMode();
    void OpenEquipment(const QString& condition, const Params& params);
    void ApplyRights(const QString& path);
    void UpdateToolbar();
    // Runs a bulk routine with a modal progress dialog (at once for a long run, else after
    // 500 ms); with a cancel text the dialog can stop the run between rows.
    template <class Run>
    RunResult WithProgress(const QString& label, const QString& cancelText, int total, Run run);
    // The rows a run over the list works on: what the list was read by (a unit, a category, every
    // row), or the codes of the rows shown while a filter hides some.
    EquipmentScope ListedScope() const;
    // The codes of rows of the list, in the given order.
    QStringList CodesOf(const std::vector<Dataset::Bookmark>& rows) const;
    // After a run: the list read again as stored, on the row of the code that was current.
    void RereadRows(const QString& currentCode);
    // Columns whose footer value is wider than the column are widened to show it.
    void WidenForFooters();

    EquipmentScope m_listScope; // what the list is read by
    bool m_needsComputing = true;
    bool m_defaultWidths = false; // the grid's columns follow its width (no stored layout)
    bool m_ctrlPick = false;      // the last mouse release over the grid was a Ctrl+click
};

} // namespace zeph
