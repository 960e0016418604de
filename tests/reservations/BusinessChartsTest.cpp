// The business charts' figures against sums made apart from them, over a ledger with gaps (a year
// without a table, months without entries), and the chart window driven with clicks: a bar opens
// the ledger on its month and lessee, the numbers export, the chart saves as PNG and PDF, the
// print preview builds its page.
#include "ReservationFixture.h"

#include "accounting/LedgerEntries.h"
#include "accounting/TZulinPGLForm.h"
#include "charts/BusinessCharts.h"
#include "charts/TBusinessChartsForm.h"
#include "core/OperationLog.h"
#include "gridtools/Modal.h"
#include "gridtools/SpreadsheetExport.h"
#include "printing/MvrPreviewForm.h"
#include "printing/MvrPrinter.h"

#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QStackedBarSeries>
#include <map>
#include <random>

using namespace zeph;

namespace {

// One ledger line as the tests know it. The month is written yyyy-MM, so comparing the strings
// also compares the dates.
struct Entry {
    QString month, lessee;
    int category = 2;
    Money total;
    int days = 0;
};

// Fills the ledger and keeps a copy of each inserted line in entries. The tests sum that copy in
// plain C++ and compare it with the query results, so a mistake in the SQL cannot hide in the
// expected values.
class BusinessChartsTest : public test::ReservationFixture {
protected:
    void SetUp() override {
        // Fourteen lessees, so that the rent chart has its ten, and "其他".
        for (int i = 0; i < 14; ++i)
            addUnit(QStringLiteral("客户%1").arg(i, 2, 10, QLatin1Char('0')), 7, kLessee);
        for (int i = 0; i < 6; ++i)
            addEquipment(QStringLiteral("G%1").arg(i), QStringLiteral("北区仓库"));
        for (int i = 0; i < 4; ++i)
            addPump(QStringLiteral("P%1").arg(i), QStringLiteral("南区仓库"));
        // 2024-05, nothing in 2025 (no table at all), then 2026-01 and 2026-03 (02 empty).
        std::mt19937 rng(27);
        // The fixed seed and the plain remainders give the same 180 entries on each run, since the
        // output of std::mt19937 is laid down by the standard.
        for (const char* month : {"2024-05", "2026-01", "2026-03"}) {
            for (int n = 0; n < 60; ++n) {
                Entry e;
                e.month = QString::fromUtf8(month);
                e.lessee = QStringLiteral("客户%1").arg(int(rng() % 14), 2, 10, QLatin1Char('0'));
                // About a third of the lines go to category 3, the pumps, and the rest to category
                // 2.
                e.category = rng() % 3 == 0 ? 3 : 2;
                // amounts with ten-thousandths, and 0.1 / 0.2, which binary fractions cannot hold
                e.total = n % 7 == 0 ? *Money::parse(QStringLiteral("0.1"))
                                     : Money::fromUnits(std::int64_t(rng() % 50000000) + 1);
                // Applied after the choice above, so a line divisible by both 7 and 11, such as n
                // = 0, ends up with 0.2.
                if (n % 11 == 0) e.total = *Money::parse(QStringLiteral("0.2"));
                e.days = int(rng() % 31);
                addEntry(e);
            }
        }
    }
    // Stores a line in the ledger table for its month, creating the table when it is the first to
    // need it. That is why 2025, which gets no lines, has no table at all. The amount goes into
    // both the total and the rent column, and the equipment code is G0 even for pumps, so figures
    // per category have to come from the line's own category.
    void addEntry(const Entry& e) {
        const QString table = LedgerTableNameOf(e.month + QStringLiteral("-01"));
        if (!LedgerTableExists(db.conn(), table)) {
            ASSERT_TRUE(CreateLedgerTable(db.conn(), table));
        }
        db.conn().execute(
            QStringLiteral("insert into %1 (日期,所在单位,分类编号,本期总额,本期租金,本期天数,设备编码) "
                           "values (:m,:u,:k,:t,:t,:d,'G0')")
                .arg(table),
            {{QStringLiteral("m"), e.month},
             {QStringLiteral("u"), e.lessee},
             {QStringLiteral("k"), e.category},
             {QStringLiteral("t"), e.total},
             {QStringLiteral("d"), e.days}});
        // Recorded after the insert, so the copy and the table stay in step, also for lines a test
        // adds itself.
        entries.push_back(e);
    }
    std::vector<Entry> entries;
};

} // namespace

// The span is the 24 months ending with the month of the given date, whatever its day: 2026-03-15
// gives 2024-04 to 2026-03. All generated entries fall inside it, so the ranking may use the
// complete sums. The ten lessees with the highest rent get a series each and the others are added
// up in an eleventh.
TEST_F(BusinessChartsTest, RentPerMonthMatchesTheEntriesSummedApart) {
    const MonthlyRent r = QueryMonthlyRent(db.conn(), QDate(2026, 3, 15));
    ASSERT_EQ(r.months.size(), 24);
    EXPECT_EQ(r.months.front(), QStringLiteral("2024-04"));
    EXPECT_EQ(r.months.back(), QStringLiteral("2026-03"));
    // sums apart, per lessee and month
    std::map<QString, std::map<QString, Money>> apart;
    std::map<QString, Money> perLessee;
    for (const Entry& e : entries) {
        apart[e.lessee][e.month] += e.total;
        perLessee[e.lessee] += e.total;
    }
    std::vector<std::pair<Money, QString>> order;
    for (const auto& [l, m] : perLessee)
        order.push_back({m, l});
    // Highest sum first, and equal sums by name, so that the expected order is definite.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? b.first < a.first : a.second < b.second;
    });
    ASSERT_EQ(r.series.size(), 11);
    EXPECT_EQ(r.series.back(), QStringLiteral("其他"));
    for (int s = 0; s < 10; ++s)
        EXPECT_EQ(r.series[s], order[size_t(s)].second);
    for (int m = 0; m < r.months.size(); ++m) {
        SCOPED_TRACE(r.months[m].toStdString());
        Money others, total;
        for (size_t i = 0; i < order.size(); ++i) {
            // Looking up a missing lessee or month in the maps creates a zero amount, which is
            // what the chart must show there.
            const Money v = apart[order[i].second][r.months[m]];
            total += v;
            if (i < 10)
                EXPECT_EQ(r.amounts[i][size_t(m)], v) << order[i].second.toStdString();
            else
                others += v;
        }
        // Index 10 is the collecting series, after the ten named ones at 0 to 9.
        EXPECT_EQ(r.amounts[10][size_t(m)], others);
        EXPECT_EQ(r.total(m), total); // to the ten-thousandth
    }
    // 2025 has no table and 2026-02 no entry: empty bars, no error.
    EXPECT_EQ(r.total(int(r.months.indexOf(QStringLiteral("2025-06")))), Money());
    EXPECT_EQ(r.total(int(r.months.indexOf(QStringLiteral("2026-02")))), Money());
    // Years without any ledger table at all: empty, no error.
    const MonthlyRent none = QueryMonthlyRent(db.conn(), QDate(2019, 6, 1));
    EXPECT_EQ(none.months.size(), 24);
    EXPECT_TRUE(none.series.isEmpty());
}

// Utilisation is rented days divided by the days available, that is equipment rows times the days
// of the month. With six rows in January there are 6 * 31 = 186 available days, so 93 rented days
// would give 0.5.
TEST_F(BusinessChartsTest, UtilisationAndTopLesseesMatchTheEntriesSummedApart) {
    ASSERT_GE(EnsureChartIndexes(db.conn()), 2); // the figures read the same through the index
    const Utilisation u = QueryUtilisation(db.conn(), QDate(2026, 1, 1), QDate(2026, 3, 1));
    ASSERT_EQ(u.months,
              (QStringList{QStringLiteral("2026-01"), QStringLiteral("2026-02"), QStringLiteral("2026-03")}));
    std::map<std::pair<int, QString>, std::int64_t> days;
    for (const Entry& e : entries)
        days[{e.category, e.month}] += e.days;
    // Indexed by the category number itself; the first two places are fillers.
    const int rowsOf[] = {0, 0, 6, 4}; // category 2: G0..G5; 3: P0..P3
    int seen = 0;
    for (int i = 0; i < int(u.lines.size()); ++i) {
        const auto& l = u.lines[size_t(i)];
        // Lines for other categories are passed over, and the count in seen makes sure that both
        // expected ones did turn up.
        if (l.category != 2 && l.category != 3) continue;
        ++seen;
        EXPECT_EQ(l.rows, rowsOf[l.category]);
        for (int m = 0; m < 3; ++m) {
            const std::int64_t d = days[{l.category, u.months[m]}];
            EXPECT_EQ(l.days[size_t(m)], d);
            const int monthDays =
                QDate::fromString(u.months[m] + QStringLiteral("-01"), Qt::ISODate).daysInMonth();
            // The real length of the month counts: February 2026 has 28 days, and without entries
            // its rate is 0.
            EXPECT_DOUBLE_EQ(u.rate(i, m), double(d) / (rowsOf[l.category] * monthDays));
        }
    }
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(u.totalRows, 10);

    // The span starts in a year without a table, so just the 2026 entries can contribute. The sums
    // below leave out 2024-05 for the same reason.
    const std::vector<LesseeTotal> top = QueryTopLessees(db.conn(), QDate(2025, 12, 1), QDate(2026, 3, 1), 5);
    std::map<QString, Money> apart;
    std::map<QString, std::int64_t> count;
    for (const Entry& e : entries)
        if (e.month >= QStringLiteral("2025-12")) {
            apart[e.lessee] += e.total;
            ++count[e.lessee];
        }
    ASSERT_EQ(top.size(), 5u);
    for (size_t i = 0; i < top.size(); ++i) {
        EXPECT_EQ(top[i].amount, apart[top[i].lessee]);
        EXPECT_EQ(top[i].entries, count[top[i].lessee]);
        // Neighbours may be equal but must not rise, so the check does not depend on how ties are
        // ordered.
        if (i > 0) {
            EXPECT_FALSE(top[i - 1].amount < top[i].amount);
        }
        for (const auto& [l, m] : apart) { // nobody left out earns more than the last shown
            if (std::none_of(top.begin(), top.end(), [&](const LesseeTotal& t) { return t.lessee == l; })) {
                EXPECT_FALSE(top.back().amount < m) << l.toStdString();
            }
        }
    }
    // A span that lies wholly in the year without a table gives an empty list and no error.
    EXPECT_TRUE(QueryTopLessees(db.conn(), QDate(2025, 1, 1), QDate(2025, 12, 1)).empty());
}

// Idle time runs from the latest movement in the log, or from the purchase date when there is
// none. Equipment is listed from 90 days on here, and one with neither date is listed with -1
// days. The fixed date for today keeps the day counts the same on each run.
TEST_F(BusinessChartsTest, IdleEquipmentFromTheOperationLog) {
    const QDate today(2026, 6, 30);
    AppendLogLine(db.conn(), QStringLiteral("ADMIN"), QDateTime(today.addDays(-10), QTime(9, 0)),
                  QStringLiteral("G0"), QStringLiteral("设备转库"), {}, QStringLiteral("南区仓库->北区仓库"));
    AppendLogLine(db.conn(), QStringLiteral("ADMIN"), QDateTime(QDate(2025, 11, 2), QTime(9, 0)),
                  QStringLiteral("G1"), QStringLiteral("返修入库"), {}, QStringLiteral("江城机修->北区仓库"));
    // Older than the line above but written after it, so the result must go by the time of the
    // movement and not by the order of writing.
    AppendLogLine(db.conn(), QStringLiteral("ADMIN"), QDateTime(QDate(2024, 1, 5), QTime(9, 0)),
                  QStringLiteral("G1"), QStringLiteral("购置入库"), {}, QStringLiteral("->北区仓库"));
    db.conn().execute(QStringLiteral("update 设备资料表 set 购置日期='2026-05-01' where 设备编码='G2'"));
    const std::vector<IdleRow> idle = QueryIdleEquipment(db.conn(), 90, today);
    std::map<QString, IdleRow> byCode;
    for (const IdleRow& r : idle)
        byCode[r.code] = r;
    EXPECT_FALSE(byCode.count(QStringLiteral("G0"))); // moved 10 days ago
    EXPECT_FALSE(byCode.count(QStringLiteral("G2"))); // bought 60 days ago, never moved
    ASSERT_TRUE(byCode.count(QStringLiteral("G1")));
    EXPECT_EQ(byCode[QStringLiteral("G1")].since, QDate(2025, 11, 2)); // its last line counts
    // From 2 November 2025 to 30 June 2026 this is 240 days.
    EXPECT_EQ(byCode[QStringLiteral("G1")].idleDays, int(QDate(2025, 11, 2).daysTo(today)));
    ASSERT_TRUE(byCode.count(QStringLiteral("P0"))); // nothing known: idle
    EXPECT_EQ(byCode[QStringLiteral("P0")].idleDays, -1);
    // The rows with -1 days come after those with a known date.
    EXPECT_EQ(idle.front().code, QStringLiteral("G1")); // longest idle first
    EXPECT_FALSE(
        byCode.count(QStringLiteral("E1"))); // no such row; rows away from own warehouses never listed
}

// Drives the real window with mouse clicks. Dialogs and file choosers are replaced by functions
// that answer at once, so nothing waits for a user. Those functions refer to local variables and
// therefore have to be reset before the test ends.
TEST_F(BusinessChartsTest, TheChartWindowOpensTheLedgerOnAClickedBarAndSavesAndExports) {
    // Entries of this month and the last, so the window's default span shows them.
    const QDate now = QDate::currentDate();
    const QString thisMonth = now.toString(QStringLiteral("yyyy-MM"));
    addEntry({thisMonth, QStringLiteral("华东建设"), 2, Money::fromInt(5000000), 10});
    addEntry({thisMonth, QStringLiteral("西城路桥"), 2, Money::fromInt(300), 5});
    // The chart opens the ledger by its window id, so a factory has to be registered before the
    // bar is clicked.
    ctx.windows().add(WindowId::LedgerQuery,
                      [](AppContext& c, const WindowRequest& r, QWidget* owner) -> QDialog* {
                          return new TZulinPGLForm(c, true, r, owner);
                      });
    TBusinessChartsForm f(ctx, {});
    f.resize(1200, 800);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    const auto& rent = f.TableOf(TBusinessChartsForm::RentPage);
    ASSERT_EQ(rent.rows.size(), 24u);
    // The first cell of a row holds the month and the last its total: 5,000,000 + 300 = 5,000,300.
    EXPECT_EQ(rent.rows.back().front().toString(), thisMonth);
    EXPECT_EQ(rent.rows.back().back().toMoney(), Money::fromInt(5000300));

    // A click on 华东建设's part of this month's bar.
    QChartView* view = f.Views[TBusinessChartsForm::RentPage];
    auto* series = qobject_cast<QStackedBarSeries*>(view->chart()->series().front());
    ASSERT_TRUE(series);
    int setIndex = -1;
    // Adds up the parts lying under the wanted one in the last month, index 23 of 24. The part
    // reaches from this height to 5,000,000 above it, so a click 2,500,000 higher hits its middle.
    double below = 0;
    for (int s = 0; s < series->count(); ++s) {
        if (series->barSets()[s]->label() == QStringLiteral("华东建设")) {
            setIndex = s;
            break;
        }
        below += series->barSets()[s]->at(23);
    }
    ASSERT_GE(setIndex, 0);
    const QPointF scene = view->chart()->mapToPosition(QPointF(23, below + 2500000), series);
    QString month, unit;
    // Receives the dialog in place of running it. As the window is not shown here, FormShow is
    // called by hand to load the month and the lessee before they are read.
    setModalRunner([&](QDialog* d) {
        auto* ledger = qobject_cast<TZulinPGLForm*>(d);
        if (!ledger) return int(QDialog::Rejected);
        ledger->FormShow();
        month = ledger->Month();
        unit = ledger->SelectionName();
        return int(QDialog::Accepted);
    });
    // The click needs viewport coordinates, so the chart position is mapped back through the view.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(scene));
    EXPECT_EQ(month, thisMonth);
    EXPECT_EQ(unit, QStringLiteral("华东建设"));

    // The numbers to a spreadsheet, the chart to PNG and PDF.
    const QString xlsx = db.dir() + QStringLiteral("rent.xlsx");
    setExportFileChooser([&](QWidget*, const QString&, const QString&) { return xlsx; });
    const QString png = db.dir() + QStringLiteral("rent.png"), pdf = db.dir() + QStringLiteral("rent.pdf");
    // The chooser reads this variable when it is called, so changing it later sends the PDF to
    // another file without setting a new chooser.
    QString chartFile = png;
    setChartFileChooser([&](QWidget*, const QString&, const QString&) { return chartFile; });
    QTest::mouseClick(f.BtnExport, Qt::LeftButton);
    EXPECT_EQ(prompter.last(), QStringLiteral("导出完毕！"));
    EXPECT_GT(QFileInfo(xlsx).size(), 0);
    QTest::mouseClick(f.BtnPng, Qt::LeftButton);
    const QImage image(png);
    EXPECT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 600);
    chartFile = pdf;
    QTest::mouseClick(f.BtnPdf, Qt::LeftButton);
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString pdfText = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(pdfText.contains(QStringLiteral("月度租金"))) << pdfText.toStdString();
    // The month's total must be in the PDF as text that can be extracted, with thousands
    // separators and two decimals.
    EXPECT_TRUE(pdfText.contains(QStringLiteral("5,000,300.00"))) << pdfText.toStdString();
    setExportFileChooser({});
    setChartFileChooser({});

    // Printing goes through the preview window, which records the chart's page.
    if (PrinterInstalled()) {
        // Stays -1 if no preview opens or it has no job, which tells that case apart from an empty
        // document. The runner's Rejected answer ends the preview after the pages were counted.
        int pages = -1;
        setModalRunner([&](QDialog* d) {
            if (auto* preview = qobject_cast<TmvrPreviewForm*>(d))
                pages = preview->Job() ? preview->Job()->PageCount : -1;
            return int(QDialog::Rejected);
        });
        QTest::mouseClick(f.BtnPrint, Qt::LeftButton);
        EXPECT_EQ(pages, 1);
    }
    setModalRunner({});
}
