#pragma once
// Pieces the rent windows (the rent accounting window and the ledger window) share: their
// layout (captions, category tree, unit list, detail grid, quick search row, status bar), the
// wiring of tree, unit list and popup, the search for the user's lessee category, the rights test
// on a category path, the quick search, and the report and export of their detail grids.
#include "gridtools/DataGrid.h"

#include <QColor>
#include <QList>
#include <QString>
#include <functional>

class QAction;
class QDialog;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QVBoxLayout;
class QWidget;

namespace zeph {

class AppContext;
class CategoryNode;
class CategoryTreeView;
class Connection;
class Dataset;

// The unit list's query: every unit with its category's path and name.
QString RentUnitSql();

// A raised panel caption ("单位分类", "单位清单", the header).
QLabel* MakeRentCaption(const QString& text, QWidget* parent);

// A side of the window (left: tree and units; right: header, toolbar, grid): its widgets stacked
// without margins.
QVBoxLayout* MakeRentColumn(QWidget* side);

// The left side's caption "单位分类", the unit category tree (popup "全展开"/"全闭合", Ctrl+B), the
// caption "单位清单" and the read-only unit list with the given columns, its footer on and its
// popup "保存格式" running `saveFormat`. Menus belong to the window.
struct RentUnitSide {
    CategoryTreeView* tree = nullptr;
    QLabel* unitsCaption = nullptr;
    DataGrid* units = nullptr;
};
RentUnitSide AddRentUnitSide(QDialog* window, QWidget* left, QVBoxLayout* layout, Connection& c,
                             Dataset* unitRows, const QList<GridColumn>& columns,
                             std::function<void()> saveFormat);

// The red notice of the toolbar shown while the user has no rights on the selection; hidden.
QLabel* MakeRightsNotice(const QString& text, QWidget* parent);

// The rows from which a rent list (a unit's equipment, a month's entries) is read as a window.
constexpr int kRentListWindowFrom = 50000;
// The detail grid "DBGridEh2" on `rows`, its popup hinted; columns are added by the window, then
// FinishRentDetailGrid turns footer on, rows low and the grid read-only.
// The list is read as a window from kRentListWindowFrom rows.
DataGrid* MakeRentDetailGrid(QWidget* parent, Dataset* rows);
void FinishRentDetailGrid(DataGrid& grid);

// The background of a detail cell: white where the user may type, otherwise the information colour.
QColor RentCellBackground(bool editable);

// The row "模糊搜索：" with its field; `tail`, when given, follows after a gap and takes the rest
// of the row, otherwise the row ends in a stretch.
QWidget* MakeQuickSearchRow(QWidget* parent, QLineEdit*& edit, QWidget* tail = nullptr);

// The window's layout: the two sides in a splitter of the given sizes above the status bar of
// operator, scope and the row's error message.
void LayOutRentWindow(QDialog* window, QWidget* left, QWidget* right, const QList<int>& sizes, QLabel*& user,
                      QLabel*& scope, QLabel*& message);

// A popup item whose handler runs guarded, a failure shown after `lead`.
QAction* AddGuardedItem(QObject* context, QMenu* menu, const QString& text, const QString& lead,
                        std::function<void()> handler);
// A separator, then "全部选定" (Ctrl+A) and the checkable "查询筛选" (Ctrl+F) of the detail grid.
void AddSelectAndSearchItems(QWidget* window, QMenu* menu, DataGrid* grid, Dataset* rows, QAction*& selectAll,
                             QAction*& search);
// The submenu "报表输出" ("打印预览", "开始打印" and the export item `exportText`), a separator and
// "保存格式".
void AddReportItems(QWidget* window, QMenu* menu, const QString& exportText, std::function<void()> preview,
                    std::function<void()> print, std::function<void()> exportRows,
                    std::function<void()> saveFormat, QAction*& previewItem, QAction*& printItem,
                    QAction*& exportItem);

// Double clicks on tree and unit list select, an expanded node loads its children, and a typed
// search text filters; each guarded.
void ConnectRentSelection(QWidget* window, CategoryTreeView* tree, DataGrid* units, QLineEdit* search,
                          std::function<void(CategoryNode*)> selectNode, std::function<void()> selectUnit,
                          std::function<void(const QString&)> searchChanged);

// Opening: operator and scope in the status bar, every unit listed, the tree read and its first
// node expanded.
void OpenRentUnitSide(AppContext& ctx, QLabel* user, QLabel* scope, Dataset& unitRows, QLabel* unitsCaption,
                      CategoryTreeView& tree);
// The node to start on: the user's lessee category, or the first node; selected and handed to
// `select`. Nothing when the tree is empty.
void SelectRentStartNode(CategoryTreeView& tree, const QString& scopeCode,
                         const std::function<void(CategoryNode*)>& select);
// The pattern of a category's path for like: "%-id-%".
QString CategoryPathPattern(const CategoryNode& node);
// The unit list of a category (members by its path), its caption naming it, no row picked.
void ShowCategoryUnits(Dataset& unitRows, QLabel* unitsCaption, DataGrid& units, const CategoryNode& node);

// Empties the quick search field without running its search.
void ClearQuickSearch(QLineEdit* search);
// Filters the rows with the quick search of a typed text; an empty text shows every row.
void ApplyQuickSearch(Dataset& rows, const QString& typed);

// Prints or previews the detail grid as a list report of the given titles.
void RunRentReport(QWidget* window, AppContext& ctx, DataGrid* grid, Dataset* rows, const QString& title,
                   const QString& docTitle, bool print);

// The node of the user's lessee category: searched below the first node, among a node's children
// first (loading their children as the lazy expansion does) and then child by child; the first
// node itself is not compared. Null when the code is no number or no node has it.
CategoryNode* FindScopeNode(CategoryTreeView& tree, const QString& scopeCode);

// Whether the user may work on a category path: it contains "-" + the scope code + "-".
bool ScopeAllows(const QString& path, const QString& scopeCode);

// The quick search's filter expression for a typed text: 设备编码 contains the text in upper case,
// or 名称简码, 设备名称, 规格型号, 标示编号 or 备注说明 contains it as typed (quotes doubled).
// Empty for an empty text.
QString RentQuickFilter(const QString& typed);

// The page width available for drawing, in screen pixels, of a print job with the print options
// stored under the caption; 0 when no printer is installed.
int ReportPageWidth(const QString& caption);

// The export's column limit for a page width: the visible columns added up from the left, each at
// its width less 1; the index (in display order) of the last one still within the width. 0 when
// no column fits or only the first does: the export then writes every column.
int ExportColumnLimit(const DataGrid& grid, int pageWidth);

} // namespace zeph
