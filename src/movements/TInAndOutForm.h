#pragma once
// The movement window, one class for the six movement kinds: source holders and their equipment
// on the left, target holders and their equipment on the right, the execute button between.
#include "core/WindowOpener.h"
#include "movements/MoveWindow.h"
#include "movements/StockMovements.h"
#include "movements/Voucher.h"

#include <QString>
#include <QStringList>
#include <vector>

class QAction;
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

class TInAndOutForm : public MoveWindow {
    Q_OBJECT
public:
    TInAndOutForm(AppContext& ctx, const WindowRequest& request, QWidget* owner = nullptr);
    ~TInAndOutForm() override;

    const int MovementKind;
    int DateMode = 0;

    void FormShow() override;
    void ShowCategoryLeft(CategoryNode* node);
    void ShowCategoryRight(CategoryNode* node);
    void DBGridEh1DblClick(); // left unit double-click
    void DBGridEh3DblClick(); // right unit double-click
    void TargetChange();
    void SetTargetAllowed(bool allowed);
    void SyncDateCheck();
    void BtnOkClick();    // the execute button
    void BtnStaffClick(); // "..."
    void Edit1Change(const QString& text);
    void Edit2Change(const QString& text);
    void PopupLeftOpening();                 // enables "拆分设备..."
    void SplitClick();                       // "拆分设备..."
    void VoucherClick(VoucherAction action); // "预览停租凭单" / "打印停租凭单"
    void DetailsClick(bool left);

    CategoryTreeView* TreeView1 = nullptr; // left unit categories
    CategoryTreeView* TreeView2 = nullptr; // right unit categories
    Dataset* ADOQuery1 = nullptr;          // source units
    Dataset* ADOQuery2 = nullptr;          // source equipment
    Dataset* ADOQuery3 = nullptr;          // target units
    Dataset* ADOQuery4 = nullptr;          // target equipment
    DataGrid* DBGridEh1 = nullptr;
    DataGrid* DBGridEh2 = nullptr;
    DataGrid* DBGridEh3 = nullptr;
    DataGrid* DBGridEh4 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* LabelLeftTitle = nullptr;
    QLabel* LabelRightTitle = nullptr;
    QLabel* PanelLeftCaption = nullptr;
    QLabel* PanelRightCaption = nullptr;
    QToolButton* ToolButtonBack = nullptr;
    std::vector<QLabel*> RouteLabels; // the eleven route labels
    QCheckBox* CheckBoxDate = nullptr;
    QLabel* LabelDate = nullptr;
    QDateEdit* DateTimePicker1 = nullptr;
    QWidget* PanelOk = nullptr;
    QPushButton* BtnOk = nullptr;
    QLabel* LabelNoRight = nullptr;
    QLabel* LabelStaff = nullptr;
    QLineEdit* EditStaff = nullptr;
    QPushButton* BtnStaff = nullptr;
    QLabel* LabelMsg = nullptr;
    QLabel* StatusPanel1 = nullptr;
    QLabel* StatusPanel2 = nullptr;
    QMenu* PopupMenuLeft = nullptr;
    QAction* MenuSplit = nullptr;
    QAction* MenuVoucherPreview = nullptr; // "预览停租凭单", stop-rent kinds only
    QAction* MenuVoucherPrint = nullptr;   // "打印停租凭单"
    QMenu* PopupMenuRight = nullptr;
    QAction* MenuLedger = nullptr;

private:
    QString SourceSql() const;
    QString TargetSql() const;
    void SetStatementLeft(const QString& extra);
    void SetStatementRight(const QString& extra);
    void RequeryKeeping(Dataset& list, const QString& code);
    // What the execute button and the voucher items act on; currentCode is the left current row's.
    MoveRequest GatherRequest(QString& currentCode) const;

    // The rows and the target a caller asked for (a booking handed out): chosen once the lists are open.
    void SelectRequested();

    WindowRequest m_request;
    bool m_staffShown = false;
    QString m_leftHint;        // the left caption's category, "全部" or the double-clicked unit's full name
};

} // namespace zeph
