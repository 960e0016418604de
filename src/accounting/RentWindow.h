#pragma once
// What the two rent windows (the rent accounting window and the ledger window) hold alike: a unit
// category tree and unit list on the left, a detail grid with its popup and quick search on the
// right, the status bar, the rights on the selection and the close that settles a pending edit.
#include <QDialog>
#include <QString>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace zeph {

class AppContext;
class CategoryTreeView;
class DataGrid;
class Dataset;

class RentWindow : public QDialog {
    Q_OBJECT
public:
    ~RentWindow() override;

    bool RightsAllowed() const { return m_allowed; }
    QString SelectionName() const { return m_selectionName; }

    // The row check of the current row; empty when the row is sound.
    virtual QString getErrorSBmessage() const = 0;

    // "查看设备详细资料": the history of the current row's equipment.
    void DetailsClick();
    // "保存格式" of a grid: its display format saved as the default once confirmed.
    void SaveFormatClick(DataGrid* grid, const QString& prefix);
    // A close with an edited row first saves it (or drops it) as the user chooses.
    void done(int result) override;

    Dataset* ADOQuery1 = nullptr; // units
    Dataset* ADOQuery2 = nullptr; // the detail rows
    CategoryTreeView* TreeView1 = nullptr;
    DataGrid* DBGridEh1 = nullptr;
    DataGrid* DBGridEh2 = nullptr;
    QLabel* LabelUnits = nullptr;
    QLabel* PanelRightTS = nullptr;
    QLabel* LabelMessage = nullptr;
    QLabel* StatusUser = nullptr;
    QLabel* StatusScope = nullptr;
    QLineEdit* Edit6 = nullptr;
    QToolButton* ToolEdit = nullptr;
    QToolButton* ToolButton11 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QAction* NDetails = nullptr;
    QAction* NSelectAll = nullptr;
    QAction* NSearch = nullptr;
    QAction* NPreview = nullptr;
    QAction* NPrint = nullptr;
    QAction* NExport = nullptr;

protected:
    // The window with its two data sets; the derived window builds the widgets.
    RentWindow(AppContext& ctx, QWidget* owner);

    // Saves the row being edited; false when refused (the edit kept).
    virtual bool SaveEditedRow() = 0;
    // The row check of the current row in the status bar, after "错误信息:"; empty for a sound row.
    void ShowRowMessage();
    // Before the detail rows are read again: an edit is dropped, the picked rows and the query's
    // parameters cleared, the rows closed.
    void CloseDetailRows();
    // Before a save: an open cell editor of the detail grid hands its text to the row.
    void CommitOpenEditor();
    // The key of a grid's stored format: window title, list name and user.
    QString GridPrefix(const QString& list) const;
    // A database error on saving a detail row is shown after "保存失败:" and the save abandoned.
    void ShowPostErrors();
    // For the derived destructor: the detail rows stop calling into the window and the grids let
    // go of the data sets.
    void Unhook();

    AppContext& m_ctx;
    bool m_opened = false;
    bool m_allowed = false;
    QString m_selectionName;
};

} // namespace zeph
