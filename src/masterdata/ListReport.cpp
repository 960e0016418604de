#include "masterdata/ListReport.h"

#include "data/Dataset.h"
#include "data/DbError.h"
#include "gridtools/DataGrid.h"
#include "gridtools/DisplayFormat.h"
#include "gridtools/Messages.h"
#include "gridtools/Modal.h"
#include "printing/MvrPreviewForm.h"
#include "printing/MvrPrinter.h"

#include <QPainter>

namespace zeph {

namespace {

// The footer text of a column: a static text, or the footer's text followed by the count, the
// sum or the average (exact amounts; the field's display format, "#" when it has none).
QString FooterCellText(const DataGrid& grid, int i, int rows) {
    const GridColumn& c = grid.column(i);
    if (c.fieldName.isEmpty()) return {};
    const QString fmt = !c.footerFormat.isEmpty()    ? c.footerFormat
                        : !c.displayFormat.isEmpty() ? c.displayFormat
                                                     : QStringLiteral("#");
    switch (c.footerType) {
    case FooterType::None:
        return {};
    case FooterType::Static:
        return c.footerText;
    case FooterType::Count:
        return c.footerText + QString::number(rows);
    case FooterType::Sum:
        return c.footerText + FormatValue(grid.footerSum(i), fmt);
    case FooterType::Avg: {
        int n = 0;
        const Value sum = grid.footerSum(i, &n);
        if (n == 0) return c.footerText;
        if (sum.kind() == Value::Kind::Money)
            return c.footerText + FormatValue(Value(sum.toMoney().dividedBy(n)), fmt);
        return c.footerText + FormatValue(Value(sum.toDouble() / n), fmt);
    }
    }
    return {};
}

} // namespace

void DrawListReport(const ListReport& report, TMvrPrinter& printer, int left, int top, int right, int bottom,
                    int width, int height) {
    const DataGrid& grid = *report.grid;
    Dataset& ds = *report.data;
    const std::vector<ReportColumn> all = ReportColumnsOf(grid);
    const int usable = width - left - right;
    const int R = ReportRowHeight(grid);

    // Column fit: the visible columns that fit the usable width, left to right; when not even
    // the first fits, all are drawn over the whole width.
    int count = 0;
    int tableWidth = 0;
    {
        int sum = 0;
        bool first = true;
        for (size_t i = 0; i < all.size(); ++i) {
            if (!all[i].visible) {
                count = int(i) + 1;
                continue;
            }
            if (sum + all[i].width - 1 > usable) {
                if (first) {
                    count = int(all.size());
                    tableWidth = usable;
                }
                break;
            }
            sum += all[i].width - 1;
            count = int(i) + 1;
            tableWidth = sum;
            first = false;
        }
    }
    std::vector<ReportColumn> columns;
    for (int i = 0; i < count; ++i)
        if (all[size_t(i)].visible) columns.push_back(all[size_t(i)]);

    const int x0 = left;
    printer.NewPage();
    QPainter* canvas = printer.PageCanvas();
    int y = DrawReportHeading(*canvas, grid.titleFont(), x0, top, tableWidth, report.firmName, report.title);

    const int rows = ds.isOpen() ? ds.rowCount() : 0;
    // Rows are read in place without moving the data set row by row (that would repaint the
    // window's grid at every step); it ends on its last row as a walk would leave it.
    y = DrawReportRows(printer, canvas, columns, x0, y, top, height - bottom, R, rows,
                       [&](int r, const ReportColumn& c) { return grid.cellText(r, c.index); });
    if (rows > 0) ds.last();

    // Footer row.
    y = DrawReportCells(*canvas, columns, x0, y, R,
                        [&](const ReportColumn& c) { return FooterCellText(grid, c.index, rows); });

    // Closing line, in the font last in effect.
    const QDateTime now = report.printTime.isValid() ? report.printTime : QDateTime::currentDateTime();
    const QString stamp = QStringLiteral("打印时间：") + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    canvas->setPen(Qt::black);
    DrawReportTextRow(*canvas, x0, y, R, tableWidth, stamp, QStringLiteral("报表人：") + report.currentUser);
}

QSize ListReportContentSize(const DataGrid& grid, int rows) {
    int w = 0;
    for (int i = 0; i < grid.columnCount(); ++i)
        if (grid.column(i).visible) w += grid.columnWidthValue(i);
    w += 30;
    const int h = (std::abs(grid.defaultRowHeight()) + 8) * (rows + 2) + 25;
    return {std::max(w, 0), std::max(h, 0)};
}

namespace {

QString ErrorText(const std::exception& e) {
    if (const auto* db = dynamic_cast<const DbError*>(&e)) return db->message();
    return QString::fromUtf8(e.what());
}

// The preview window set up for a list report: document title, natural size, page callback.
void SetUpListPreview(TmvrPreviewForm& form, const ListReport& report, const QString& docTitle) {
    form.Options.DocTitle = docTitle;
    const QSize size =
        ListReportContentSize(*report.grid, report.data->isOpen() ? report.data->rowCount() : 0);
    if (size.width() > 0) form.Options.ContentWidth = size.width();
    if (size.height() > 0) form.Options.ContentHeight = size.height();
    form.OnDrawPages = [report](TMvrPrinter& p, int l, int t, int r, int b, int w, int h) {
        DrawListReport(report, p, l, t, r, b, w, h);
    };
}

} // namespace

void PreviewListReport(QWidget* owner, const ListReport& report, const QString& docTitle) {
    if (!PrinterInstalled()) {
        ShowWarning(QStringLiteral("请在操作系统安装打印机(且开启系统打印服务)！"));
        return;
    }
    try {
        TmvrPreviewForm form(owner);
        SetUpListPreview(form, report, docTitle);
        form.PreparePreview();
        ExecModal(&form);
    } catch (const std::exception& e) {
        // The pages' own failures are shown by the preview; anything else is shown here.
        ShowWarning(QStringLiteral("预览失败：") + ErrorText(e));
    }
}

void PrintListReport(QWidget* owner, const ListReport& report, const QString& docTitle) {
    if (!PrinterInstalled()) {
        ShowWarning(QStringLiteral("请在操作系统安装打印机(且开启系统打印服务)！"));
        return;
    }
    if (!AskOkCancel(QStringLiteral("确认开始打印吗？"))) return;
    try {
        // The preview window is built but not shown: its print options (kept under the owner's
        // caption) choose the printer, paper and margins.
        TmvrPreviewForm form(owner);
        SetUpListPreview(form, report, docTitle);
        form.PrintDocument(false);
    } catch (const std::exception& e) {
        ShowWarning(QStringLiteral("打印失败：") + ErrorText(e));
    }
}

} // namespace zeph
