#pragma once
// The pattern the three maintenance windows share: the category tree on the left, the member
// grid on the right, an edit panel under it and the toolbar above; the windows add their
// columns, edit fields, defaults and the checks that differ.
#include "core/WindowOpener.h"
#include "data/Dataset.h"
#include "masterdata/CategoryTreeView.h"

#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace zeph {

class AppContext;
class DataGrid;
class DateBox;
class RecordBinding;

struct MaintenanceTexts {
    CategoryKind kind = CategoryKind::Equipment;
    QString caption;            // "设备资料维护"
    QString objectName;         // component name, part of the display-format key
    QString listLabel;          // "设备清单"
    QString treeTitle;          // "所属分类"
    QString treeHint;           // "设备分类：右键菜单里可以新建或删除分类"
    QString keyField;           // "设备编码"
    QString nameField;          // the column 名称简码 is made from
    QString deleteOne;          // "确认将\"%1\"删除吗?"
    QString deleteMany;         // "确认将所选择的设备（%1等 %2条）删除吗?"
    bool decorateCounts = true; // node texts "<name>(<n>)"
    bool staffTree = false;     // the staff variant of the tree texts
};

class TMaintenanceForm : public QDialog {
    Q_OBJECT
public:
    ~TMaintenanceForm() override;

    // Opening: member query, drag mode, tree, first node selected and expanded, display format.
    // Runs once on the first show; tests call it directly.
    virtual void FormShow();

    // --- tree handlers ---------------------------------------------------------------------
    void TreeView1Change(CategoryNode* node); // Select a category
    void TreeView1Click();
    void N1Click();        // "全展开"
    void N8Click();        // "全闭合"
    void MenuItem1Click(); // "增加子类"
    void N12Click();       // "重 命 名"
    void N13Click();       // "删除该类"
    void TreeView1Edited(CategoryNode* node, const QString& newText, const QString& oldText);
    // Rows of the grid dropped onto a node (empty rows: the grid's selection).
    void TreeView1DragDrop(CategoryNode* node, std::vector<Dataset::Bookmark> rows = {});
    // Selects the node of a category by id (as a user's click would); false when not shown.
    bool SelectCategory(int classId);

    // --- toolbar and grid popup ------------------------------------------------------------
    virtual void ToolButton12Click(); // "增加"
    void ToolButton16Click();         // "删除"
    bool ToolButton4Click();          // "保存"; false when the post was refused
    void ToolButton6Click();          // "放弃"
    void ToolButton1Click(bool down); // "筛选"
    void ToolButton11Click();         // "返回"
    // Every way of closing ("返回", the close box, Esc) ends here: a row being edited is offered
    // for saving first, and the window stays open when that is cancelled or refused.
    void done(int result) override;
    void N2Click(); // "全部选定"
    void N4Click(); // "保存格式"
    virtual void DBGridEhCarDblClick() {}

    // --- state the tests read --------------------------------------------------------------
    QString SelectedClassId() const { return m_selectedId; }
    QString SelectedClassName() const { return m_selectedName; }
    QString GridPrefix() const { return windowTitle() + m_texts.listLabel; }
    const MaintenanceTexts& texts() const { return m_texts; }

    Dataset* ADOQuery1 = nullptr;
    DataGrid* DBGridEhCar = nullptr;
    CategoryTreeView* TreeView1 = nullptr;
    QLabel* LabelTree = nullptr;
    QMenu* PopupMenuTree = nullptr;
    QAction* N1 = nullptr;
    QAction* N8 = nullptr;
    QAction* MenuItem1 = nullptr;
    QAction* N12 = nullptr;
    QAction* N13 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QWidget* PanelToolbar = nullptr;
    QGroupBox* PanelEdit = nullptr;
    QToolButton* ToolButton12 = nullptr;
    QToolButton* ToolButton16 = nullptr;
    QToolButton* ToolButton4 = nullptr;
    QToolButton* ToolButton6 = nullptr;
    QToolButton* ToolButton1 = nullptr;
    QToolButton* ToolButton11 = nullptr;

    // The edit box of a column ("设备编码" ...), nullptr when there is none.
    QLineEdit* editFor(const QString& column) const;
    QComboBox* comboFor(const QString& column) const;

protected:
    TMaintenanceForm(AppContext& ctx, MaintenanceTexts texts, QWidget* owner);

    // Windows add their edit fields with these, in the order they appear (two per line).
    QLineEdit* addLineEdit(const QString& label, const QString& column, bool money = false);
    QComboBox* addCombo(const QString& label, const QString& column, const QStringList& items, bool editable);
    DateBox* addDatePicker(const QString& label, const QString& column);
    // The date picker's drop-down closed: writes the shown date into the row.
    void DatePickerCloseUp();

    // New-row defaults (after insert).
    virtual void SetNewRowDefaults() = 0;
    // Checks of the window after the apostrophe and empty-key tests; false abandons the post.
    virtual bool CheckRow() { return true; }
    // After a post of an edited row whose key changed.
    virtual void KeyRenamed(const QString& oldKey, const QString& newKey) {}
    // The window is closing (its edit saved or given up).
    virtual void FormClosing() {}
    // Category defaults: the selected id, or 1 when no node is selected.
    int CategoryForNewRow() const;
    // The key as stored when the current edit began; empty for a new row.
    QString StoredKey() const { return m_editingExisting ? m_oldKey : QString(); }

    void showEvent(QShowEvent* e) override;
    void ShowEditors();
    void UpdateToolbar();

    AppContext& m_ctx;
    MaintenanceTexts m_texts;
    QVBoxLayout* m_leftLayout = nullptr;
    std::vector<int> m_sumColumns;
    bool m_treeEditsHidden = false; // a picker offers no tree editing

private:
    struct Editor {
        QString column;
        QLineEdit* line = nullptr;
        QComboBox* combo = nullptr;
        DateBox* date = nullptr;
        bool money = false;
        // a money box holds text that is not written to the row: not an amount, or out of range
        bool pending = false;
    };
    bool ADOQuery1BeforePost();
    void EditorChanged(size_t index, const QString& text);
    void DateEdited(size_t index, const QDate& date);
    // The complaint about a money box's pending text; empty when it holds none.
    QString MoneyBoxProblem(const Editor& e) const;
    void MoneyBoxLeft(size_t index);
    // Shows a box's refusal once: the message box taking the focus must not refuse it again.
    void WarnAboutBox(const QString& problem);
    // A node's text after an edit of it ended: its name, with the count when it is the one shown.
    void RestoreNodeText(CategoryNode* node, const QString& plain);
    void FillEditors();
    // Posts a row being edited; false (the edit kept, the refusal shown) when refused.
    bool FinishPendingEdit();
    void BulkDelete(const std::vector<Dataset::Bookmark>& rows);
    void Requery();
    void addEditorRow(const QString& label, QWidget* w);

    QString m_selectedId;
    QString m_selectedName;
    QString m_oldKey; // the key as stored when the current edit began
    bool m_editingExisting = false;
    std::vector<Editor> m_editors;
    QGridLayout* m_editGrid = nullptr;
    int m_editCount = 0;
    std::unique_ptr<RecordBinding> m_binding;
    bool m_opened = false;
    bool m_revertingNode = false;
    bool m_checkingBox = false;
};

} // namespace zeph
