#pragma once
// "选择设备": picks one equipment row from the whole register, by category or quick search.
#include <QDialog>
#include <QString>

class QLineEdit;
class QMenu;
class QPushButton;

namespace zeph {

class AppContext;
class CategoryNode;
class CategoryTreeView;
class DataGrid;
class Dataset;

class TSelectSheBeiForm : public QDialog {
    Q_OBJECT
public:
    explicit TSelectSheBeiForm(AppContext& ctx, QWidget* owner = nullptr);
    ~TSelectSheBeiForm() override;

    // The chosen 设备编码, empty after "取消". ADOQuery1 stays on the chosen row until the
    // picker is freed, for the caller to copy its columns.
    QString SelectedCode;

    static QString ListSql();
    // The quick filter's expression for a typed text; empty for an empty text.
    static QString QuickFilterExpr(const QString& typed);

    void FormShow(); // once, on the first show
    void RefreshTree();
    void TreeView1Change(CategoryNode* node);
    void Edit1Change(const QString& text); // "模糊搜索："
    void BtnOkClick();                     // "选定", and a double click on the grid
    void BtnCancelClick();                 // "取消"

    CategoryTreeView* TreeView1 = nullptr;
    DataGrid* DBGridEh1 = nullptr;
    Dataset* ADOQuery1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;
    QMenu* PopupMenuTree = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    AppContext& m_ctx;
    bool m_shown = false;
};

} // namespace zeph
