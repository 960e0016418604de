#pragma once
// Pieces the purchase window and the movement window share: the window frame, the side panels
// (title, category tree, unit grid, equipment list with its caption and quick search), the middle
// panel's parts, the equipment and unit grids with their columns, the row colouring and message
// label of the row check, the quick filter, the status bar, and the popup menu items.
#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QCheckBox;
class QDateEdit;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QObject;
class QPushButton;
class QSplitter;
class QStatusBar;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace zeph {

class AppContext;
class CategoryNode;
class CategoryTreeView;
class Connection;
class DataGrid;
class Dataset;
enum class CategoryKind;

// The frame of both windows: title bar with system menu, maximise and close buttons, a size grip,
// 1400x860 when restored, opened maximised as every business window.
void SetUpMoveWindow(QDialog& window);
QLabel* MakeBoldLabel(const QString& text, QWidget* parent);

// One side panel: 2-pixel margins, the bold title, then a vertical splitter that takes the rest.
// The caller fills the splitter and then gives it its sizes with FinishMoveSide.
struct MoveSide {
    QWidget* widget = nullptr;
    QVBoxLayout* layout = nullptr;
    QLabel* title = nullptr;
    QSplitter* split = nullptr;
};
MoveSide MakeMoveSide(QWidget* parent, const QString& title);
void FinishMoveSide(const MoveSide& side); // tree part 260, list part 500

// A category tree with the double-click hint "双击查看该类的设备".
CategoryTreeView* MakeCategoryTree(Connection& connection, CategoryKind kind, QWidget* parent,
                                   const QString& name);
// The unit part of a side: a horizontal splitter with a unit category tree and the unit grid
// (hint "双击查看该单位的设备", the unit columns).
struct UnitPicker {
    CategoryTreeView* tree = nullptr;
    DataGrid* grid = nullptr;
};
UnitPicker MakeUnitPicker(QSplitter* split, Connection& connection, Dataset* list, const QString& treeName,
                          const QString& gridName);
// The list part of a side: a box without margins whose first row is the framed caption label.
struct ListBox {
    QWidget* widget = nullptr;
    QVBoxLayout* layout = nullptr;
    QLabel* caption = nullptr;
};
ListBox MakeListBox(QSplitter* split, const QString& caption);
// The "模糊搜索：" row below a list; returns its edit.
QLineEdit* AddQuickSearchRow(const ListBox& box, const QString& name);

// The middle panel, 170 wide: the "返回" button and "本窗口业务："; the caller adds the routes.
struct MoveMiddle {
    QWidget* widget = nullptr;
    QVBoxLayout* layout = nullptr;
    QToolButton* back = nullptr;
};
MoveMiddle MakeMoveMiddle(QWidget* parent);
// The date row (a check box the window ticks, never the user, and its label) and the date field.
struct DateRow {
    QCheckBox* check = nullptr;
    QLabel* label = nullptr;
    QDateEdit* picker = nullptr;
};
DateRow AddDateRow(const MoveMiddle& middle, const QString& labelText);
// The red, hidden "对当前单位权限不足 请在右边选目标单位".
QLabel* AddNoRightLabel(const MoveMiddle& middle);
// The panel holding the large bold execute button.
struct OkPanel {
    QWidget* panel = nullptr;
    QPushButton* button = nullptr;
};
OkPanel AddOkPanel(const MoveMiddle& middle, const QString& text);

// Red for a row whose check text is not empty, blue for a row held by a lessee.
void InstallRowColouring(DataGrid& grid);
// The message label's text for the current row of a list: empty for a consistent row.
QString RowMessageText(const Dataset& list);

// The quick filter of "模糊搜索：": any of 设备编码 (upper-cased text), 名称简码, 设备名称, 规格型号,
// 标示编号, 备注说明 contains the typed text. An empty text switches the filter off.
void ApplyQuickFilter(Dataset& list, const QString& typed);

// The first category below `node` (loading its grandchildren first, children before grandchildren)
// whose id is one of the ids; the node itself is never compared. Empty ids match nothing.
CategoryNode* FindPermittedCategory(CategoryTreeView& tree, CategoryNode* node, const QStringList& ids);

// The unit grid: 单位简称 (footer count), 单位类型, 类名称 titled "所属分类".
void AddUnitColumns(DataGrid& grid);
// The right equipment grids: 所在单位, 设备编码 (footer count), 设备名称, 规格型号, 起租日期, 本期租价.
void AddHeldEquipmentColumns(DataGrid& grid);
// Widens the default widths of an equipment grid's name, date and amount columns, where needed,
// so that the longest usual content (an eight-character name, 99,999,999.99, a date) and the
// title show whole in the grid's own fonts. A saved display format still decides afterwards.
void FitEquipmentColumns(DataGrid& grid);
// LoadGridFormat of an equipment grid; without a saved layout of the user's own, the default
// widths are then fitted as above, the other columns giving up their spare width.
void LoadEquipmentGridFormat(const QString& prefix, DataGrid& grid);
// A read-only list grid with a footer row.
DataGrid* MakeListGrid(QWidget* parent, Dataset* list, const QString& name, const QString& hint);

// The background of both equipment grids while the target is not permitted.
QColor ForbiddenBackground();
void SetGridBackground(DataGrid& grid, bool allowed);

// Status bar with the panels 150, 400 and 50 wide; the message label sits inside it, 4 pixels from
// its top and 5 pixels right of the end of panel 2.
struct MoveStatusBar {
    QStatusBar* bar = nullptr;
    QLabel* panel1 = nullptr;
    QLabel* panel2 = nullptr;
    QLabel* message = nullptr;
};
MoveStatusBar MakeMoveStatusBar(QWidget* parent);
// Left, middle and right side by side over the status bar; the sides share what the middle leaves.
MoveStatusBar LayOutMoveWindow(QWidget* window, QWidget* left, QWidget* middle, QWidget* right);

// "保存格式" of a grid: asks, then saves its display format under the prefix.
void SaveFormatAsked(const QString& prefix, DataGrid& grid);
// "保存格式" as a menu item, and as the only item of a grid's own popup menu; the prefix is read
// when the item is chosen.
QAction* AddSaveFormatAction(QMenu* menu, DataGrid& grid, std::function<QString()> prefix);
void AttachSaveFormatMenu(QWidget* owner, DataGrid& grid, std::function<QString()> prefix);
// "查询筛选" (Ctrl+F, checkable) and "全部选定" (Ctrl+A) of a grid's popup menu; the shortcuts work
// while the grid has the focus.
QAction* AddSearchAction(QMenu* menu, DataGrid& grid, QWidget* owner);
QAction* AddSelectAllAction(QMenu* menu, DataGrid& grid);
// "租金账目查询": the ledger window in its query mode when the user holds right 17.
void OpenLedgerQuery(AppContext& ctx, QWidget* owner);

// A unit category chosen: the unit list shows that category (its selection cleared), the equipment
// list loses its selection and its quick filter.
void ShowUnitCategory(DataGrid& unitGrid, Dataset& units, DataGrid& equipmentGrid, Dataset& equipment,
                      int classId);
// "<title>的设备清单【<category>】" above an equipment list; "【<unit>】的设备清单" for one unit.
QString CategoryListCaption(const QString& title, const QString& category);
QString UnitListCaption(const QString& unit);
// The trimmed 单位简称 of the unit list's current row; empty when the list is closed or empty.
QString DoubleClickedUnit(const Dataset& units);
// The quick search edit changed: a filter that fails leaves the list unfiltered.
void QuickSearchTyped(Dataset& list, const QString& typed);
// "查看设备详细资料" for the current row of an equipment list; nothing without a current row.
void OpenEquipmentDetails(AppContext& ctx, Dataset& list, QWidget* owner);

// A double click on a tree node shows its category (the guard keeps the node from collapsing).
void OnCategoryDoubleClick(CategoryTreeView& tree, QObject* context, std::function<void(CategoryNode*)> show);
// A click on an equipment grid puts the current row's check text into the message label.
void ShowRowMessageOnClick(DataGrid& grid, const Dataset& list, QLabel& message);

} // namespace zeph
