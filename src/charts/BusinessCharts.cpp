/*
 * Collects the figures for the business charts: rent per month and lessee, utilisation per
 * category, top lessees and idle equipment. The three ledger queries share one path: dates are cut
 * to whole months, the yearly tables that exist are joined into one grouped statement, and the
 * returned groups are added up and ordered in memory. Idle equipment is worked out from the yearly
 * operation logs and the purchase date instead. No state is kept between calls, and the index step
 * only affects how the ledger queries run, not what they return.
 */
#include "charts/BusinessCharts.h"

#include "accounting/LedgerEntries.h"
#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/DbError.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <map>

namespace zeph {

namespace {

// Moves a date to the first of its month, so that comparisons work on whole months and addMonths
// never has to shorten a day such as the 31st.
QDate monthStart(const QDate& d) {
    return QDate(d.year(), d.month(), 1);
}

// The ledger tables of the years from..to that exist.
QStringList ledgerTables(Connection& c, int fromYear, int toYear) {
    QStringList out;
    for (int y = fromYear; y <= toYear; ++y)
        if (c.tableExists(LedgerTableName(y))) out << LedgerTableName(y);
    return out;
}

// A sum of whole ten-thousandths (exact as long as it stays below 2^53) as money.
Money unitsToMoney(const Value& v) {
    // A sum over nothing but nulls is itself null and counts as zero money.
    if (v.isNull()) return Money();
    if (v.kind() == Value::Kind::Int) return Money::fromUnits(v.toInt());
    // The engine may deliver the rounded sum as a floating-point number; llround brings it back to
    // whole units, so 12.5 arrives as 125000.
    return Money::fromUnits(std::llround(v.toDouble()));
}

// One statement: the same grouped select over each table, joined by UNION ALL. A month lives in
// the table of its year, so no group spans two tables.
QString unionOver(const QStringList& tables, const QString& selectFromWhereGroup) {
    // The text must contain %1 where the table name goes. The parameters have the same names in
    // each part, so bindRange sets them once for the whole union.
    QStringList parts;
    for (const QString& t : tables)
        parts << selectFromWhereGroup.arg(t);
    return parts.join(QStringLiteral(" union all "));
}

// Months are compared as text, which works because "yyyy-MM" is zero-padded: "2023-12" sorts
// before "2024-01". Both ends are included.
void bindRange(Dataset& q, const QDate& first, const QDate& last) {
    q.setParam(QStringLiteral("a"), first.toString(QStringLiteral("yyyy-MM")));
    q.setParam(QStringLiteral("b"), last.toString(QStringLiteral("yyyy-MM")));
}

} // namespace

// Returns how many indexes were newly made, so a second run over the same tables gives 0.
int EnsureChartIndexes(Connection& c) {
    static const QRegularExpression ledgerName(QStringLiteral("^租金表\\d{4}$"));
    int made = 0;
    for (const QString& table : c.tableNames()) {
        if (!ledgerName.match(table).hasMatch()) continue;
        try {
            // Holds each ledger column the chart queries here read, with the month first because
            // they all filter on it. A query that needs another column can no longer be answered
            // from the index alone.
            c.execute(QStringLiteral("Create INDEX %1_charts ON %1(日期,所在单位,分类编号,本期总额,本期天数)")
                          .arg(table));
            ++made;
        } catch (const DbError& e) {
            // The index is there already: nothing to do. Anything else is the caller's to show.
            if (!(e.message() + e.engineMessage()).contains(QStringLiteral("already exists"))) throw;
        }
    }
    return made;
}

// Both end months are included: 2023-11-20 to 2024-02-03 gives 2023-11, 2023-12, 2024-01 and
// 2024-02. The list is empty when the first month lies after the last.
QStringList MonthsBetween(const QDate& first, const QDate& last) {
    QStringList out;
    for (QDate m = monthStart(first); m <= monthStart(last); m = m.addMonths(1))
        out << m.toString(QStringLiteral("yyyy-MM"));
    return out;
}

// Adds up the month over all series. Since "其他" is a series as well, the result covers every
// lessee and not just the top ones. The month is an index into months.
Money MonthlyRent::total(int month) const {
    Money sum;
    for (const auto& s : amounts)
        sum += s[size_t(month)];
    return sum;
}

MonthlyRent QueryMonthlyRent(Connection& c, const QDate& lastMonth, int months, int top) {
    MonthlyRent r;
    const QDate last = monthStart(lastMonth);
    // The last month counts as one of the months: 12 months ending in 2024-03 start at 2023-04,
    // which takes in the tables of 2023 and 2024.
    const QDate first = last.addMonths(-(months - 1));
    r.months = MonthsBetween(first, last);
    const QStringList tables = ledgerTables(c, first.year(), last.year());
    // lessee -> amounts per month
    std::map<QString, std::vector<Money>> byLessee;
    if (!tables.isEmpty()) {
        Dataset q(c);
        q.setSql(unionOver(tables,
                           QStringLiteral("select 日期, 所在单位, sum(round(本期总额*10000)) as 金额 from %1 "
                                          "where 日期>=:a and 日期<=:b group by 日期, 所在单位")));
        bindRange(q, first, last);
        q.open();
        QHash<QString, int> monthIndex;
        for (int i = 0; i < r.months.size(); ++i)
            monthIndex.insert(r.months[i], i);
        for (q.first(); !q.eof(); q.next()) {
            const int m = monthIndex.value(q.asString(QStringLiteral("日期")).trimmed(), -1);
            // A text can sort inside the range without being a month, such as "2023-13" in a range
            // running into 2024. It has no column and is left out.
            if (m < 0) continue;
            auto& row = byLessee[q.asString(QStringLiteral("所在单位")).trimmed()];
            // A lessee seen for the first time gets a zero for each month, so months without
            // entries stay zero and all rows have equal length.
            if (row.empty()) row.resize(size_t(months));
            row[size_t(m)] += unitsToMoney(q.value(QStringLiteral("金额")));
        }
    }
    std::vector<std::pair<Money, QString>> totals;
    for (const auto& [lessee, row] : byLessee) {
        Money sum;
        for (Money m : row)
            sum += m;
        totals.push_back({sum, lessee});
    }
    // Largest total first; equal totals go by name, which keeps the order of the series the same
    // from one call to the next.
    std::sort(totals.begin(), totals.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? b.first < a.first : a.second < b.second;
    });
    std::vector<Money> others(static_cast<size_t>(months));
    bool anyOther = false;
    for (size_t i = 0; i < totals.size(); ++i) {
        const auto& row = byLessee[totals[i].second];
        // With top 3 and five lessees, three get a series of their own and two are summed into
        // "其他", making four series. Without a surplus lessee that extra series is not added.
        if (int(i) < top) {
            r.series << (totals[i].second.isEmpty() ? QStringLiteral("（无单位）") : totals[i].second);
            r.amounts.push_back(row);
        } else {
            anyOther = true;
            for (int m = 0; m < months; ++m)
                others[size_t(m)] += row[size_t(m)];
        }
    }
    if (anyOther) {
        r.series << QStringLiteral("其他");
        r.amounts.push_back(others);
    }
    return r;
}

// Billed days divided by the days the equipment could have been billed; a negative line means all
// categories together. Two machines with 45 billed days in a 30-day month give 45 / (2 * 30) =
// 0.75.
double Utilisation::rate(int line, int month) const {
    const QDate m = QDate::fromString(months[month] + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
    std::int64_t days = 0, rows = 0;
    if (line >= 0) {
        days = lines[size_t(line)].days[size_t(month)];
        // The machine count is the one found when the query ran and is applied to each month
        // alike.
        rows = lines[size_t(line)].rows;
    } else {
        for (const Line& l : lines)
            days += l.days[size_t(month)];
        rows = totalRows;
    }
    // A category that has only ledger entries has no rows, so it gives 0 here instead of a
    // division by zero.
    if (rows == 0 || !m.isValid()) return 0;
    return double(days) / (double(rows) * m.daysInMonth());
}

Utilisation QueryUtilisation(Connection& c, const QDate& firstMonth, const QDate& lastMonth) {
    Utilisation u;
    const QDate first = monthStart(firstMonth), last = monthStart(lastMonth);
    u.months = MonthsBetween(first, last);
    // Maps a category number to its position in u.lines. Positions stay valid while lines are
    // appended, which pointers would not.
    std::map<int, size_t> lineOf;
    {
        Dataset q(c);
        // The left join keeps categories without equipment, and counting 设备编码 rather than * gives
        // them 0 instead of 1.
        q.setSql(QStringLiteral(
            "select 设备分类表.类别号, 设备分类表.类名称, 设备分类表.分类串, count(设备资料表.设备编码) as "
            "台数 "
            "from 设备分类表 left join 设备资料表 on 设备资料表.分类编号=设备分类表.类别号 "
            "group by 设备分类表.类别号, 设备分类表.类名称, 设备分类表.分类串 order by 设备分类表.分类串"));
        q.open();
        for (q.first(); !q.eof(); q.next()) {
            Utilisation::Line l;
            l.category = int(q.asInteger(QStringLiteral("类别号")));
            l.name = q.asString(QStringLiteral("类名称"));
            l.rows = int(q.asInteger(QStringLiteral("台数")));
            l.days.assign(size_t(u.months.size()), 0);
            lineOf[l.category] = u.lines.size();
            u.totalRows += l.rows;
            u.lines.push_back(l);
        }
    }
    const QStringList tables = ledgerTables(c, first.year(), last.year());
    if (!tables.isEmpty()) {
        Dataset q(c);
        q.setSql(unionOver(tables, QStringLiteral("select 日期, 分类编号, sum(本期天数) as 天数 from %1 "
                                                  "where 日期>=:a and 日期<=:b group by 日期, 分类编号")));
        bindRange(q, first, last);
        q.open();
        QHash<QString, int> monthIndex;
        for (int i = 0; i < u.months.size(); ++i)
            monthIndex.insert(u.months[i], i);
        for (q.first(); !q.eof(); q.next()) {
            const int m = monthIndex.value(q.asString(QStringLiteral("日期")).trimmed(), -1);
            if (m < 0) continue;
            const int k = int(q.asInteger(QStringLiteral("分类编号")));
            auto it = lineOf.find(k);
            if (it == lineOf.end()) {
                // Entries of a category deleted since still count, under its number.
                Utilisation::Line l;
                l.category = k;
                l.name = QStringLiteral("类别%1").arg(k);
                l.days.assign(size_t(u.months.size()), 0);
                // Registered at once, so later months of the same number add to this line. Such
                // lines follow the known categories, in order of arrival.
                it = lineOf.emplace(k, u.lines.size()).first;
                u.lines.push_back(l);
            }
            u.lines[it->second].days[size_t(m)] += q.asInteger(QStringLiteral("天数"));
        }
    }
    // Categories with neither rows nor billed days say nothing.
    std::vector<Utilisation::Line> kept;
    // Runs after the last use of lineOf, since dropping lines shifts the positions it holds.
    // totalRows is unaffected, because a dropped line has no rows.
    for (Utilisation::Line& l : u.lines) {
        bool any = l.rows > 0;
        for (std::int64_t d : l.days)
            any = any || d != 0;
        if (any) kept.push_back(std::move(l));
    }
    u.lines = std::move(kept);
    return u;
}

std::vector<LesseeTotal> QueryTopLessees(Connection& c, const QDate& firstMonth, const QDate& lastMonth,
                                         int top) {
    std::vector<LesseeTotal> out;
    const QDate first = monthStart(firstMonth), last = monthStart(lastMonth);
    const QStringList tables = ledgerTables(c, first.year(), last.year());
    // A reversed range within one year would still find a table, so it is tested separately.
    if (tables.isEmpty() || first > last) return out;
    Dataset q(c);
    q.setSql(unionOver(
        tables,
        QStringLiteral("select 所在单位, sum(round(本期总额*10000)) as 金额, sum(本期天数) as 天数, "
                       "count(*) as 笔数 from %1 where 日期>=:a and 日期<=:b group by 日期, 所在单位")));
    bindRange(q, first, last);
    q.open();
    // Grouped by month as well: the index's own order, so the engine sorts nothing; the months of a
    // lessee are added up here.
    std::map<QString, LesseeTotal> byLessee;
    for (q.first(); !q.eof(); q.next()) {
        const QString name = q.asString(QStringLiteral("所在单位")).trimmed();
        // Creates a zeroed total on first sight. Names that differ only in surrounding blanks end
        // up in the same total.
        LesseeTotal& t = byLessee[name];
        t.lessee = name;
        t.amount += unitsToMoney(q.value(QStringLiteral("金额")));
        t.days += q.asInteger(QStringLiteral("天数"));
        t.entries += q.asInteger(QStringLiteral("笔数"));
    }
    for (auto& [name, t] : byLessee)
        out.push_back(t);
    std::sort(out.begin(), out.end(), [](const LesseeTotal& a, const LesseeTotal& b) {
        return a.amount != b.amount ? b.amount < a.amount : a.lessee < b.lessee;
    });
    // Cut only after sorting, so the largest amounts remain; a shorter list is returned whole.
    if (int(out.size()) > top) out.resize(size_t(top));
    return out;
}

// Lists equipment standing in an internal warehouse for more than the given number of days,
// counted from its last logged operation or, failing that, its purchase date.
std::vector<IdleRow> QueryIdleEquipment(Connection& c, int days, const QDate& today) {
    // The operation log's years, from its own list and the tables that exist.
    QStringList logs;
    {
        Dataset y(c);
        y.setSql(QStringLiteral("select 历史年份 from 历史年份表"));
        y.open();
        for (y.first(); !y.eof(); y.next()) {
            const QString t = QStringLiteral("记录表") + y.asString(QStringLiteral("历史年份")).trimmed();
            // A year listed twice would put its table into the union twice, and a year without a
            // table would make the statement fail.
            if (!logs.contains(t) && c.tableExists(t)) logs << t;
        }
    }
    QString lastMove;
    if (!logs.isEmpty()) {
        QStringList parts;
        for (const QString& t : logs)
            parts
                << QStringLiteral("select 设备编码, max(发生时间) as 时间 from %1 group by 设备编码").arg(t);
        // Takes the latest time per table first and then the latest of those across the years. The
        // left join keeps equipment that was never logged.
        lastMove =
            QStringLiteral(
                " left join (select 设备编码, max(时间) as 最后时间 from (%1) as 日志 group by 设备编码) "
                "as 最后 on 最后.设备编码=设备资料表.设备编码")
                .arg(parts.join(QStringLiteral(" union all ")));
    }
    Dataset q(c);
    q.setSql(
        QStringLiteral(
            "select 设备资料表.设备编码, 设备资料表.设备名称, 设备资料表.所在单位, 设备资料表.购置日期%1 "
            "from 设备资料表 inner join 单位资料表 on 设备资料表.所在单位=单位资料表.单位简称%2 "
            "where 单位资料表.单位类型=:t order by 设备资料表.所在单位, 设备资料表.设备编码")
            .arg(logs.isEmpty() ? QString() : QStringLiteral(", 最后.最后时间"), lastMove));
    q.setParam(QStringLiteral("t"), QStringLiteral("内部仓库"));
    q.open();
    std::vector<IdleRow> out;
    // Negative when no log table was joined, which sends each row to its purchase date.
    const int timeCol = q.fieldIndex(QStringLiteral("最后时间"));
    for (q.first(); !q.eof(); q.next()) {
        IdleRow r;
        r.code = q.asString(QStringLiteral("设备编码"));
        r.name = q.asString(QStringLiteral("设备名称"));
        r.warehouse = q.asString(QStringLiteral("所在单位"));
        // The first ten characters are the date part of the logged time. Anything that is not a
        // yyyy-MM-dd date leaves since invalid, and the purchase date takes over.
        const QString moved = timeCol >= 0 ? q.value(timeCol).toString().left(10) : QString();
        r.since = QDate::fromString(moved, QStringLiteral("yyyy-MM-dd"));
        if (!r.since.isValid()) r.since = Value::parseDate(q.asString(QStringLiteral("购置日期"))).date();
        r.idleDays = r.since.isValid() ? int(r.since.daysTo(today)) : -1;
        // The limit itself is not idle enough: with 30 days and today 2024-03-31, 2024-03-01 is
        // skipped and 2024-02-29 is listed. Rows without a usable date are kept, marked with -1.
        if (r.since.isValid() && r.idleDays <= days) continue;
        out.push_back(r);
    }
    // Longest idle first. The stable sort preserves the statement's order by warehouse and code
    // among equal days, and with a limit of zero or more the undated rows come last.
    std::stable_sort(out.begin(), out.end(),
                     [](const IdleRow& a, const IdleRow& b) { return a.idleDays > b.idleDays; });
    return out;
}

} // namespace zeph
