#pragma once
// The stop-rent voucher: a one-table document of the selected equipment rows handed to the lessee
// or the receiving unit. Title block, source and stop-date line, the rows (columns of Tag 2 or 3),
// and the printing user with a line for the receiver's stamp. The movement window gathers and
// checks its input and calls PrintVoucher; DrawVoucher is the page-drawing callback.
#include "data/Dataset.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <vector>

class QWidget;

namespace zeph {

class DataGrid;
class TMvrPrinter;

struct Voucher {
    const DataGrid* grid = nullptr;      // the source equipment grid
    Dataset* data = nullptr;             // its data set
    std::vector<Dataset::Bookmark> rows; // rows to print, in order
    QString firmName;
    QString caption;    // the window caption ("正常停租")
    QString sourceHint; // the left caption strip's hint: category, "全部" or a unit's full name
    QDate stopDate;     // the picker's date
    QString currentUser;
    QString targetFullName; // 单位全称 of the target unit
    QDateTime printTime;    // the footer's time; now when invalid
};

// The rows a voucher prints: the grid's selection list in its order when more than one row is
// selected, otherwise the current row alone.
std::vector<Dataset::Bookmark> VoucherRows(const DataGrid& grid, const Dataset& data);

// Natural size handed to the preview: the widths of the Tag 2/3 columns (visible or not) + 30
// (0 when not positive), and (rows + 2) x 28 + 25 with rows at least 1.
int VoucherContentWidth(const DataGrid& grid);
int VoucherContentHeight(int selectedRows);

void DrawVoucher(const Voucher& voucher, TMvrPrinter& printer, int left, int top, int right, int bottom,
                 int width, int height);

enum class VoucherAction { Preview, Print };

// "预览停租凭单" and "打印停租凭单": warns when no printer is installed; otherwise opens the preview
// window owned by `owner` (DocTitle caption + "租金核算表") and shows it, or asks "确认开始打印吗？"
// and prints without the print dialog. An error while building or printing is shown after
// "打印停租凭单出错：".
void PrintVoucher(QWidget* owner, const Voucher& voucher, VoucherAction action);

} // namespace zeph
