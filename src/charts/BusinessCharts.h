#pragma once
// The figures of the business charts, apart from any widget. Each is one aggregate statement over
// the year tables of the ledger (the tables of the years asked for that exist, joined by UNION
// ALL), so the database does the summing; money is summed as whole ten-thousandths, exactly.
#include "data/Money.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

namespace zeph {

class Connection;

// Gives every year table of the ledger the index the charts read instead of the table: month,
// lessee, category, total and days, in that order, so a span of months is summed from the index
// alone (on ten years of 30,000 entries a month, 24 months: 2.6 s from the table, 0.26 s so). A
// step of the start-up upgrade; the chart window runs it again for tables made since. Returns
// the number of indexes made.
int EnsureChartIndexes(Connection& c);

// The months "yyyy-mm" from `first` to `last` (first days of their months), in order.
QStringList MonthsBetween(const QDate& first, const QDate& last);

// Rent billed (本期总额) per month, split by the lessees with the most over the whole span and
// "其他" for the rest. amounts[s][m] belongs to series s and month m. Months without entries, and
// years without a ledger table, are zero.
struct MonthlyRent {
    QStringList months;
    QStringList series; // lessees, biggest first, then "其他" when there are more
    std::vector<std::vector<Money>> amounts;
    Money total(int month) const;
};
MonthlyRent QueryMonthlyRent(Connection& c, const QDate& lastMonth, int months = 24, int top = 10);

// Fleet utilisation per month and equipment category: billed days (本期天数 of the month's entries)
// over the category's rows in the register times the days of the month.
struct Utilisation {
    QStringList months;
    struct Line {
        int category = 0;
        QString name;
        int rows = 0;                   // rows of the category in the register
        std::vector<std::int64_t> days; // billed days per month
    };
    std::vector<Line> lines; // categories with rows or billed days, by category path
    std::int64_t totalRows = 0;
    // Utilisation of a line (or of the whole fleet for -1) in month m, 0 to 1 (more when billed
    // days exceed the days there were).
    double rate(int line, int month) const;
};
Utilisation QueryUtilisation(Connection& c, const QDate& firstMonth, const QDate& lastMonth);

// The lessees billed most from one month to another.
struct LesseeTotal {
    QString lessee;
    Money amount;
    std::int64_t days = 0;
    std::int64_t entries = 0;
};
std::vector<LesseeTotal> QueryTopLessees(Connection& c, const QDate& firstMonth, const QDate& lastMonth,
                                         int top = 20);

// Rows in own warehouses whose last movement in the operation log (or, without any, their
// purchase date) lies more than `days` days before `today`; without either they count as idle.
struct IdleRow {
    QString code, name, warehouse;
    QDate since; // invalid: nothing known
    int idleDays = -1;
};
std::vector<IdleRow> QueryIdleEquipment(Connection& c, int days, const QDate& today);

} // namespace zeph
