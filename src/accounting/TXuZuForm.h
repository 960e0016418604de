#pragma once
// "核算续租": the current rent period of every unit on hire, computed up to an accounting date,
// corrected row by row, and renewed into the next period.
#include "core/WindowOpener.h"
#include "data/Dataset.h"

#include <QDate>
#include <QDialog>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace zeph {

class AppContext;
class CategoryNode;
class CategoryTreeView;
class DataGrid;
class DateBox;

class TXuZuForm : public QDialog {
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
    void DetailsClick();
    void SplitClick();
    void LedgerClick(bool query);
    void ReportClick(bool print); // "打印预览" / "开始打印"
    void ExportClick();           // "输出为Excel"
    // After a mouse button is released over the equipment grid: the block-setting panel is shown
    // for a block of cells of an editable grid, with a button for each block-set column in it.
    void GridMouseUp();
    // A "确定" of the block-setting panel: the column set to its field's text over the block.
    void BlockSetClick(const QString& column);
    void SaveFormatClick(DataGrid* grid, const QString& prefix);
    void done(int result) override;

    // The row check of the current row; empty when the row is sound.
    QString getErrorSBmessage() const;

    QDate AccountingDate() const;
    bool NeedsComputing() const { return m_needsComputing; }
    bool RightsAllowed() const { return m_allowed; }
    QString SelectionName() const { return m_selectionName; }

    Dataset* ADOQuery1 = nullptr; // units
    Dataset* ADOQuery2 = nullptr; // equipment
    CategoryTreeView* TreeView1 = nullptr;
    DataGrid* DBGridEh1 = nullptr;
    DataGrid* DBGridEh2 = nullptr;
    DateBox* DateTimePickerHS = nullptr;
    QLabel* LabelUnits = nullptr;
    QLabel* LabelEquipment = nullptr;
    QLabel* PanelRightTS = nullptr;
    QLabel* LabelMessage = nullptr;
    QLabel* StatusUser = nullptr;
    QLabel* StatusScope = nullptr;
    QLineEdit* Edit6 = nullptr;
    QToolButton* ToolButtonCal = nullptr;
    QToolButton* ToolEdit = nullptr;
    QToolButton* ToolButton5 = nullptr;
    QToolButton* ToolButton9 = nullptr;
    QToolButton* ToolButtonXuZu = nullptr;
    QToolButton* ToolButton11 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QAction* NDetails = nullptr;
    QAction* NSplit = nullptr;
    QAction* NSelectAll = nullptr;
    QAction* NSearch = nullptr;
    QAction* NLedgerManage = nullptr;
    QAction* NLedgerQuery = nullptr;
    QAction* NPreview = nullptr;
    QAction* NPrint = nullptr;
    QAction* NExport = nullptr;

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
    void ShowRowMessage();
    // Runs a bulk routine with a modal progress dialog shown after 500 ms.
    template <class Run> auto WithProgress(const QString& label, int total, Run run);
    QString GridPrefix(const QString& list) const;

    AppContext& m_ctx;
    bool m_opened = false;
    bool m_needsComputing = true;
    bool m_allowed = false;
    bool m_ctrlPick = false; // the last mouse release over the grid was a Ctrl+click
    QString m_selectionName;
};

} // namespace zeph
