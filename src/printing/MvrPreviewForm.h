#pragma once
// The preview window every printout goes through: builds the pages through the caller's
// page-drawing callback, shows them, lets the user change printer, paper, scale and margins, and
// prints. Its settings are kept per calling window in PrintOption.ini.
#include "printing/PrintOption.h"

#include <QDialog>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QSplitter;
class QToolButton;

namespace zeph {

class TMvrPrinter;
class TmvrPreview;

// Printer, margins (left, top, right, bottom) in page pixels, page width and height.
using DrawPagesCallback = std::function<void(TMvrPrinter& printer, int left, int top, int right, int bottom,
                                              int width, int height)>;

class TmvrPreviewForm : public QDialog {
    Q_OBJECT
public:
    explicit TmvrPreviewForm(QWidget* owner);
    ~TmvrPreviewForm() override;

    TPrintOption Options;
    DrawPagesCallback OnDrawPages;

    void PreparePreview();
    bool RenderPages();
    bool PrintDocument(bool withDialog);
    struct SetupResult {
        bool taken = false;
        bool changed = false;
    };
    SetupResult PrintSetup();
    void RefreshStatus();
    void dispComboBoxPerCentIndex();
    int MeasurePrintableWidth();

    QString Section() const { return m_section; }
    bool Busy() const { return m_busy; }
    TmvrPreview* Preview() const { return m_preview; }
    TMvrPrinter* Job() const { return m_job.get(); }
    QString StatusText(int panel) const;
    // Margin panel sizes in pixels (margin + 1), by edge.
    int PanelSize(Qt::Edge edge) const;
    void SetPanelSize(Qt::Edge edge, int size);

    // Handlers, callable directly.
    void bbZoomHClick();
    void bbZoomNormalClick();
    void bbZoomWClick();
    void bbZoomInClick();
    void bbZoomOutClick();
    void NFirstClick();
    void NPRIORClick();
    void NNextClick();
    void NLastClick();
    void ComboBoxPerCentCloseUp();
    void ToolButtonSetupClick();
    void ToolButtonPrintClick();
    void ToolButtonCloseClick();
    void ToolButtonRotateClick();
    void RulerMoved();
    void DoubleSideClick(bool on);
    void CloseAfterPrintClick(bool on);
    void HideBoardClick(bool on);

    QToolButton* bbZoomH;
    QToolButton* bbZoomNormal;
    QToolButton* bbZoomW;
    QToolButton* bbZoomIn;
    QToolButton* bbZoomOut;
    QToolButton* NFirst;
    QToolButton* NPRIOR;
    QToolButton* NNext;
    QToolButton* NLast;
    QComboBox* ComboBoxPerCent;
    QToolButton* ToolButtonSetup;
    QToolButton* ToolButtonPrint;
    QToolButton* ToolButtonClose;
    QToolButton* ToolButtonRotate;
    QMenu* PopupMenu1;
    QAction* MenuDoubleSide;
    QAction* MenuCloseAfterPrint;
    QAction* MenuHideBoard;

    static QString DoubleSidePrompt();

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void done(int r) override;

private:
    void buildUi();
    void setStatus(int panel, const QString& text);
    void updateZoomButtons();
    void afterRebuild();
    void applyPanelSizes();
    void storeMargins();
    void goPage(int n);
    bool rotateVisible() const;

    QString m_section;
    bool m_busy = false;
    bool m_shownOnce = false;
    bool m_marginsStored = false;
    TmvrPreview* m_preview = nullptr;
    std::unique_ptr<TMvrPrinter> m_job;
    QSplitter* m_topRuler = nullptr;
    QSplitter* m_leftRuler = nullptr;
    QWidget* m_panels[4] = {};
    int m_panelSize[4] = {20, 20, 20, 20}; // left, top, right, bottom
    bool m_panelChanged[4] = {};
    QLabel* m_status[3] = {};
};

} // namespace zeph
