#pragma once
// "经营分析": four charts of the business, each with the numbers under it: rent billed per month by
// lessee, fleet utilisation, the top lessees of a period, idle equipment. Each prints through the
// print engine, saves as PNG or PDF, and exports its numbers to a spreadsheet; a bar of the rent
// chart opens the ledger on that month and lessee.
#include "core/WindowOpener.h"
#include "data/Value.h"

#include <QDialog>
#include <functional>
#include <vector>

class QChart;
class QChartView;
class QComboBox;
class QDateEdit;
class QPainter;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;

namespace zeph {

class AppContext;

// The save dialog of the chart files; tests replace it. Empty when cancelled.
using ChartFileChooser =
    std::function<QString(QWidget* owner, const QString& proposed, const QString& filter)>;
ChartFileChooser setChartFileChooser(ChartFileChooser chooser);

class TBusinessChartsForm : public QDialog {
    Q_OBJECT
public:
    enum Page { RentPage, UtilisationPage, TopPage, IdlePage, PageCount };

    TBusinessChartsForm(AppContext& ctx, const WindowRequest& request, QWidget* owner = nullptr);

    // Reads the figures of a page again and redraws it.
    void RefreshPage(int page);
    void PrintClick();
    void SavePngClick();
    void SavePdfClick();
    void ExportClick();
    // A bar of the rent chart: the ledger on that month and lessee ("其他": the month alone).
    void RentBarClicked(const QString& lessee, int monthIndex);

    // Draws the page's chart and as many of its numbers as fit into the rectangle.
    void DrawPage(int page, QPainter& painter, const QRect& area);

    // The numbers under each chart: titles, then rows of values.
    struct Table {
        QStringList titles;
        QStringList formats; // display formats per column ("###,##0.00", "0.0%", "")
        std::vector<std::vector<Value>> rows;
    };
    const Table& TableOf(int page) const { return m_tables[size_t(page)]; }

    QTabWidget* Tabs = nullptr;
    QChartView* Views[PageCount] = {};
    QTableWidget* Grids[PageCount] = {};
    QDateEdit* RentLastMonth = nullptr;
    QComboBox* UtilCategory = nullptr;
    QDateEdit* TopFrom = nullptr;
    QDateEdit* TopTo = nullptr;
    QSpinBox* IdleDays = nullptr;
    QPushButton* BtnPrint = nullptr;
    QPushButton* BtnPng = nullptr;
    QPushButton* BtnPdf = nullptr;
    QPushButton* BtnExport = nullptr;
    QPushButton* BtnClose = nullptr;
    QStringList RentMonths; // the months of the rent chart, in bar order

private:
    void setTable(int page, Table t);
    void FillRent();
    void FillUtilisation();
    void FillTop();
    void FillIdle();
    QString PageTitle(int page) const;

    AppContext& m_ctx;
    std::vector<Table> m_tables;
};

} // namespace zeph
