/*
 * Lays out equipment labels on sheets of label stock or on single label pages, for a preview
 * window or a PDF file. Layouts measure in millimetres; DrawLabels turns them into pixels of the
 * recorded page and sets each label by a running place number, counted along a row and then down.
 * The rows read from the database become EquipmentLabel values, and a LabelJob carries them
 * together with a layout and a start place. PrintLabelsToPdf and PreviewLabels both take the paper
 * from LabelPrintOptions and draw the pages through DrawLabels.
 */
#include "printing/LabelSheet.h"

#include "data/Connection.h"
#include "data/Dataset.h"
#include "gridtools/Messages.h"
#include "gridtools/Modal.h"
#include "printing/MvrPreviewForm.h"
#include "printing/MvrPrinter.h"
#include "printing/QrCode.h"
#include "printing/SystemPrinter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>
#include <stdexcept>

namespace zeph {

// The list is built on the first call and lives until the program ends, so references to it and
// the pointers LabelLayoutOf hands out stay valid. The numbers follow the field order of
// LabelLayout: paper, columns and rows, label size, first corner, gaps. They have to add up to the
// paper: for 2x7 the width is 4.5 + 99 + 3 + 99 + 4.5 = 210 mm.
const std::vector<LabelLayout>& LabelLayouts() {
    // A4 sheets as the common label stock is cut: 3 × 8 of 70 × 37 mm fills the sheet's width,
    // 2 × 7 of 99 × 38 mm has margins and a gap between the columns.
    static const std::vector<LabelLayout> layouts{
        {QStringLiteral("3x8"), QStringLiteral("A4 标签纸 3×8（70×37毫米）"), 210, 297, 3, 8, 70, 37, 0, 0.5,
         0, 0},
        {QStringLiteral("2x7"), QStringLiteral("A4 标签纸 2×7（99×38毫米）"), 210, 297, 2, 7, 99, 38, 4.5,
         15.5, 3, 0},
        {QStringLiteral("60x40"), QStringLiteral("单张标签 60×40毫米（标签打印机）"), 60, 40, 1, 1, 60, 40, 0,
         0, 0, 0},
    };
    return layouts;
}

const LabelLayout* LabelLayoutOf(const QString& key) {
    for (const LabelLayout& l : LabelLayouts())
        if (l.key.compare(key, Qt::CaseInsensitive) == 0) return &l;
    return nullptr;
}

namespace {
// Turns the 1-based startAt into a 0-based place and forces it onto the first sheet: with 24
// places, 0 gives place 0 and 30 gives place 23.
int firstPlace(const LabelJob& job) {
    return std::clamp(job.startAt, 1, std::max(1, job.layout.perPage())) - 1;
}
} // namespace

int LabelPageCount(const LabelJob& job) {
    const int per = std::max(1, job.layout.perPage());
    // Skipped places count like printed ones, and the division rounds up: 40 labels from place 5
    // on a 3x8 sheet take 4 + 40 = 44 places, and (44 + 23) / 24 = 2 pages. A job without labels
    // still counts one page, matching the page DrawLabels opens before its loop.
    const int places = firstPlace(job) + int(job.labels.size());
    return std::max(1, (places + per - 1) / per);
}

TPrintOption LabelPrintOptions(const LabelLayout& layout, const QString& docTitle) {
    TPrintOption o;
    o.DocTitle = docTitle;
    o.Orientation = 0;
    o.PercentType = 0;
    o.WidthPercent = o.HeightPercent = 1.0;
    o.ContentWidth = int(layout.paperWidth * 4);
    o.ContentHeight = int(layout.paperHeight * 4);
    // The exact comparison of doubles holds because the A4 layouts carry these same whole numbers.
    // Other paper is passed as a custom size in tenths of a millimetre, 60 mm becoming 600, and
    // PaperSize keeps its default.
    if (layout.paperWidth == 210 && layout.paperHeight == 297) {
        o.PaperSize = 9; // A4
    } else {
        o.CustomWidth = int(layout.paperWidth * 10);
        o.CustomLength = int(layout.paperHeight * 10);
    }
    return o;
}

namespace {

// The text at the largest pixel size up to `maxPx` at which it fits the box on one line; when
// `wrap` allows and one line does not fit even at `minPx`, on several lines; elided at the
// smallest size when nothing fits.
void DrawFitted(QPainter& p, const QRectF& box, QString text, QFont font, double maxPx, double minPx,
                int flags, bool wrap) {
    if (text.isEmpty() || box.width() <= 0 || box.height() <= 0) return;
    // Measures with the captured font and leaves it at the size tried, so after a hit the same
    // font can be drawn with as it is. The very tall measuring box lets wrapped text report its
    // full height instead of being held to the real box.
    const auto fits = [&](double px, bool lines) {
        font.setPixelSize(std::max(1, int(px)));
        const QRectF need = QFontMetricsF(font).boundingRect(QRectF(0, 0, box.width(), 1e6),
                                                             flags | (lines ? Qt::TextWordWrap : 0), text);
        return need.width() <= box.width() + 0.5 && need.height() <= box.height() + 0.5;
    };
    // The one-line pass tries each size down to the minimum before wrapping is considered, so a
    // text shrinks first and breaks into lines only when that is not enough.
    for (const bool lines : {false, true}) {
        if (lines && !wrap) break;
        // Each step takes a tenth off, and std::max makes the last try land exactly on minPx: from
        // 30 to 20 the sizes are 30, 27, 24.3, 21.87 and 20. The loop ends after minPx has been
        // tried.
        for (double px = maxPx;; px = std::max(minPx, px * 0.9)) {
            if (fits(px, lines)) {
                p.setFont(font);
                p.drawText(box, flags | (lines ? Qt::TextWordWrap : 0), text);
                return;
            }
            if (px <= minPx) break;
        }
    }
    font.setPixelSize(std::max(1, int(minPx)));
    p.setFont(font);
    p.drawText(box, flags, QFontMetricsF(font).elidedText(text, Qt::ElideRight, box.width()));
}

// Puts the symbol with its code on the left and firm, name and model in a column on the right.
// `mm` is the pixels per millimetre, so the fixed sizes here hold at any resolution, while the
// boxes follow `r`, which may be smaller than the full label.
void DrawOneLabel(QPainter& p, const QRectF& r, double mm, const EquipmentLabel& label, const QString& firm) {
    const double pad = 1.5 * mm;
    const double codeLine = 3.6 * mm;
    // The symbol is square and limited by the height left above the code line or by half the
    // label's width. A 70 × 37 mm label gives min(37 - 3 - 3.6, 35) = 30.4 mm; at 60 × 40 mm the
    // width decides, with 30 mm.
    const double side = std::min(r.height() - 2 * pad - codeLine, r.width() * 0.5);
    const QRectF qrBox(r.left() + pad, r.top() + pad, side, side);
    DrawQr(p, qrBox, EncodeQr(label.code.toUtf8()));

    p.setPen(Qt::black);
    QFont plain(QStringLiteral("宋体"));
    QFont bold(QStringLiteral("黑体"));
    // The code under its symbol, as wide as the symbol; a long code gets a smaller font.
    const QRectF codeBox(r.left() + pad * 0.5, qrBox.bottom(), side + pad, codeLine);
    DrawFitted(p, codeBox, label.code, plain, 3.0 * mm, 1.2 * mm, Qt::AlignHCenter | Qt::AlignTop, false);

    const double x = qrBox.right() + 1.5 * mm;
    const double w = r.right() - pad - x;
    const double top = r.top() + pad + 1.0 * mm;
    const double bottom = r.bottom() - pad;
    const double firmH = 3.4 * mm;
    DrawFitted(p, QRectF(x, top, w, firmH), firm, plain, 2.6 * mm, 1.6 * mm, Qt::AlignLeft | Qt::AlignTop,
               false);
    const double nameTop = top + firmH + 1.0 * mm;
    // The height under the firm's line is shared out 60 to 40 between name and model. On a full 37
    // mm label 28.6 mm remain, about 17.2 mm for the name and 11.4 mm for the model.
    const double specH = (bottom - nameTop) * 0.4;
    const double nameH = bottom - nameTop - specH;
    DrawFitted(p, QRectF(x, nameTop, w, nameH), label.name, bold, 4.2 * mm, 2.0 * mm,
               Qt::AlignLeft | Qt::AlignTop, true);
    DrawFitted(p, QRectF(x, nameTop + nameH, w, specH), label.spec, plain, 3.2 * mm, 1.6 * mm,
               Qt::AlignLeft | Qt::AlignTop, true);
}

} // namespace

void DrawLabels(TMvrPrinter& printer, const LabelJob& job, int width, int height) {
    const LabelLayout& L = job.layout;
    // Pixels per 0.1 mm of the recorded page, which covers the printable area from its offset.
    double sx =
        printer.PrintableWidth > 0 ? width / double(printer.PrintableWidth) : width / (L.paperWidth * 10);
    double sy = printer.PrintableHeight > 0 ? height / double(printer.PrintableHeight)
                                            : height / (L.paperHeight * 10);
    // Without a known printable area the page is taken to cover the whole paper, so the offset
    // must be zero along with the scale computed from the paper size.
    const double ox = printer.PrintableWidth > 0 ? printer.OffsetX : 0;
    const double oy = printer.PrintableHeight > 0 ? printer.OffsetY : 0;
    const auto X = [&](double mm) { return (mm * 10 - ox) * sx; };
    const auto Y = [&](double mm) { return (mm * 10 - oy) * sy; };
    // The smaller scale is used for sizes inside a label, so that the symbol stays square and
    // within the label when the two directions differ.
    const double mmPx = 10 * std::min(sx, sy);

    int place = firstPlace(job);
    printer.NewPage();
    for (const EquipmentLabel& label : job.labels) {
        // The page turns only when another label is waiting, so 24 labels on a 3x8 sheet from
        // place 1 end without an empty second page.
        if (place == L.perPage()) {
            printer.NewPage();
            place = 0;
        }
        // Place 7 on a 3x8 sheet is column 1, row 2, with its corner at 70 mm and 0.5 + 2 × 37 =
        // 74.5 mm.
        const int col = place % L.columns;
        const int row = place / L.columns;
        const double lx = L.left + col * (L.labelWidth + L.gapX);
        const double ly = L.top + row * (L.labelHeight + L.gapY);
        // What the printer cannot print is left out of the label: its content moves inwards
        // rather than lose a part of the symbol or the text.
        const QRectF r = QRectF(QPointF(X(lx), Y(ly)), QPointF(X(lx + L.labelWidth), Y(ly + L.labelHeight)))
                             .intersected(QRectF(0, 0, width, height));
        // Asked for anew for each label, because NewPage may have started another page since the
        // last one.
        QPainter* p = printer.PageCanvas();
        if (r.width() < 10 * mmPx || r.height() < 10 * mmPx)
            throw std::runtime_error("标签超出打印机的可打印区域，请检查打印机的纸张设置");
        p->save();
        p->setRenderHint(QPainter::Antialiasing, false);
        DrawOneLabel(*p, r, mmPx, label, job.firmName);
        p->restore();
        ++place;
    }
}

QString ReadFirmName(Connection& c) {
    return c.scalar(QStringLiteral("select 项目名称 from 基础定义表 where 项目编码='0000'"))
        .toString()
        .trimmed();
}

namespace {
// Reads by position: both queries below must select code, name and model in this order.
EquipmentLabel labelOf(const Dataset& q, int row) {
    return {q.valueAt(row, 0).toString(), q.valueAt(row, 1).toString(), q.valueAt(row, 2).toString()};
}
} // namespace

// Runs the same query once per code, so the result keeps the order of the list and a code given
// twice yields two labels. One unknown code ends the whole call, and no partial list is returned.
std::vector<EquipmentLabel> ReadLabelsOfCodes(Connection& c, const QStringList& codes) {
    std::vector<EquipmentLabel> out;
    Dataset q(c);
    q.setSql(QStringLiteral("select 设备编码,设备名称,规格型号 from 设备资料表 where 设备编码=:code"));
    for (const QString& code : codes) {
        q.close();
        q.setParam(QStringLiteral("code"), code);
        q.open();
        if (q.isEmpty())
            throw std::runtime_error(QStringLiteral("设备编码“%1”不存在！").arg(code).toStdString());
        out.push_back(labelOf(q, 0));
    }
    return out;
}

// The count is asked first to tell an unknown category, which throws, from one without equipment,
// which returns an empty list.
std::vector<EquipmentLabel> ReadLabelsOfCategory(Connection& c, int categoryId) {
    if (c.scalar(QStringLiteral("select count(*) from 设备分类表 where 类别号=:id"),
                 {{QStringLiteral("id"), categoryId}})
            .toInt() == 0)
        throw std::runtime_error(QStringLiteral("设备分类“%1”不存在！").arg(categoryId).toStdString());
    Dataset q(c);
    q.setSql(
        QStringLiteral("select 设备资料表.设备编码,设备资料表.设备名称,设备资料表.规格型号 from 设备资料表 "
                       "inner join 设备分类表 on 设备资料表.分类编号=设备分类表.类别号 "
                       "where 设备分类表.分类串 like :path order by 设备资料表.设备编码"));
    // The dashes on both sides keep ids apart: category 5 gives `%-5-%`, which finds `-1-5-12-`
    // but not `-15-` or `-51-`.
    q.setParam(QStringLiteral("path"), QStringLiteral("%-%1-%").arg(categoryId));
    q.open();
    std::vector<EquipmentLabel> out;
    out.reserve(size_t(q.rowCount()));
    for (int r = 0; r < q.rowCount(); ++r)
        out.push_back(labelOf(q, r));
    return out;
}

namespace {
// Collects what the print engine would show and answers its questions with Cancel: a run
// without a window must not wait for a click.
class CollectingPrompter : public Prompter {
public:
    // Installs itself and remembers the prompter it replaces; the destructor puts that one back,
    // also when an exception leaves the scope.
    CollectingPrompter() : m_previous(setPrompter(this)) {}
    ~CollectingPrompter() override { setPrompter(m_previous); }
    bool prompt(MessageKind, const QString&, const QString& text) override {
        texts << text;
        return false;
    }
    QStringList texts;

private:
    Prompter* m_previous;
};
} // namespace

int PrintLabelsToPdf(const LabelJob& job, const QString& file) {
    SystemPrinter& sp = SystemPrinter::instance();
    CollectingPrompter messages;
    if (!sp.SelectPrinter(0) || !sp.IsPdf()) throw std::runtime_error("无法选择PDF打印机");
    const QString before = sp.PdfOutputPath();
    sp.SetPdfOutputPath(file);
    TMvrPrinter printer(LabelPrintOptions(job.layout, QStringLiteral("设备标签")));
    printer.BeginDoc();
    DrawLabels(printer, job, printer.PageSize().width(), printer.PageSize().height());
    printer.EndDoc();
    // The page range can be set only now, since PageCount is known once the pages are drawn.
    printer.FromPage = 1;
    printer.ToPage = printer.PageCount;
    const bool ok = printer.Print(false, QString());
    sp.SetPdfOutputPath(before);
    if (!ok)
        throw std::runtime_error(
            (QStringLiteral("标签未能写入：") + file + QLatin1Char(' ') + messages.texts.join(u' '))
                .toStdString());
    return printer.PageCount;
}

void PreviewLabels(QWidget* owner, const LabelJob& job) {
    if (!PrinterInstalled()) {
        ShowWarning(QStringLiteral("请在操作系统安装打印机(且开启系统打印服务)！"));
        return;
    }
    // The preview keeps its settings under its owner's caption: labels keep theirs apart from the
    // window's list reports, whose paper they must not change.
    QWidget anchor(owner);
    // The form is declared after the anchor and so destroyed before it, which lets both live on
    // the stack although one is the parent of the other.
    anchor.setWindowTitle(QStringLiteral("设备标签"));
    if (owner) anchor.setFont(owner->font());
    TmvrPreviewForm form(&anchor);
    const TPrintOption paper = LabelPrintOptions(job.layout, form.Options.DocTitle);
    // The label stock decides the paper; printer and copies stay as the user chose them.
    form.Options.PaperSize = paper.PaperSize;
    form.Options.CustomWidth = paper.CustomWidth;
    form.Options.CustomLength = paper.CustomLength;
    form.Options.FormName.clear();
    // Labels have to come out at their true size and place, so orientation and scale are set to
    // the same values LabelPrintOptions uses, whatever the form held before.
    form.Options.Orientation = 0;
    form.Options.PercentType = 0;
    form.Options.WidthPercent = form.Options.HeightPercent = 1.0;
    // The callback holds its own copy of the job and draws all its pages in one call, using only
    // the page size from the arguments. It must be in place before PreparePreview.
    form.OnDrawPages = [job](TMvrPrinter& p, int, int, int, int, int w, int h) { DrawLabels(p, job, w, h); };
    form.PreparePreview();
    ExecModal(&form);
}

} // namespace zeph
