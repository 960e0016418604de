/*
 * Prints selected equipment rows as a one-table voucher. The caller gathers the rows and texts
 * into a Voucher; PrintVoucher estimates the document's size and hands the preview form a drawing
 * callback, for showing or direct printing. DrawVoucher then lays out heading, unit and date line,
 * table and footer from top to bottom, passing the y position along. Grid and data set are used
 * through pointers, so both must outlive the job.
 */
#include "movements/Voucher.h"

#include "gridtools/DataGrid.h"
#include "gridtools/Messages.h"
#include "gridtools/Modal.h"
#include "printing/MvrPreviewForm.h"
#include "printing/MvrPrinter.h"
#include "printing/ReportTable.h"

#include <QPainter>

namespace zeph {

namespace {

constexpr int kVoucherRowHeight = 28;

bool Printed(const GridColumn& c) {
    return c.tag == 2 || c.tag == 3;
}

} // namespace

std::vector<Dataset::Bookmark> VoucherRows(const DataGrid& grid, const Dataset& data) {
    // A single selected row is not enough: with one or none the current row is used, and without a
    // current row the result is empty.
    if (grid.selectedBookmarks().size() > 1) return grid.selectedBookmarks();
    if (!data.isOpen() || data.recNo() < 0) return {};
    return {data.bookmark()};
}

// Hidden columns count here although DrawVoucher skips them, so the result can exceed the drawn
// table. Zero means no column is tagged for printing, and PrintVoucher then keeps the form's own
// width.
int VoucherContentWidth(const DataGrid& grid) {
    int sum = 0;
    for (int i = 0; i < grid.columnCount(); ++i)
        if (Printed(grid.column(i))) sum += grid.columnWidthValue(i);
    return sum > 0 ? sum + 30 : 0;
}

// The two extra rows and 25 are fixed additions: 3 rows give (3 + 2) x 28 + 25 = 165, and 0 rows
// count as 1, giving 109.
int VoucherContentHeight(int selectedRows) {
    return (std::max(selectedRows, 1) + 2) * kVoucherRowHeight + 25;
}

void DrawVoucher(const Voucher& v, TMvrPrinter& printer, int left, int top, int right, int bottom, int width,
                 int height) {
    const DataGrid& grid = *v.grid;
    Dataset& ds = *v.data;
    const int usable = width - left - right;
    const int limit = height - bottom;

    // Columns: visible, Tag 2 or 3, in grid order, as long as they fit the usable width.
    std::vector<ReportColumn> columns;
    int tableWidth = 0;
    for (const ReportColumn& c : ReportColumnsOf(grid)) {
        if (!c.visible || !Printed(grid.column(c.index))) continue;
        // Neighbouring cells share a border line, so each adds its width less 1: 100 and 80 take
        // 178. The first column that does not fit ends the table, even if a later, narrower one
        // would.
        if (tableWidth + c.width - 1 > usable) break;
        tableWidth += c.width - 1;
        columns.push_back(c);
    }
    // Heading, text line and footer still need a width when no column was taken.
    if (columns.empty()) tableWidth = usable;

    const int x0 = left;
    printer.NewPage();
    QPainter* canvas = printer.PageCanvas();
    const QString title = QStringLiteral("【") + v.caption + QStringLiteral("】凭单");
    int y = DrawReportHeading(*canvas, grid.titleFont(), x0, top, tableWidth, v.firmName, title);

    const int R = ReportRowHeight(grid);

    QFont font = grid.titleFont();
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    font.setFamily(QStringLiteral("宋体"));
    canvas->setFont(font);
    DrawReportTextRow(*canvas, x0, y, R, tableWidth, QStringLiteral("租赁单位:") + v.sourceHint,
                      QStringLiteral("停租日期:") + v.stopDate.toString(QStringLiteral("yyyy-MM-dd")));
    y += R - 1;

    // With several rows the data set moves to each in turn, as the grid's selection is printed.
    const bool move = v.rows.size() > 1;
    // Grid row of the record being printed. The second callback below sets it and the first reads
    // it; until then cells are blank.
    int row = -1;
    y = DrawReportRows(
        printer, canvas, columns, x0, y, top, limit, R, int(v.rows.size()),
        [&](int, const ReportColumn& c) { return row < 0 ? QString() : grid.cellText(row, c.index); },
        [&](int i) {
            const Dataset::Bookmark b = v.rows[size_t(i)];
            if (move) ds.gotoBookmark(b);
            row = ds.rowOfBookmark(b);
        });

    // Footer, in the font last set.
    const QDateTime now = v.printTime.isValid() ? v.printTime : QDateTime::currentDateTime();
    const QString by = QStringLiteral("打印:") + v.currentUser + QStringLiteral("  ") +
                       now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    canvas->setPen(Qt::black);
    DrawReportTextRow(*canvas, x0, y, R, tableWidth, by,
                      QStringLiteral("接收:") + v.targetFullName + QStringLiteral("(盖章)"));
}

void PrintVoucher(QWidget* owner, const Voucher& voucher, VoucherAction action) {
    if (!PrinterInstalled()) {
        ShowWarning(QStringLiteral("请在操作系统安装打印机(且开启系统打印服务)！"));
        return;
    }
    try {
        TmvrPreviewForm form(owner);
        form.Options.DocTitle = voucher.caption + QStringLiteral("租金核算表");
        const int w = VoucherContentWidth(*voucher.grid);
        if (w > 0) form.Options.ContentWidth = w;
        form.Options.ContentHeight = VoucherContentHeight(int(voucher.rows.size()));
        // The voucher is captured by value, so the callback has its own texts and row list, but
        // the copied grid and data pointers still refer to the caller's objects.
        form.OnDrawPages = [voucher](TMvrPrinter& p, int l, int t, int r, int b, int width, int height) {
            DrawVoucher(voucher, p, l, t, r, b, width, height);
        };
        if (action == VoucherAction::Preview) {
            form.PreparePreview();
            ExecModal(&form);
        } else if (AskOkCancel(QStringLiteral("确认开始打印吗？"))) {
            form.PrintDocument(false);
        }
    } catch (const std::exception& e) {
        // shown, as every other failure is: the user asked for a voucher and gets none
        ShowWarning(QStringLiteral("打印停租凭单出错：") + QString::fromUtf8(e.what()));
    }
}

} // namespace zeph
