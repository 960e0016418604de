/*
 * Runs the four-page analysis dialog: query results become a Qt chart and a table on each page,
 * and can then be printed, saved or exported. RefreshPage picks the fill method for a page; each
 * fill queries first, then builds a fresh chart, and last hands its figures to setTable. That call
 * fills the grid and keeps the unformatted values in m_tables, from which DrawPage and ExportClick
 * work without asking the database again. The constructor creates all widgets before the first
 * refresh, since the fills read their settings from the controls. RentMonths links a clicked rent
 * bar back to its month.
 */
#include "charts/TBusinessChartsForm.h"

#include "charts/BusinessCharts.h"
#include "core/AppContext.h"
#include "core/Rights.h"
#include "data/AppDir.h"
#include "data/Dataset.h"
#include "gridtools/DisplayFormat.h"
#include "gridtools/Messages.h"
#include "gridtools/Modal.h"
#include "gridtools/SpreadsheetExport.h"
#include "printing/MvrPreviewForm.h"
#include "printing/MvrPrinter.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPdfWriter>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>

#include <map>

namespace zeph {

namespace {

// Function-local static, so the slot exists from the first call on, whichever code calls first. An
// empty function means the normal file dialog is used.
ChartFileChooser& chooserSlot() {
    static ChartFileChooser slot;
    return slot;
}

// The folder is created before asking, so the proposed path lies in an existing directory. An
// empty result means the user cancelled, and callers stop there.
QString chooseFile(QWidget* owner, const QString& proposed, const QString& filter) {
    const QString folder = appDir() + QStringLiteral("Outfiles/");
    QDir().mkpath(folder);
    if (chooserSlot()) return chooserSlot()(owner, folder + proposed, filter);
    return QFileDialog::getSaveFileName(owner, QStringLiteral("另存为"), folder + proposed, filter);
}

// Formats are stored per column in Table::formats. kPercent also serves as a marker: cellText and
// ExportClick compare against it and scale the value by 100 themselves, so it never reaches
// FormatValue.
const QString kMoney = QStringLiteral("###,##0.00");
const QString kPercent = QStringLiteral("0.0%");

// Text of one value for the grid and for DrawPage, so screen and paper agree. Rates are stored as
// fractions: 0.853 gives "85.3%", and a null rate gives an empty cell instead of "0.0%".
QString cellText(const Value& v, const QString& format) {
    if (format == kPercent)
        return v.isNull() ? QString() : QString::number(v.toDouble() * 100, 'f', 1) + u'%';
    if (format.isEmpty()) return v.toString();
    return FormatValue(v, format);
}

// Replaces the chart of a view. QChartView::setChart gives up ownership of the previous chart, so
// that one is deleted here, and only after the new one is in place. Deleting it also destroys its
// series, bar sets and axes, along with the click connections of the old rent bars.
QChart* freshChart(QChartView* view, const QString& title) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignRight);
    QChart* old = view->chart();
    view->setChart(chart);
    delete old;
    return chart;
}

// Puts a category axis below and a value axis to the left. The series must already belong to the
// chart, because Qt attaches an axis only when both are part of the same chart; for the same
// reason addAxis comes before attachAxis here.
void attachAxes(QChart* chart, QAbstractSeries* series, const QStringList& categories,
                const QString& valueTitle, double max) {
    auto* x = new QBarCategoryAxis;
    // Many months: "25-01" upright, so that no label is cut short.
    QStringList labels = categories;
    // Only texts shaped like a month are cut, "2025-01" to "25-01". Other names longer or shorter
    // than seven characters, or without the dash in fifth place, stay whole even when there are
    // more than 12 of them.
    if (categories.size() > 12)
        for (QString& l : labels)
            if (l.size() == 7 && l.at(4) == u'-') l = l.mid(2);
    x->append(labels);
    if (categories.size() > 12) x->setLabelsAngle(-90);
    auto* y = new QValueAxis;
    y->setTitleText(valueTitle);
    // Leaves 5% of air above the tallest bar: a maximum of 200 gives 0 to 210. With nothing but
    // zeros the range is 0 to 1, as a range of no height could not be drawn.
    y->setRange(0, max > 0 ? max * 1.05 : 1);
    y->setLabelFormat(QStringLiteral("%.0f"));
    // Rounds the range and tick count to even steps. It works from the current range, so it has to
    // follow setRange.
    y->applyNiceNumbers();
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
}

// Runs f and turns a std::exception into a warning box. Exceptions must not travel out of a slot
// through Qt's event loop, and the constructor can finish this way even when a query fails. Other
// exception types pass through.
template <class F> void guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        ShowWarning(QString::fromUtf8(e.what()));
    }
}

} // namespace

// Installs a chooser and returns the one before it, so that a caller can put it back afterwards.
// Passing an empty function restores the file dialog.
ChartFileChooser setChartFileChooser(ChartFileChooser chooser) {
    ChartFileChooser old = std::move(chooserSlot());
    chooserSlot() = std::move(chooser);
    return old;
}

// The request is not used. m_tables gets one empty Table per page at once, so indexing by page is
// valid even for a page whose first query failed.
TBusinessChartsForm::TBusinessChartsForm(AppContext& ctx, const WindowRequest&, QWidget* owner)
    : QDialog(owner), m_ctx(ctx), m_tables(PageCount) {
    setObjectName(QStringLiteral("BusinessChartsForm"));
    setWindowTitle(QStringLiteral("经营分析"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    resize(1280, 820);

    // First day of the current month; it is the start value of the rent page and the end of the
    // ranking period, which begins in January of the same year.
    const QDate thisMonth(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    // The editor shows year and month only, but its value is still a full date.
    const auto monthEdit = [this](const QDate& d) {
        auto* e = new QDateEdit(d, this);
        e->setDisplayFormat(QStringLiteral("yyyy-MM"));
        return e;
    };
    RentLastMonth = monthEdit(thisMonth);
    UtilCategory = new QComboBox(this);
    UtilCategory->setMinimumWidth(180);
    TopFrom = monthEdit(QDate(thisMonth.year(), 1, 1));
    TopTo = monthEdit(thisMonth);
    IdleDays = new QSpinBox(this);
    IdleDays->setRange(0, 36500);
    IdleDays->setValue(90);
    IdleDays->setSuffix(QStringLiteral(" 天"));

    Tabs = new QTabWidget(this);
    const QString titles[PageCount] = {QStringLiteral("月度租金"), QStringLiteral("设备利用率"),
                                       QStringLiteral("租赁单位排名"), QStringLiteral("闲置设备")};
    // Builds the pages in enum order, so that a tab index is also the index into Views, Grids and
    // m_tables. PrintClick and the save and export methods rely on this when they use
    // Tabs->currentIndex() as the page.
    for (int p = 0; p < PageCount; ++p) {
        auto* page = new QWidget(Tabs);
        auto* v = new QVBoxLayout(page);
        auto* controls = new QHBoxLayout;
        auto* refresh = new QPushButton(QStringLiteral("刷新"), page);
        switch (p) {
        case RentPage:
            controls->addWidget(new QLabel(QStringLiteral("截止月份（含前24个月）："), page));
            controls->addWidget(RentLastMonth);
            controls->addWidget(new QLabel(QStringLiteral("点击柱子可查看该月该单位的账目"), page));
            break;
        case UtilisationPage:
            controls->addWidget(new QLabel(QStringLiteral("设备类别："), page));
            controls->addWidget(UtilCategory);
            break;
        case TopPage:
            controls->addWidget(new QLabel(QStringLiteral("从："), page));
            controls->addWidget(TopFrom);
            controls->addWidget(new QLabel(QStringLiteral("到："), page));
            controls->addWidget(TopTo);
            break;
        case IdlePage:
            controls->addWidget(new QLabel(QStringLiteral("在本单位仓库闲置超过："), page));
            controls->addWidget(IdleDays);
            break;
        }
        controls->addWidget(refresh);
        controls->addStretch(1);
        v->addLayout(controls);
        auto* split = new QSplitter(Qt::Vertical, page);
        Views[p] = new QChartView(split);
        Views[p]->setRenderHint(QPainter::Antialiasing);
        Views[p]->setObjectName(QStringLiteral("ChartView%1").arg(p));
        Grids[p] = new QTableWidget(split);
        Grids[p]->setEditTriggers(QAbstractItemView::NoEditTriggers);
        Grids[p]->verticalHeader()->setVisible(false);
        Grids[p]->verticalHeader()->setDefaultSectionSize(22);
        split->addWidget(Views[p]);
        split->addWidget(Grids[p]);
        // Extra height is shared 3 to 1 between chart and grid; the user can still move the
        // divider.
        split->setStretchFactor(0, 3);
        split->setStretchFactor(1, 1);
        v->addWidget(split, 1);
        Tabs->addTab(page, titles[p]);
        // p is captured by value, because the loop variable is gone by the time the button is
        // clicked.
        connect(refresh, &QPushButton::clicked, this, [this, p] { RefreshPage(p); });
    }

    auto* buttons = new QHBoxLayout;
    BtnPrint = new QPushButton(QStringLiteral("打印..."), this);
    BtnPng = new QPushButton(QStringLiteral("保存为PNG..."), this);
    BtnPdf = new QPushButton(QStringLiteral("保存为PDF..."), this);
    BtnExport = new QPushButton(QStringLiteral("数据导出..."), this);
    BtnClose = new QPushButton(QStringLiteral("关闭"), this);
    for (QPushButton* b : {BtnPrint, BtnPng, BtnPdf, BtnExport})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(BtnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Tabs, 1);
    layout->addLayout(buttons);

    connect(BtnPrint, &QPushButton::clicked, this, &TBusinessChartsForm::PrintClick);
    connect(BtnPng, &QPushButton::clicked, this, &TBusinessChartsForm::SavePngClick);
    connect(BtnPdf, &QPushButton::clicked, this, &TBusinessChartsForm::SavePdfClick);
    connect(BtnExport, &QPushButton::clicked, this, &TBusinessChartsForm::ExportClick);
    connect(BtnClose, &QPushButton::clicked, this, &QDialog::reject);

    guarded([&] {
        // Year tables made since the last start have no chart index yet.
        EnsureChartIndexes(ctx.connection());
        // The item data holds the category number that FillUtilisation compares with the lines of
        // its query; -1 stands for the whole fleet.
        UtilCategory->addItem(QStringLiteral("全部设备"), -1);
        Dataset q(ctx.connection());
        q.setSql(QStringLiteral("select 类别号, 类名称 from 设备分类表 where 父类号<>0 order by 分类串"));
        q.open();
        for (q.first(); !q.eof(); q.next())
            UtilCategory->addItem(q.asString(QStringLiteral("类名称")),
                                  int(q.asInteger(QStringLiteral("类别号"))));
    });
    // Connected only after the list is filled: the first addItem changes the current index from -1
    // to 0 and would otherwise start a refresh while the list is still incomplete.
    connect(UtilCategory, &QComboBox::currentIndexChanged, this, [this] { RefreshPage(UtilisationPage); });
    // RefreshPage guards each page on its own, so a query that fails on one page shows its message
    // and the others are still filled.
    for (int p = 0; p < PageCount; ++p)
        RefreshPage(p);
}

// Title for the chart, the print job and the PDF. The rent page names the months last read, the
// other pages their controls at the time of the call. QStringList::value returns an empty string
// outside the list, so RentMonths may still be empty here.
QString TBusinessChartsForm::PageTitle(int page) const {
    switch (page) {
    case RentPage:
        return QStringLiteral("月度租金（%1至%2）")
            .arg(RentMonths.value(0), RentMonths.value(RentMonths.size() - 1));
    case UtilisationPage:
        return QStringLiteral("设备利用率（%1）").arg(UtilCategory->currentText());
    case TopPage:
        return QStringLiteral("租赁单位排名（%1至%2）")
            .arg(TopFrom->date().toString(QStringLiteral("yyyy-MM")),
                 TopTo->date().toString(QStringLiteral("yyyy-MM")));
    case IdlePage:
        return QStringLiteral("闲置超过%1天的设备").arg(IdleDays->value());
    }
    return {};
}

// The fills run their query before touching the page, so when it throws, the previous chart and
// table stay as they were.
void TBusinessChartsForm::RefreshPage(int page) {
    guarded([&] {
        switch (page) {
        case RentPage:
            FillRent();
            break;
        case UtilisationPage:
            FillUtilisation();
            break;
        case TopPage:
            FillTop();
            break;
        case IdlePage:
            FillIdle();
            break;
        }
    });
}

// Shows the table in the grid and then takes it over into m_tables. Each row needs a value for
// each title, since cells are indexed unchecked; missing formats count as empty. The move comes
// last because the loops still read t.
void TBusinessChartsForm::setTable(int page, Table t) {
    QTableWidget* g = Grids[page];
    // clear() also drops the header texts, so the labels are set anew, after the column count that
    // makes room for them.
    g->clear();
    g->setColumnCount(int(t.titles.size()));
    g->setHorizontalHeaderLabels(t.titles);
    g->setRowCount(int(t.rows.size()));
    for (int r = 0; r < int(t.rows.size()); ++r)
        for (int col = 0; col < int(t.titles.size()); ++col) {
            const Value& v = t.rows[size_t(r)][size_t(col)];
            auto* item = new QTableWidgetItem(cellText(v, t.formats.value(col)));
            if (v.kind() != Value::Kind::Text) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The grid takes ownership of the item and deletes it on the next clear().
            g->setItem(r, col, item);
        }
    g->resizeColumnsToContents();
    m_tables[size_t(page)] = std::move(t);
}

// One stacked bar per month, with one bar set per series of the query. The defaults of
// QueryMonthlyRent apply: 24 months and the 10 biggest lessees, so at most 11 series with "其他".
void TBusinessChartsForm::FillRent() {
    const MonthlyRent rent = QueryMonthlyRent(m_ctx.connection(), RentLastMonth->date());
    // Must be set before PageTitle is called on the next line, which reads the first and last
    // month from it. RentBarClicked uses the same list, so it has to match the bars drawn.
    RentMonths = rent.months;
    QChart* chart = freshChart(Views[RentPage], PageTitle(RentPage));
    auto* series = new QStackedBarSeries;
    for (int s = 0; s < rent.series.size(); ++s) {
        auto* set = new QBarSet(rent.series[s]);
        for (Money m : rent.amounts[size_t(s)])
            set->append(m.toDouble());
        // Copied for the lambda, as rent is gone when a bar is clicked. The index Qt passes is the
        // bar's position within the set, which is the month's position in RentMonths.
        const QString lessee = rent.series[s];
        connect(set, &QBarSet::clicked, this, [this, lessee](int index) { RentBarClicked(lessee, index); });
        series->append(set);
    }
    chart->addSeries(series);
    // The axis must hold the whole stack, not the largest part: lessees with 300 and 200 in one
    // month need room for 500.
    double max = 0;
    for (int m = 0; m < rent.months.size(); ++m)
        max = std::max(max, rent.total(m).toDouble());
    attachAxes(chart, series, rent.months, QStringLiteral("元"), max);

    Table t;
    t.titles << QStringLiteral("月份") << rent.series << QStringLiteral("合计");
    t.formats << QString();
    // Runs one step past the series to cover the total column. With 11 series there are 13
    // columns: the month without a format, then 12 in money format.
    for (int s = 0; s <= rent.series.size(); ++s)
        t.formats << kMoney;
    // Turns amounts[series][month] round, so that each table row is one month and each column one
    // lessee.
    for (int m = 0; m < rent.months.size(); ++m) {
        std::vector<Value> row{Value(rent.months[m])};
        for (const auto& s : rent.amounts)
            row.push_back(Value(s[size_t(m)]));
        row.push_back(Value(rent.total(m)));
        t.rows.push_back(std::move(row));
    }
    setTable(RentPage, std::move(t));
}

// Covers 24 months including the current one: in December 2025 the span starts with January 2024.
void TBusinessChartsForm::FillUtilisation() {
    const QDate last(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    const Utilisation u = QueryUtilisation(m_ctx.connection(), last.addMonths(-23), last);
    const int chosen = UtilCategory->currentData().toInt();
    // Stays -1 both for the whole fleet and for a category that has no line in the result, so
    // chosen must be checked as well wherever line is used.
    int line = -1;
    for (size_t i = 0; i < u.lines.size(); ++i)
        if (u.lines[i].category == chosen) line = int(i);
    QChart* chart = freshChart(Views[UtilisationPage], PageTitle(UtilisationPage));
    auto* series = new QBarSeries;
    auto* set = new QBarSet(QStringLiteral("利用率 %"));
    double max = 0;
    for (int m = 0; m < u.months.size(); ++m) {
        // rate(-1, m) means the whole fleet. A chosen category without a line must therefore not
        // reach it, and is drawn as 0 instead. The factor 100 is for the chart only; the table
        // below keeps the fraction.
        const double rate = (chosen == -1 || line >= 0) ? u.rate(line, m) * 100 : 0;
        set->append(rate);
        max = std::max(max, rate);
    }
    series->append(set);
    chart->addSeries(series);
    // The axis reaches at least 100%, so that low rates look low. It grows when billed days exceed
    // the days available: a rate of 1.2 sets the maximum to 120.
    attachAxes(chart, series, u.months, QStringLiteral("%"), std::max(max, 100.0));

    Table t;
    t.titles = {QStringLiteral("月份"), QStringLiteral("设备类别"), QStringLiteral("计费天数"),
                QStringLiteral("设备台数"), QStringLiteral("利用率")};
    t.formats = {QString(), QString(), QString(), QString(), kPercent};
    for (int m = 0; m < u.months.size(); ++m) {
        for (size_t i = 0; i < u.lines.size(); ++i) {
            // With the whole fleet chosen, each category gets its own row per month, so 5
            // categories give 120 rows while the chart shows one combined bar a month. A category
            // without a line leaves the table empty.
            if (chosen != -1 && int(i) != line) continue;
            const auto& l = u.lines[i];
            t.rows.push_back({Value(u.months[m]), Value(l.name), Value(l.days[size_t(m)]), Value(l.rows),
                              Value(u.rate(int(i), m))});
        }
    }
    setTable(UtilisationPage, std::move(t));
}

// Draws one bar per lessee in the order the query returns them, with the query's default limit of
// 20. The legend is hidden because a single bar set has nothing to tell apart.
void TBusinessChartsForm::FillTop() {
    const std::vector<LesseeTotal> top = QueryTopLessees(m_ctx.connection(), TopFrom->date(), TopTo->date());
    QChart* chart = freshChart(Views[TopPage], PageTitle(TopPage));
    auto* series = new QBarSeries;
    auto* set = new QBarSet(QStringLiteral("租金（元）"));
    QStringList names;
    double max = 0;
    for (const LesseeTotal& l : top) {
        set->append(l.amount.toDouble());
        names << l.lessee;
        max = std::max(max, l.amount.toDouble());
    }
    series->append(set);
    chart->addSeries(series);
    chart->legend()->setVisible(false);
    attachAxes(chart, series, names, QStringLiteral("元"), max);

    Table t;
    t.titles = {QStringLiteral("名次"), QStringLiteral("租赁单位"), QStringLiteral("租金"),
                QStringLiteral("计费天数"), QStringLiteral("账目笔数")};
    t.formats = {QString(), QString(), kMoney, QString(), QString()};
    int rank = 0;
    // The rank is simply the position in the result, so equal amounts still get different ranks.
    for (const LesseeTotal& l : top)
        t.rows.push_back({Value(++rank), Value(l.lessee), Value(l.amount), Value(l.days), Value(l.entries)});
    setTable(TopPage, std::move(t));
}

// The chart counts idle items per warehouse, while the table lists each item. The map sorts the
// bars by warehouse name, and a warehouse without idle items has no bar.
void TBusinessChartsForm::FillIdle() {
    const std::vector<IdleRow> idle =
        QueryIdleEquipment(m_ctx.connection(), IdleDays->value(), QDate::currentDate());
    std::map<QString, int> perWarehouse;
    for (const IdleRow& r : idle)
        ++perWarehouse[r.warehouse];
    QChart* chart = freshChart(Views[IdlePage], PageTitle(IdlePage));
    auto* series = new QBarSeries;
    auto* set = new QBarSet(QStringLiteral("闲置台数"));
    QStringList names;
    double max = 0;
    for (const auto& [w, n] : perWarehouse) {
        set->append(n);
        names << w;
        max = std::max(max, double(n));
    }
    series->append(set);
    chart->addSeries(series);
    chart->legend()->setVisible(false);
    attachAxes(chart, series, names, QStringLiteral("台"), max);

    Table t;
    t.titles = {QStringLiteral("设备编码"), QStringLiteral("设备名称"), QStringLiteral("所在仓库"),
                QStringLiteral("最后变动"), QStringLiteral("闲置天数")};
    t.formats = {QString(), QString(), QString(), QString(), QString()};
    // An invalid date is shown as "无记录". Negative idle days mean that nothing is known and become
    // a null value, so the cell stays empty and does not show -1.
    for (const IdleRow& r : idle)
        t.rows.push_back({Value(r.code), Value(r.name), Value(r.warehouse),
                          Value(r.since.isValid() ? r.since.toString(QStringLiteral("yyyy-MM-dd"))
                                                  : QStringLiteral("无记录")),
                          r.idleDays >= 0 ? Value(r.idleDays) : Value()});
    setTable(IdlePage, std::move(t));
}

// Prefers the query window and falls back to the management window when the user has only that
// right. Without either right a warning appears; when the chosen window is not registered, nothing
// happens.
void TBusinessChartsForm::RentBarClicked(const QString& lessee, int monthIndex) {
    if (monthIndex < 0 || monthIndex >= RentMonths.size()) return;
    WindowId id = WindowId::LedgerQuery;
    if (!m_ctx.HasRight(RightPosition(MenuItem::LedgerQuery))) {
        if (!m_ctx.HasRight(RightPosition(MenuItem::LedgerManage))) {
            ShowWarning(QStringLiteral("您没有账目查询的权限！"));
            return;
        }
        id = WindowId::LedgerManage;
    }
    if (!m_ctx.windows().has(id)) return;
    WindowRequest r;
    r.kind = 1;
    r.month = RentMonths[monthIndex];
    // "其他" collects many lessees and is no name to search for, so the unit stays unset and the
    // month alone filters.
    if (lessee != QStringLiteral("其他")) r.unit = lessee;
    m_ctx.windows().open(id, m_ctx, r, this);
}

// Shared by print and PDF. The chart takes 3/5 of the height when there are rows, otherwise all of
// it. Sizes are measured through the painter, so the layout follows the resolution of the device.
void TBusinessChartsForm::DrawPage(int page, QPainter& painter, const QRect& area) {
    const Table& t = m_tables[size_t(page)];
    const int chartHeight = t.rows.empty() ? area.height() : area.height() * 3 / 5;
    Views[page]->render(&painter, QRectF(area.left(), area.top(), area.width(), chartHeight));
    // The numbers under it: every row when the rows can be made small enough to stay readable,
    // else as many as fit.
    QFont f = painter.font();
    f.setPointSizeF(8);
    painter.setFont(f);
    // Row height at 8 points plus 4 units of padding. The font has to be set on the painter first,
    // or the metrics would belong to another size.
    const int natural = painter.fontMetrics().height() + 4;
    const int room = area.bottom() - (area.top() + chartHeight) - natural / 2;
    // The added 1 is the title row; it also keeps the divisor above zero for an empty table.
    const int fit = room / (int(t.rows.size()) + 1);
    int rowHeight = natural;
    // Rows shrink only down to two thirds of their natural height. With natural 18, a fit of 15
    // gives rows of 15 and a font of 8 * 13 / 16 = 6.5 points. A fit of 11 lies below 12, so rows
    // stay at 18 and the table is cut off at the bottom.
    if (fit < natural && fit >= natural * 2 / 3) {
        f.setPointSizeF(8.0 * (fit - 2) / (natural - 2));
        rowHeight = fit;
    }
    const int cols = int(t.titles.size());
    // A page that was never filled has no titles; stopping here also avoids dividing by zero
    // below.
    if (cols == 0) return;
    const int colWidth = area.width() / cols;
    int y = area.top() + chartHeight + natural / 2;
    // Draws one row at y and moves y down for the next. The bold setting goes to a copy of the
    // font, so f stays plain for the data rows.
    const auto drawRow = [&](const QStringList& cells, bool bold) {
        QFont rf = f;
        rf.setBold(bold);
        painter.setFont(rf);
        for (int c = 0; c < cols; ++c) {
            const QRect cell(area.left() + c * colWidth, y, colWidth, rowHeight);
            painter.drawRect(cell);
            painter.drawText(cell.adjusted(3, 0, -3, 0),
                             Qt::AlignVCenter | (c == 0 ? Qt::AlignLeft : Qt::AlignRight), cells.value(c));
        }
        y += rowHeight;
    };
    drawRow(t.titles, true);
    for (const auto& row : t.rows) {
        // Stops before a row that would cross the lower edge, so no row is drawn in part.
        if (y + rowHeight > area.bottom()) break;
        QStringList cells;
        for (int c = 0; c < cols; ++c)
            cells << cellText(row[size_t(c)], t.formats.value(c));
        drawRow(cells, false);
    }
}

void TBusinessChartsForm::PrintClick() {
    if (!PrinterInstalled()) {
        ShowWarning(QStringLiteral("请在操作系统安装打印机(且开启系统打印服务)！"));
        return;
    }
    // Remembered by value, so the preview keeps drawing the page that was open when printing
    // began.
    const int page = Tabs->currentIndex();
    guarded([&] {
        TmvrPreviewForm form(this);
        form.Options.DocTitle = PageTitle(page);
        form.Options.Orientation = 1;
        // Starts exactly one page, so a long table is cut by DrawPage and does not run on. The
        // corner points are inclusive in QRect, hence two points and no width and height.
        form.OnDrawPages = [this, page](TMvrPrinter& p, int l, int t, int r, int b, int, int) {
            p.NewPage();
            QPainter* canvas = p.PageCanvas();
            if (canvas) DrawPage(page, *canvas, QRect(QPoint(l, t), QPoint(r, b)));
        };
        form.PreparePreview();
        ExecModal(&form);
    });
}

// Saves the chart alone, without the numbers, at its present size on the screen. The format is PNG
// whatever extension the chosen name has.
void TBusinessChartsForm::SavePngClick() {
    const int page = Tabs->currentIndex();
    const QString file =
        chooseFile(this, Tabs->tabText(page) + QStringLiteral(".png"), QStringLiteral("PNG 图片 (*.png)"));
    if (file.isEmpty()) return;
    if (!Views[page]->grab().save(file, "PNG"))
        ShowWarning(QStringLiteral("保存图片失败：%1").arg(file));
    else
        ShowInfo(QStringLiteral("图片已保存：%1").arg(file));
}

void TBusinessChartsForm::SavePdfClick() {
    const int page = Tabs->currentIndex();
    const QString file =
        chooseFile(this, Tabs->tabText(page) + QStringLiteral(".pdf"), QStringLiteral("PDF 文件 (*.pdf)"));
    if (file.isEmpty()) return;
    // Size and orientation must be set before the painter begins, as they decide the width and
    // height that DrawPage is given. The writer is declared before the painter and so outlives it.
    QPdfWriter pdf(file);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageOrientation(QPageLayout::Landscape);
    pdf.setTitle(PageTitle(page));
    QPainter painter;
    if (!painter.begin(&pdf)) {
        ShowWarning(QStringLiteral("保存PDF失败：%1").arg(file));
        return;
    }
    DrawPage(page, painter, QRect(0, 0, pdf.width(), pdf.height()));
    // Ends the document, so the file is complete before the message reports it.
    painter.end();
    ShowInfo(QStringLiteral("PDF已保存：%1").arg(file));
}

// Exports the stored values as values, not as the grid's texts, with a display format per column.
void TBusinessChartsForm::ExportClick() {
    const int page = Tabs->currentIndex();
    const Table& t = m_tables[size_t(page)];
    if (t.rows.empty()) {
        ShowWarning(QStringLiteral("数据空！"));
        return;
    }
    const QString file = ChooseExportFile(this, Tabs->tabText(page) + QStringLiteral(".xlsx"));
    if (file.isEmpty()) return;
    std::vector<SpreadsheetColumn> cols;
    for (int c = 0; c < t.titles.size(); ++c) {
        SpreadsheetColumn col;
        col.title = t.titles[c];
        // A rate goes out as a percentage number.
        col.displayFormat = t.formats.value(c) == kPercent ? QStringLiteral("0.0") : t.formats.value(c);
        // Position of the column in a row; the writer hands it back to the callback below as
        // source.
        col.source = c;
        cols.push_back(col);
    }
    const ExportResult r = WriteSpreadsheet(file, cols, int(t.rows.size()), [&t](int row, int source) {
        const Value& v = t.rows[size_t(row)][size_t(source)];
        // Scaled to match the "0.0" format set above: 0.853 goes out as 85.3. Null rates pass
        // unchanged, so they are not turned into 0.
        if (t.formats.value(source) == kPercent && !v.isNull()) return Value(v.toDouble() * 100);
        return v;
    });
    if (r.ok())
        ShowInfo(r.message);
    else
        ShowWarning(r.message);
}

} // namespace zeph
