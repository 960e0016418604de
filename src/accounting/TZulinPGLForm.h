#pragma once
// "账目管理" / "账目查询": the ledger entries of one month for a category of lessees or one lessee,
// corrected, added, deleted, audited, adjusted into the next month, printed and exported. In query
// mode nothing can be changed.
#include "accounting/LedgerAdmin.h"
#include "core/WindowOpener.h"
#include "data/Dataset.h"

#include <QDialog>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace zeph {

class AppContext;
class CategoryNode;
class CategoryTreeView;
class DataGrid;

class TZulinPGLForm : public QDialog {
    Q_OBJECT
public:
    // request.kind 1: opened from another window, in normal window state; 0: maximized.
    TZulinPGLForm(AppContext& ctx, bool queryMode, const WindowRequest& request = {},
                  QWidget* owner = nullptr);
    ~TZulinPGLForm() override;

    // Opening: status bar, units, tree, months, the user's lessee category. Runs on the first
    // show; tests call it directly.
    void FormShow();

    void ComboBox1CloseUp();                    // a month chosen
    void TreeView1DblClick(CategoryNode* node); // select a category
    void DBGridEh1DblClick();                   // select a unit
    void ToolAppendClick();                     // "添加"
    void ToolEditClick(bool down);              // "修改"
    bool ToolButtonSaveClick();                 // "保存"; false when refused (the edit kept)
    void ToolButtonCancelClick();               // "放弃"
    void ToolDeleteClick();                     // "删除"
    void AuditClick(bool undo);                 // "审核" / "反审核"
    void AdjustClick();                         // "生成调整账"
    void PickEquipment();                       // the ellipsis of 设备编码
    void Edit6Change(const QString& text);      // quick search
    void DetailsClick();
    void PreviewClick();
    void PrintClick();
    void ExportClick();
    void SaveFormatClick(DataGrid* grid, const QString& prefix);
    void done(int result) override;

    // The row check of the current entry; empty when it is sound.
    QString getErrorSBmessage() const;

    bool QueryMode() const { return m_queryMode; }
    bool RightsAllowed() const { return m_allowed; }
    bool RightsEffective() const { return m_allowed && !m_queryMode; }
    QString Month() const { return m_month; }
    QString TableName() const { return m_table; }
    QString SelectionName() const { return m_selectionName; }

    Dataset* ADOQuery1 = nullptr; // units
    Dataset* ADOQuery2 = nullptr; // ledger entries
    CategoryTreeView* TreeView1 = nullptr;
    DataGrid* DBGridEh1 = nullptr;
    DataGrid* DBGridEh2 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLabel* LabelUnits = nullptr;
    QLabel* LabelHeader = nullptr;
    QLabel* PanelRightTS = nullptr;
    QLabel* LabelMessage = nullptr;
    QLabel* StatusUser = nullptr;
    QLabel* StatusScope = nullptr;
    QLineEdit* Edit6 = nullptr;
    QToolButton* ToolAppend = nullptr;
    QToolButton* ToolEdit = nullptr;
    QToolButton* ToolButtonSave = nullptr;
    QToolButton* ToolButtonCancel = nullptr;
    QToolButton* ToolDelete = nullptr;
    QToolButton* ToolButtonSH = nullptr;
    QToolButton* ToolButtonFanSH00 = nullptr;
    QToolButton* ToolButton11 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QAction* NFanSH = nullptr;
    QAction* NDetails = nullptr;
    QAction* NSelectAll = nullptr;
    QAction* NSearch = nullptr;
    QAction* NAdjust = nullptr;
    QAction* NPreview = nullptr;
    QAction* NPrint = nullptr;
    QAction* NExport = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void LoadMonths();
    void SelectMonth(int index);
    void SelectStartNode();
    void OpenLedger(const QString& condition, const Params& params);
    void ApplyRights(const QString& path);
    void UpdateToolbar();
    void ShowRowMessage();
    void ReportClick(bool print); // the report of PreviewClick / PrintClick
    bool EntryAudited(int row) const;
    QString RowCheck(int row) const;
    std::vector<LedgerId> ScopeIds(int* selected) const;
    void ReloadAt(LedgerId id);
    QString GridPrefix(const QString& list) const;
    bool Editing() const;

    AppContext& m_ctx;
    const bool m_queryMode;
    bool m_opened = false;
    bool m_allowed = false;
    QString m_month;
    QString m_table;
    QString m_selectionName;
};

} // namespace zeph
