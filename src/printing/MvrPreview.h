#pragma once
// The preview control: one page of a print job shown as a sheet of paper at real size and a chosen
// zoom, with the printer's unprintable strips drawn as dashed lines, a shadow, and an optional
// paper-board pattern behind the sheet.
#include <QPicture>
#include <QPixmap>
#include <QScrollArea>
#include <QWidget>
#include <array>
#include <memory>

class QFrame;

namespace zeph {

class TMvrPrinter;

enum TZoomState { cZoomHeight, cZoomWidth, cZoom25, cZoom50, cZoom75, cZoom100, cZoom150, cZoom200, cZoom300, cZoom500 };

// Percentage of a fixed state; 0 for the two fit states.
int ZoomPercentOf(TZoomState state);
// The state the zoom buttons step to from `current` (in effect at `percent`), given the two fit
// percentages; `current` itself when there is no step.
TZoomState ZoomStepOut(TZoomState current, int percent, int fitWidth, int fitHeight);
TZoomState ZoomStepIn(TZoomState current, int percent, int fitWidth, int fitHeight);

// The printable area of the sheet: paints the page stretched over itself, turned a quarter turn
// for a landscape page that is not shown upright.
class TmvrViewImage : public QWidget {
    Q_OBJECT
public:
    explicit TmvrViewImage(QWidget* parent = nullptr);

    void SetPage(std::unique_ptr<QPicture> page, QSize pageSize);
    bool HasPage() const { return m_page != nullptr; }
    bool Landscape = false;
    bool Upright = false;
    bool Turned() const { return Landscape && !Upright; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::unique_ptr<QPicture> m_page;
    QSize m_pageSize;
    QPixmap m_bitmap;
};

// A white unprintable strip with its dash-dot-dot line on the side facing the page.
class MarginBox : public QWidget {
    Q_OBJECT
public:
    MarginBox(Qt::Edge lineSide, QWidget* parent);
    QColor LineColor;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Qt::Edge m_side;
};

class TmvrPreview : public QScrollArea {
    Q_OBJECT
public:
    explicit TmvrPreview(QWidget* parent = nullptr);
    ~TmvrPreview() override;

    int PageNumber() const { return m_pageNumber; }
    void SetPageNumber(int n);
    TZoomState ZoomState() const { return m_zoomState; }
    void SetZoomState(TZoomState state);
    int ZoomPercent() const { return m_zoomPercent; }
    int FitWidthPercent();
    int FitHeightPercent();

    void AttachJob(TMvrPrinter* job);
    TMvrPrinter* Job() const { return m_job; }
    void ZoomIn();
    void ZoomOut();
    void ToggleUpright();
    bool Upright() const;
    void SetBoard(bool on);
    bool Board() const { return m_board; }

    // Parts, for the window's mouse hints and for tests.
    QWidget* PaperBox() const { return m_paper; }
    TmvrViewImage* PageImage() const { return m_image; }
    MarginBox* MarginBoxAt(Qt::Edge side) const;
    const std::array<QFrame*, 13>& BoardBars() const { return m_bars; }
    QColor LineColor() const { return m_lineColor; }

    // Refreshes what is shown: page `PageNumber` of the job, measured anew.
    void ShowPage();

Q_SIGNALS:
    void pageShown(int page);

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    void layoutSheet();
    void refit();
    void computeLineColor();

    QWidget* m_canvas;
    QWidget* m_paper;
    MarginBox* m_left;
    MarginBox* m_top;
    MarginBox* m_right;
    MarginBox* m_bottom;
    QWidget* m_shadowRight;
    QWidget* m_shadowBottom;
    std::array<QFrame*, 13> m_bars{};
    TmvrViewImage* m_image;

    TMvrPrinter* m_job = nullptr;
    int m_pageNumber = 1;
    TZoomState m_zoomState = cZoom100;
    int m_zoomPercent = 100;
    int m_fitHeight = 0;
    int m_fitWidth = 0;
    double m_paperWidth = 400;
    double m_paperHeight = 600;
    int m_offsetLeft = 0;
    int m_offsetTop = 0;
    int m_printableWidth = 400;
    int m_printableHeight = 600;
    bool m_board = true;
    QColor m_lineColor;
};

} // namespace zeph
