#pragma once
// Pieces the rent windows (the rent accounting window and the ledger window) share: their
// toolbar buttons and captions, the search for the user's lessee category, the rights test on a
// category path, the quick search, and the report and export items of their grid popups.
#include <QString>
#include <QStyle>

class QHBoxLayout;
class QLabel;
class QToolButton;
class QWidget;

namespace zeph {

class CategoryNode;
class CategoryTreeView;
class DataGrid;

// A toolbar button with its icon above its caption, added to the row.
QToolButton* MakeRentToolButton(QWidget* parent, QHBoxLayout* row, const char* name, const QString& text,
                                const QString& hint, QStyle::StandardPixmap icon);
// A raised panel caption ("单位分类", "单位清单", the header).
QLabel* MakeRentCaption(const QString& text, QWidget* parent);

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
