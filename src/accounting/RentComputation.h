#pragma once
// Rent of one period: days from the period's start to an end date at a daily price, with the
// lessee's end-day rule, hand-entered adjustment days and a damage amount. The same steps serve
// an equipment row's current period (ComputeRent) and a stored ledger entry (RecomputeLedgerRow).
#include "data/Value.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>

namespace zeph {

class Dataset;

// The only day-count rule that charges the end day as well; any other text (blank, "不含停租日",
// "含停租日 " with a trailing blank) charges the start day alone.
QString endDayRule(); // "含停租日"

// Whole days from start to end (negative when the end lies before the start), time of day
// ignored. Throws DbError when either value is not a date.
std::int64_t DateDiffDays(const QDateTime& start, const QDateTime& end);
// The same on cell values (dates, or date texts). When a value cannot be read as a calendar
// date but both are numbers, their raw difference is rounded to the nearest day, halves to even.
std::int64_t DateDiffDays(const Value& start, const Value& end);

// The most days a ledger entry's 本期天数 holds (a SMALLINT in the year tables).
constexpr std::int64_t kMaxLedgerDays = 32767;

// Empty when a rent date (a start, stop or accounting date) lies close enough to `reference`
// (today, for a date a user enters) that a period between the two can be written to the ledger;
// otherwise the warning to show. Runs call it before they write anything, so a date that could
// never be billed is refused at once instead of failing every later stop or renewal of the row.
QString BillableDateProblem(const QDate& date, const QDate& reference);

// True for a value whose text, trimmed, is empty (null, blank text, an invalid date).
bool isBlankValue(const Value& v);

// The columns that take part in the rent, as a plain record: what ComputeRent reads and writes on
// a query's current row, held in memory (bulk runs and benchmarks use it directly).
struct RentRow {
    Value startDate;     // 起租日期
    Value rule;          // 租金计算
    Value days;          // 本期天数 (written)
    Value price;         // 本期租价 (filled from 标准租价 when blank)
    Value standardPrice; // 标准租价
    Value adjustDays;    // 调整天数
    Value damage;        // 损赔金额
    Value rent;          // 本期租金 (written)
    Value total;         // 本期总额 (written)
};

// Computes the current period up to the accounting date (only its calendar date counts):
// 本期天数 the counted days alone, 本期租金 = 本期租价 x (days + 调整天数), 本期总额 = rent + damage.
// A blank 本期租价 takes 标准租价 and keeps it. Errors (a start date that is not a date, a price
// that is not money, an amount beyond the money range) are thrown as DbError; only an unreadable
// 调整天数 is ignored.
void ComputeRent(RentRow& row, const QDateTime& accountingDate);

// The same on the current record of an open, editable query with the equipment columns and the
// holder's 租金计算. Puts the record in edit state unless it is being edited or inserted already;
// does not post it.
void ComputeRent(Dataset& row, const QDateTime& accountingDate);

// Recomputes the current entry of a ledger query (a year's 租金表): its end date is its own
// 停租日期, else its 核算日期; an adjustment entry (调整标志 1 with all three dates) counts
// 停租日期 - 核算日期 without the end-day rule. An entry without a start or an end date counts
// no day, also under "含停租日". Shows "租金计算错误：" with the error text and
// returns false on any error (the columns written so far stay written); true otherwise.
bool RecomputeLedgerRow(Dataset& ledger);
// The same without the message box: throws DbError (routines over many entries use it).
void ComputeLedgerRow(Dataset& ledger);

} // namespace zeph
