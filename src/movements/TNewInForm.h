#pragma once
// "购置入库": takes new equipment (no holder yet) into a warehouse, a customer's warehouse or
// straight to a lessee. Not-in-stock equipment on the left, holders and their equipment on the right.
#include "core/WindowOpener.h"
#include "data/Connection.h"
#include "movements/MoveWindow.h"

#include <QString>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace zeph {

class AppContext;
class CategoryNode;
class CategoryTreeView;
class DataGrid;
class Dataset;

class TNewInForm : public MoveWindow {
    Q_OBJECT
public:
    TNewInForm(AppContext& ctx, const WindowRequest& request = {}, QWidget* owner = nullptr);
    ~TNewInForm() override;

    static QString NotInStockSql();
    static QString TargetUnitSql();
    static QString StockedSql();

    void FormShow() override; // once, on the first show
    void ShowCategoryLeft(CategoryNode* node);
    void ShowCategoryRight(CategoryNode* node);
    void DBGridEh2DblClick(); // unit double-click
    void TargetChange();
    void SetTargetAllowed(bool allowed);
    bool SelectPermittedTarget();
    void BtnOkClick();     // "购置入库>>"
    void LabelLinkClick(); // "先进行设备维护"
    void Edit1Change(const QString& text);
    void DetailsClick(bool left);

    CategoryTreeView* TreeView1 = nullptr; // equipment categories
    CategoryTreeView* TreeView2 = nullptr; // unit categories
    Dataset* ADOQuery1 = nullptr;          // not in stock
    Dataset* ADOQuery2 = nullptr;          // target units
    Dataset* ADOQuery3 = nullptr;          // stocked equipment
    DataGrid* DBGridEh1 = nullptr;
    DataGrid* DBGridEh2 = nullptr;
    DataGrid* DBGridEh3 = nullptr;
    QLabel* PanelLeftCaption = nullptr;
    QLabel* PanelRightCaption = nullptr;
    QLineEdit* Edit1 = nullptr;
    QToolButton* ToolButtonBack = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLabel* LabelDate = nullptr;
    QDateEdit* DateTimePicker1 = nullptr;
    QWidget* PanelOk = nullptr;
    QPushButton* BtnOk = nullptr;
    QLabel* LabelNoRight = nullptr;
    QLabel* LabelNotFound = nullptr;
    QLabel* LabelLink = nullptr;
    QLabel* LabelMsg = nullptr;
    QLabel* StatusPanel1 = nullptr;
    QLabel* StatusPanel2 = nullptr;
    QMenu* PopupMenuLeft = nullptr;
    QMenu* PopupMenuRight = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void ResetStocked(const QString& extra, const Params* params = nullptr);
    void RebuildLeftTree();
};

} // namespace zeph
