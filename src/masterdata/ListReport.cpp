#include "masterdata/ListReport.h"

#include "data/Dataset.h"
#include "gridtools/DataGrid.h"
#include "gridtools/DisplayFormat.h"
#include "gridtools/Messages.h"
#include "gridtools/Modal.h"
#include "printing/MvrPreviewForm.h"
#include "printing/MvrPrinter.h"

#include <QPainter>

namespace zeph {

namespace {

int TextHeight(QPainter& canvas, const QString&) {
    return canvas.fontMetrics().height();
}

// Plain text output anchored at its top-left corner: no clipping, no wrapping.
void TextOut(QPainter& canvas, int x, int y, const QString& text) {
    canvas.drawText(QPoint(x, y + canvas.fontMetrics().ascent()), text);
}

int AlignMode(Qt::Alignment a) {
    if (a & Qt::AlignHCenter) return 1;
    if (a & Qt::AlignRight) return 2;
    return 0;
}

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

int TextOffset(QPainter& canvas, int mode, int width, const QString& text) {
    if (mode == 0) return 0;
    const int w = canvas.fontMetrics().horizontalAdvance(text);
    const int r = mode == 1 ? (width - w) / 2 : width - w;
    return std::max(r, 0);
}

std::vector<ReportColumn> ReportColumnsOf(const DataGrid& grid) {
    std::vector<ReportColumn> out;
    for (int i : grid.displayOrder()) {
        const GridColumn& g = grid.column(i);
        ReportColumn c;
        c.index = i;
        c.visible = g.visible;
        c.width = grid.columnWidthValue(i);
        c.title = g.title;
        c.titleFont = g.titleFont.value_or(grid.titleFont());
        c.titleAlignment = g.titleAlignment;
        c.font = g.font.value_or(grid.contentFont());
        c.alignment = g.alignment;
        out.push_back(c);
    }
    return out;
}

int ReportRowHeight(const DataGrid& grid) {
    const int h = grid.defaultRowHeight();
    return h > 0 ? h + 8 : 22;
}

void DrawReportCell(QPainter& canvas, int x, int y, int width, int rowHeight, const QFont& font,
                    Qt::Alignment alignment, const QString& text) {
    canvas.setPen(QPen(Qt::black, 1));
    canvas.setBrush(Qt::white);
    // The box covers x .. x + width - 1, so the next cell's left border is this one's right.
    canvas.drawRect(x, y, width - 1, rowHeight - 1);
    if (canvas.font() != font) canvas.setFont(font); // rows repeat their fonts: record a change only
    const int mode = AlignMode(alignment);
    const int dx = mode == 0   ? 3
                   : mode == 1 ? TextOffset(canvas, 1, width, text) + 2
                               : TextOffset(canvas, 2, width, text) - 3;
    const int dy = (rowHeight - TextHeight(canvas, text)) / 2;
    TextOut(canvas, x + dx, y + dy, text);
}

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
    int y = top;
    printer.NewPage();
    QPainter* canvas = printer.PageCanvas();

    // Firm line in 楷体, plain.
    QFont font = grid.titleFont();
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    font.setFamily(QStringLiteral("楷体"));
    canvas->setFont(font);
    TextOut(*canvas, x0 + TextOffset(*canvas, 1, tableWidth, report.firmName) - 3, y, report.firmName);

    // Title in 黑体, three points larger.
    font = grid.titleFont();
    font.setFamily(QStringLiteral("黑体"));
    canvas->setFont(font);
    y += TextHeight(*canvas, QStringLiteral("汉")) + 4;
    font.setPointSizeF(font.pointSizeF() + 3);
    canvas->setFont(font);
    canvas->setPen(Qt::black);
    canvas->setBrush(Qt::white);
    TextOut(*canvas, x0 + TextOffset(*canvas, 1, tableWidth, report.title), y, report.title);
    y += TextHeight(*canvas, QStringLiteral("汉")) + 4;

    const int rows = ds.isOpen() ? ds.rowCount() : 0;
    bool headerDue = true;
    // Rows are read in place without moving the data set row by row (that would repaint the
    // window's grid at every step); it ends on its last row as a walk would leave it.
    for (int r = 0; r < rows; ++r) {
        if (headerDue) {
            int x = x0;
            for (const ReportColumn& c : columns) {
                DrawReportCell(*canvas, x, y, c.width, R, c.titleFont, c.titleAlignment, c.title);
                x += c.width - 1;
            }
            y += R - 1;
            headerDue = false;
        }
        int x = x0;
        for (const ReportColumn& c : columns) {
            DrawReportCell(*canvas, x, y, c.width, R, c.font, c.alignment, grid.cellText(r, c.index));
            x += c.width - 1;
        }
        y += R - 1;
        if (height - bottom < y + R) {
            printer.NewPage();
            canvas = printer.PageCanvas();
            y = top;
            headerDue = true;
        }
    }

    if (rows > 0) ds.last();

    // Footer row.
    {
        int x = x0;
        for (const ReportColumn& c : columns) {
            DrawReportCell(*canvas, x, y, c.width, R, c.font, c.alignment,
                           FooterCellText(grid, c.index, rows));
            x += c.width - 1;
        }
        y += R - 1;
    }

    // Closing line, in the font last in effect.
    const QDateTime now = report.printTime.isValid() ? report.printTime : QDateTime::currentDateTime();
    const QString stamp = QStringLiteral("打印时间：") + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const int v = (R - TextHeight(*canvas, stamp)) / 2;
    canvas->setPen(Qt::black);
    TextOut(*canvas, x0 + 10, y + v, stamp);
    const QString by = QStringLiteral("报表人：") + report.currentUser;
    TextOut(*canvas, x0 + TextOffset(*canvas, 2, tableWidth, by) - 20, y + v, by);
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
    } catch (const std::exception&) {
        // The preview reports its own failures; anything else is dropped as designed.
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
    } catch (const std::exception&) {
        // Dropped without a message, as the print items are designed.
    }
}

} // namespace zeph
