#pragma once
// "账目管理" / "账目查询": the ledger entries of one month for a category of lessees or one lessee,
// corrected, added, deleted, audited, adjusted into the next month, printed and exported. In query
// mode nothing can be changed.
#include "accounting/LedgerAdmin.h"
#include "accounting/RentWindow.h"
#include "core/WindowOpener.h"
#include "data/Dataset.h"

class QComboBox;

namespace zeph {

class CategoryNode;

class TZulinPGLForm : public RentWindow {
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
    void PreviewClick();
    void PrintClick();
    void ExportClick();

    // The row check of the current entry; empty when it is sound.
    QString getErrorSBmessage() const override;

    bool QueryMode() const { return m_queryMode; }
    bool RightsEffective() const { return m_allowed && !m_queryMode; }
    QString Month() const { return m_month; }
    QString TableName() const { return m_table; }

    // ADOQuery2: the ledger entries.
    QComboBox* ComboBox1 = nullptr;
    QLabel* LabelHeader = nullptr;
    QToolButton* ToolAppend = nullptr;
    QToolButton* ToolButtonSave = nullptr;
    QToolButton* ToolButtonCancel = nullptr;
    QToolButton* ToolDelete = nullptr;
    QToolButton* ToolButtonSH = nullptr;
    QToolButton* ToolButtonFanSH00 = nullptr;
    QAction* NFanSH = nullptr;
    QAction* NAdjust = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    bool SaveEditedRow() override { return ToolButtonSaveClick(); }

private:
    void LoadMonths();
    void SelectMonth(int index);
    void SelectStartNode();
    void OpenLedger(const QString& condition, const Params& params);
    void ApplyRights(const QString& path);
    void UpdateToolbar();
    void ReportClick(bool print); // the report of PreviewClick / PrintClick
    bool EntryAudited(int row) const;
    QString RowCheck(int row) const;
    std::vector<LedgerId> ScopeIds(int* selected) const;
    void ReloadAt(LedgerId id);
    bool Editing() const;

    // The month and lessee a caller asked for (a chart's bar), chosen once the window is open.
    void SelectRequested();

    const bool m_queryMode;
    QString m_requestMonth;
    QString m_requestUnit;
    QString m_month;
    QString m_table;
};

} // namespace zeph
