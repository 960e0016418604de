/*
 * Shows one page of a print job as a sheet of paper and works out the zoom steps around it.
 * TmvrPreview reads the measures and the recorded page from the attached TMvrPrinter in ShowPage,
 * turns the zoom state into a percentage in SetZoomState and places all child widgets in
 * layoutSheet. Page changes, resizing and zooming all end in that last step. The fit percentages
 * are cached, with 0 meaning not computed, and are cleared when the control or the sheet changes
 * size. TmvrViewImage plays the page back, and the MarginBox widgets fill the strips around it.
 */
#include "printing/MvrPreview.h"

#include "printing/MvrPrinter.h"

#include <QFrame>
#include <QPainter>
#include <QScrollBar>
#include <cmath>
#include <utility>

namespace zeph {

namespace {
// Must stay in ascending order, because the zoom steps rely on it, and in step with kFixedStates,
// because both lookups go from one array to the other by index.
constexpr std::array<int, 8> kFixed{25, 50, 75, 100, 150, 200, 300, 500};
constexpr std::array<TZoomState, 8> kFixedStates{cZoom25, cZoom50, cZoom75, cZoom100, cZoom150, cZoom200, cZoom300, cZoom500};

TZoomState fixedState(int percent) {
    for (size_t i = 0; i < kFixed.size(); ++i)
        if (kFixed[i] == percent)
            return kFixedStates[i];
    return cZoom100;
}

// Takes tenths of a millimetre: 254 gives `25.4mm`, 50 gives `5mm`.
QString mm(int tenths) { return QString::number(tenths / 10.0) + QStringLiteral("mm"); }
} // namespace

int ZoomPercentOf(TZoomState state) {
    for (size_t i = 0; i < kFixedStates.size(); ++i)
        if (kFixedStates[i] == state)
            return kFixed[i];
    return 0;
}

// Goes to the nearest smaller zoom, where the two fit percentages count as extra steps between the
// fixed ones. From 100 with fits of 90 and 60 the fixed candidate is 75; 90 lies between, so the
// result is cZoomWidth. The next step out, from 90, gives 75.
TZoomState ZoomStepOut(TZoomState current, int percent, int fitWidth, int fitHeight) {
    if (current == cZoom25)
        return current;
    // The list ascends, so the last match is the largest fixed step below `percent`. It stays 0
    // when there is none, for instance when a fit state is already at 20 percent.
    int candidate = 0;
    for (int f : kFixed)
        if (f < percent)
            candidate = f;
    if (candidate == 0)
        return current;
    // Both comparisons are strict, so a fit state in effect cannot choose itself again and a fit
    // equal to a fixed step gives way to the fixed one.
    const bool w = fitWidth > candidate && fitWidth < percent;
    const bool h = fitHeight > candidate && fitHeight < percent;
    // With both fits in the gap the larger one is nearer; equal fits go to the width.
    if (w && h)
        return fitWidth >= fitHeight ? cZoomWidth : cZoomHeight;
    if (w)
        return cZoomWidth;
    if (h)
        return cZoomHeight;
    return fixedState(candidate);
}

// The mirror of ZoomStepOut: the nearest larger zoom wins. From 100 with fits of 130 and 110 the
// candidate is 150, both fits lie between, and the smaller one gives cZoomHeight.
TZoomState ZoomStepIn(TZoomState current, int percent, int fitWidth, int fitHeight) {
    if (current == cZoom500)
        return current;
    // Runs from the top down, so the last match is the smallest fixed step above `percent`.
    int candidate = 0;
    for (auto it = kFixed.rbegin(); it != kFixed.rend(); ++it)
        if (*it > percent)
            candidate = *it;
    if (candidate == 0)
        return current;
    const bool w = fitWidth > percent && fitWidth < candidate;
    const bool h = fitHeight > percent && fitHeight < candidate;
    if (w && h)
        return fitWidth <= fitHeight ? cZoomWidth : cZoomHeight;
    if (w)
        return cZoomWidth;
    if (h)
        return cZoomHeight;
    return fixedState(candidate);
}

// ---------------------------------------------------------------------------------------------

TmvrViewImage::TmvrViewImage(QWidget* parent) : QWidget(parent) {
    setGeometry(0, 0, 100, 100);
    // Qt does not clear the background under this attribute, so paintEvent has to cover the whole
    // area itself; it starts with a white fill for that reason.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Takes over the page; a null page leaves the area white. `pageSize` is the size the page was
// recorded at, from which PlayPage scales it to the widget.
void TmvrViewImage::SetPage(std::unique_ptr<QPicture> page, QSize pageSize) {
    m_page = std::move(page);
    m_pageSize = pageSize;
    update();
}

void TmvrViewImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (!m_page || m_pageSize.isEmpty() || width() < 1 || height() < 1)
        return;
    const auto hints = QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform;
    if (!Turned()) {
        p.setRenderHints(hints);
        PlayPage(p, *m_page, m_pageSize, size());
        return;
    }
    // Draw the landscape page upright into the bitmap, then lay it on its side: the bitmap's top
    // edge runs up the left side, its left edge along the bottom.
    if (m_bitmap.size() != QSize(height(), width()))
        m_bitmap = QPixmap(height(), width());
    // The bitmap is kept between paints while the size stays the same, so the previous picture has
    // to be wiped first.
    m_bitmap.fill(Qt::white);
    {
        // The inner block ends this painter before the bitmap is drawn from.
        QPainter bp(&m_bitmap);
        bp.setRenderHints(hints);
        PlayPage(bp, *m_page, m_pageSize, m_bitmap.size());
    }
    // A bitmap point (x, y) lands at (y, height - x). In an area 300 wide and 400 high the bitmap
    // is 400 × 300; its top left corner goes to the bottom left and its top right corner to the
    // top left.
    p.translate(0, height());
    p.rotate(-90);
    p.drawPixmap(0, 0, m_bitmap);
}

MarginBox::MarginBox(Qt::Edge lineSide, QWidget* parent) : QWidget(parent), m_side(lineSide) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setMouseTracking(true);
}

void MarginBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(QPen(LineColor, 1, Qt::DashDotDotLine));
    const int r = width() - 1, b = height() - 1;
    switch (m_side) {
    case Qt::RightEdge: p.drawLine(r, 0, r, b); break;
    case Qt::BottomEdge: p.drawLine(0, b, r, b); break;
    case Qt::LeftEdge: p.drawLine(0, 0, 0, b); break;
    case Qt::TopEdge: p.drawLine(0, 0, r, 0); break;
    }
}

// ---------------------------------------------------------------------------------------------

TmvrPreview::TmvrPreview(QWidget* parent) : QScrollArea(parent) {
    resize(250, 250);
    setFrameShape(QFrame::NoFrame);
    // layoutSheet sizes the canvas itself, so the scroll area must not stretch it.
    setWidgetResizable(false);
    setFocusPolicy(Qt::StrongFocus);
    m_canvas = new QWidget;
    m_canvas->setAutoFillBackground(true);
    QPalette bg = m_canvas->palette();
    bg.setColor(QPalette::Window, palette().color(QPalette::Button));
    m_canvas->setPalette(bg);
    m_canvas->setMouseTracking(true);
    // Bars first: they lie behind the sheet.
    for (auto& bar : m_bars) {
        bar = new QFrame(m_canvas);
        bar->setFrameStyle(QFrame::Panel | QFrame::Raised);
        bar->setLineWidth(1);
    }
    m_shadowRight = new QWidget(m_canvas);
    m_shadowBottom = new QWidget(m_canvas);
    for (QWidget* s : {m_shadowRight, m_shadowBottom})
        s->setAutoFillBackground(true);
    m_paper = new QWidget(m_canvas);
    m_paper->setAutoFillBackground(true);
    QPalette white = m_paper->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_paper->setPalette(white);
    m_paper->setMouseTracking(true);
    m_left = new MarginBox(Qt::RightEdge, m_paper);
    m_top = new MarginBox(Qt::BottomEdge, m_paper);
    m_right = new MarginBox(Qt::LeftEdge, m_paper);
    m_bottom = new MarginBox(Qt::TopEdge, m_paper);
    m_image = new TmvrViewImage(m_paper);
    m_image->setMouseTracking(true);
    // Hands the canvas, created without a parent, to the scroll area, which deletes it together
    // with the children on it.
    setWidget(m_canvas);
    // Comes last because it runs layoutSheet, which touches every child created above.
    SetZoomState(cZoom100);
}

// The job is not owned, but it is asked for its preview here, so it must still exist unless
// AttachJob(nullptr) came before. The link is cut only if it still points to this control.
TmvrPreview::~TmvrPreview() {
    if (m_job && m_job->Preview() == this)
        m_job->SetPreview(nullptr);
    m_job = nullptr;
}

MarginBox* TmvrPreview::MarginBoxAt(Qt::Edge side) const {
    switch (side) {
    case Qt::LeftEdge: return m_left;
    case Qt::TopEdge: return m_top;
    case Qt::RightEdge: return m_right;
    case Qt::BottomEdge: return m_bottom;
    }
    return nullptr;
}

// Leaves about 6 percent of the control's width free: 800 pixels for a sheet of 794 give 95
// percent. It measures the control, not the viewport, so a scroll bar coming or going does not
// change the result.
int TmvrPreview::FitWidthPercent() {
    if (m_fitWidth == 0)
        m_fitWidth = std::max(1, int(std::lround(width() / m_paperWidth * 94)));
    return m_fitWidth;
}

// Takes the smaller of two fits so that the whole sheet shows. A control of 800 × 600 with a sheet
// of 794 × 1123 gives 97 by width and 51 by height, so 51.
int TmvrPreview::FitHeightPercent() {
    if (m_fitHeight == 0) {
        const int byWidth = int(std::lround(width() / m_paperWidth * 96));
        const int byHeight = int(std::lround(height() / m_paperHeight * 96));
        m_fitHeight = std::max(1, std::min(byWidth, byHeight));
    }
    return m_fitHeight;
}

void TmvrPreview::computeLineColor() {
    const QColor c = palette().color(QPalette::Button);
    m_lineColor = QColor(int(std::lround(c.red() / 1.3)), int(std::lround(c.green() / 1.3)),
                         int(std::lround(c.blue() / 1.3)));
}

// Lays the sheet out even when the state is unchanged; ShowPage and refit depend on this to apply
// new measures to the current zoom.
void TmvrPreview::SetZoomState(TZoomState state) {
    m_zoomState = state;
    if (state == cZoomWidth)
        m_zoomPercent = FitWidthPercent();
    else if (state == cZoomHeight)
        m_zoomPercent = FitHeightPercent();
    else
        m_zoomPercent = ZoomPercentOf(state);
    computeLineColor();
    layoutSheet();
}

void TmvrPreview::layoutSheet() {
    const double p = m_zoomPercent / 100.0;
    const int pw = int(std::lround(m_paperWidth * p));
    const int ph = int(std::lround(m_paperHeight * p));
    const int cw = width(), ch = height();
    // A hidden control has not laid out its viewport yet; its own size stands in.
    const int vw = isVisible() ? viewport()->width() : cw;
    const int vh = isVisible() ? viewport()->height() : ch;

    // The 2 extra pixels hold the shadow at the right and bottom edges.
    const int canvasW = std::max({vw, pw + 2});
    const int canvasH = std::max({vh, ph + 2});
    m_canvas->resize(canvasW, canvasH);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    const int px = pw < vw ? (vw - pw) / 2 : 0;
    const int py = ph < vh ? (vh - ph) / 2 : 0;
    m_paper->setGeometry(px, py, pw, ph);

    const int iw = int(std::lround(m_printableWidth * p));
    const int ih = int(std::lround(m_printableHeight * p));
    const int lw = int(std::lround(m_offsetLeft * p));
    const int th = int(std::lround(m_offsetTop * p));
    // The right and bottom strips take what is left instead of being rounded on their own, so the
    // parts fill the sheet exactly. At 50 percent, paper 794, printable 756 and offset 19 become
    // 397, 378 and 10, leaving 9.
    const int rw = std::max(0, pw - lw - iw);
    const int bh = std::max(0, ph - th - ih);
    m_left->setGeometry(0, th, lw, ih);
    m_top->setGeometry(lw, 0, iw, th);
    m_image->setGeometry(lw, th, iw, ih);
    m_right->setGeometry(lw + iw, th, rw, ih);
    m_bottom->setGeometry(lw, th + ih, iw, bh);
    for (MarginBox* b : {m_left, m_top, m_right, m_bottom}) {
        b->LineColor = m_lineColor;
        b->update();
    }

    m_shadowRight->setGeometry(px + pw, py, 2, ph + 2);
    m_shadowBottom->setGeometry(px, py + ph, pw, 2);
    for (QWidget* s : {m_shadowRight, m_shadowBottom}) {
        QPalette pal = s->palette();
        pal.setColor(QPalette::Window, m_lineColor);
        s->setPalette(pal);
    }

    // Thirteen bars stand a fourteenth of the control's width apart. Hiding indexes 2, 5, 8 and 11
    // leaves four pairs and a single last bar.
    const int s = cw / 14;
    const bool horizontal = m_image->Landscape && m_image->Upright;
    for (int i = 0; i < int(m_bars.size()); ++i) {
        QFrame* bar = m_bars[size_t(i)];
        const bool pairGap = i == 2 || i == 5 || i == 8 || i == 11;
        if (horizontal) {
            const int left = cw / 20;
            bar->setGeometry(left, s * (i + 1), std::max(pw, cw) - 2 * left, 3);
            // The spacing comes from the width even for bars that lie flat, so those below the
            // control's bottom edge are hidden.
            bar->setVisible(m_board && !pairGap && ch >= s * (i + 1));
        } else {
            const int top = ch / 20;
            bar->setGeometry(s * (i + 1), top, 3, std::max(ph, ch) - 2 * top);
            bar->setVisible(m_board && !pairGap);
        }
    }
    m_image->update();
}

void TmvrPreview::SetPageNumber(int n) {
    if (n <= 0 || !m_job || n > m_job->PageCount)
        return;
    // A repeated number is skipped only if its page is already shown; otherwise the call tries to
    // fetch it again.
    if (n == m_pageNumber && m_image->HasPage())
        return;
    m_pageNumber = n;
    ShowPage();
}

// Releases the old job before taking the new one, so the old one no longer refers to this control.
// If the new job has no page yet, page 1 appears through the PageDoneEvent handled in event().
void TmvrPreview::AttachJob(TMvrPrinter* job) {
    if (m_job && m_job->Preview() == this)
        m_job->SetPreview(nullptr);
    m_job = job;
    if (m_job)
        m_job->SetPreview(this);
    // The page shown belonged to the previous job: start again at page 1, shown as soon as it exists.
    m_image->SetPage(nullptr, {});
    m_pageNumber = 1;
    if (m_job && m_job->PageCount >= 1)
        ShowPage();
}

void TmvrPreview::ShowPage() {
    if (!m_job)
        return;
    const TMvrPrinter& j = *m_job;
    // Has to be set before Turned() is asked below, since that depends on it.
    m_image->Landscape = j.Landscape();
    auto page = m_job->GetPage(m_pageNumber);
    const double oldW = m_paperWidth, oldH = m_paperHeight;
    QString hl = QStringLiteral("LeftMargin:") + mm(j.OffsetX);
    QString ht = QStringLiteral("TopMargin:") + mm(j.OffsetY);
    QString hr = QStringLiteral("RightMargin:") + mm(j.PaperWidth - j.OffsetX - j.PrintableWidth);
    QString hb = QStringLiteral("BottomMargin:") + mm(j.PaperHeight - j.OffsetY - j.PrintableHeight);
    m_paperWidth = j.PaperWidthPx;
    m_paperHeight = j.PaperHeightPx;
    m_printableWidth = j.PrintableWidthPx;
    m_printableHeight = j.PrintableHeightPx;
    m_offsetLeft = j.OffsetXPx;
    m_offsetTop = j.OffsetYPx;
    // A page turned a quarter turn counter-clockwise shows the paper's width downwards: its top
    // strip on the left and its right strip on top, as the sheet comes out of the printer. (The
    // right strip is not the left one whenever the printable width is whole millimetres.)
    if (m_image->Turned()) {
        // On a turned page the recorded top margin becomes the left one and the right margin the
        // top one. With a paper width of 1123, an offset of 19 and a printable width of 1076, the
        // new top offset is 1123 - 19 - 1076 = 28. The hints move round the same way, and `left`
        // saves the first text before it is overwritten.
        std::swap(m_paperWidth, m_paperHeight);
        std::swap(m_printableWidth, m_printableHeight);
        m_offsetLeft = j.OffsetYPx;
        m_offsetTop = std::max(0, j.PaperWidthPx - j.OffsetXPx - j.PrintableWidthPx);
        const QString left = hl;
        hl = ht;
        ht = hr;
        hr = hb;
        hb = left;
    }
    m_left->setToolTip(hl);
    m_top->setToolTip(ht);
    m_right->setToolTip(hr);
    m_bottom->setToolTip(hb);
    // Sizes below one pixel are replaced, because the fit percentages divide by them.
    if (m_paperWidth < 1)
        m_paperWidth = 400;
    if (m_paperHeight < 1)
        m_paperHeight = 600;
    // A sheet of another shape needs its fit percentages anew.
    if (oldW != m_paperWidth || oldH != m_paperHeight) {
        m_fitWidth = 0;
        m_fitHeight = 0;
    }
    const QString size = QStringLiteral("Size:") + QString::number(j.PrintableWidth / 10.0, 'f', 1) +
                         QStringLiteral("mm×") + QString::number(j.PrintableHeight / 10.0, 'f', 1) + QStringLiteral("mm");
    m_paper->setToolTip(size);
    m_image->setToolTip(size);
    m_image->SetPage(std::move(page), j.PageSize());
    // Applies the same zoom state to the new measures, so a fit state gets a new percentage. The
    // signal follows last, when listeners can read the final values.
    SetZoomState(m_zoomState);
    Q_EMIT pageShown(m_pageNumber);
}

// Shows a page once its recording is reported, but only if it is the current one; notices about
// other pages are consumed without effect.
bool TmvrPreview::event(QEvent* e) {
    if (e->type() == PageDoneEvent::EventType) {
        if (static_cast<PageDoneEvent*>(e)->page == m_pageNumber)
            ShowPage();
        return true;
    }
    return QScrollArea::event(e);
}

// The fits depend on the control's size. A fit state is computed again, while a fixed zoom keeps
// its percentage and the sheet is only placed anew.
void TmvrPreview::refit() {
    m_fitWidth = 0;
    m_fitHeight = 0;
    if (m_zoomState == cZoomWidth || m_zoomState == cZoomHeight)
        SetZoomState(m_zoomState);
    else
        layoutSheet();
}

void TmvrPreview::resizeEvent(QResizeEvent* e) {
    QScrollArea::resizeEvent(e);
    refit();
}

void TmvrPreview::focusInEvent(QFocusEvent* e) {
    QScrollArea::focusInEvent(e);
    refit();
}

void TmvrPreview::ZoomIn() {
    SetZoomState(ZoomStepIn(m_zoomState, m_zoomPercent, FitWidthPercent(), FitHeightPercent()));
}

void TmvrPreview::ZoomOut() {
    SetZoomState(ZoomStepOut(m_zoomState, m_zoomPercent, FitWidthPercent(), FitHeightPercent()));
}

// Goes through ShowPage because turning swaps the sheet's measures and margins, which are read
// from the job again.
void TmvrPreview::ToggleUpright() {
    m_image->Upright = !m_image->Upright;
    ShowPage();
}

bool TmvrPreview::Upright() const { return m_image->Upright; }

void TmvrPreview::SetBoard(bool on) {
    m_board = on;
    layoutSheet();
}

} // namespace zeph
