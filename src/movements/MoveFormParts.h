#pragma once
// Pieces the purchase window and the movement window share: the equipment and unit grids with
// their columns, the row colouring and message label of the row check, the quick filter, the
// status bar, and the popup menu items.
#include <QColor>
#include <QString>
#include <QStringList>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QWidget;

namespace zeph {

class AppContext;
class CategoryNode;
class CategoryTreeView;
class DataGrid;
class Dataset;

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

// "保存格式" of a grid: asks, then saves its display format under the prefix.
void SaveFormatAsked(const QString& prefix, DataGrid& grid);
// "查询筛选" (Ctrl+F, checkable) and "全部选定" (Ctrl+A) of a grid's popup menu; the shortcuts work
// while the grid has the focus.
QAction* AddSearchAction(QMenu* menu, DataGrid& grid, QWidget* owner);
QAction* AddSelectAllAction(QMenu* menu, DataGrid& grid);
// "租金账目查询": the ledger window in its query mode when the user holds right 17.
void OpenLedgerQuery(AppContext& ctx, QWidget* owner);

} // namespace zeph
