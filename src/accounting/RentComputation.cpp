#include "accounting/RentComputation.h"

#include "data/Dataset.h"
#include "data/DbError.h"
#include "gridtools/Messages.h"

#include <cmath>

namespace zeph {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;

const QString kStartDate = QStringLiteral("起租日期");
const QString kStopDate = QStringLiteral("停租日期");
const QString kAccountingDate = QStringLiteral("核算日期");
const QString kRule = QStringLiteral("租金计算");
const QString kAdjustFlag = QStringLiteral("调整标志");
const QString kDays = QStringLiteral("本期天数");
const QString kPrice = QStringLiteral("本期租价");
const QString kStandardPrice = QStringLiteral("标准租价");
const QString kAdjustDays = QStringLiteral("调整天数");
const QString kDamage = QStringLiteral("损赔金额");
const QString kRent = QStringLiteral("本期租金");
const QString kTotal = QStringLiteral("本期总额");

enum class Col { StartDate, Rule, Days, Price, StandardPrice, AdjustDays, Damage, Rent, Total, Count };

const QString& columnName(Col c) {
    static const QString* names[] = {&kStartDate,  &kRule,   &kDays, &kPrice, &kStandardPrice,
                                     &kAdjustDays, &kDamage, &kRent, &kTotal};
    return *names[int(c)];
}

// A date cell as a date-time: a date value, or a date text; invalid otherwise. Kept in UTC, which
// never consults the time zone: the stamps are plain calendar dates and times of day.
QDateTime readDate(const Value& v) {
    if (v.kind() != Value::Kind::Date && v.kind() != Value::Kind::Text) return {};
    const QDate d = v.toDate();
    return d.isValid() ? QDateTime(d, v.toTime(), Qt::UTC) : QDateTime();
}

bool isNumber(const Value& v) {
    return v.kind() == Value::Kind::Int || v.kind() == Value::Kind::Float || v.kind() == Value::Kind::Money;
}

[[noreturn]] void badDate(const Value& start, const Value& end) {
    const Value& bad = readDate(start).isValid() ? end : start;
    throw DbError(DbError::Code::BadValue, QStringLiteral("\"%1\"不是正确的日期").arg(bad.toString()));
}

// Raw values that are no dates but numbers (day counts as the original engine kept dates):
// their difference, rounded to the nearest day, halves to even (the default rounding mode).
std::int64_t rawDayDiff(const Value& start, const Value& end) {
    const double diff = end.toDouble() - start.toDouble();
    if (!std::isfinite(diff) || std::fabs(diff) > 1e12) badDate(start, end);
    return std::int64_t(std::nearbyint(diff));
}

// Ledger dates are subtracted as stored: a time of day counts, and the difference is rounded to
// the nearest whole day, halves to even.
std::int64_t storedDayDiff(const Value& from, const Value& to) {
    const QDateTime a = readDate(from);
    const QDateTime b = readDate(to);
    if (!a.isValid() || !b.isValid()) {
        if (isNumber(from) && isNumber(to)) return rawDayDiff(from, to);
        badDate(from, to);
    }
    const std::int64_t ms = a.date().daysTo(b.date()) * kMsPerDay + a.time().msecsTo(b.time());
    std::int64_t q = ms / kMsPerDay;
    std::int64_t r = ms % kMsPerDay;
    if (r < 0) {
        r += kMsPerDay;
        --q;
    }
    if (2 * r > kMsPerDay || (2 * r == kMsPerDay && (q & 1))) ++q;
    return q;
}

Money moneyOrZero(const Value& v) {
    return isBlankValue(v) ? Money() : v.toMoney();
}

[[noreturn]] void outOfRange() {
    throw DbError(DbError::Code::BadValue, QStringLiteral("租金金额超出允许的范围"));
}

// The in-memory record.
struct RowAccess {
    RentRow& r;
    Value& slot(Col c) {
        switch (c) {
        case Col::StartDate:
            return r.startDate;
        case Col::Rule:
            return r.rule;
        case Col::Days:
            return r.days;
        case Col::Price:
            return r.price;
        case Col::StandardPrice:
            return r.standardPrice;
        case Col::AdjustDays:
            return r.adjustDays;
        case Col::Damage:
            return r.damage;
        case Col::Rent:
            return r.rent;
        case Col::Total:
            return r.total;
        case Col::Count:
            break;
        }
        return r.total;
    }
    const Value& get(Col c) { return slot(c); }
    void set(Col c, const Value& v) { slot(c) = v; }
};

// The current record of a query; columns are looked up once per record.
struct DatasetAccess {
    Dataset& ds;
    int index[int(Col::Count)];
    explicit DatasetAccess(Dataset& d) : ds(d) {
        for (int c = 0; c < int(Col::Count); ++c)
            index[c] = -1;
    }
    int col(Col c) {
        int& i = index[int(c)];
        if (i < 0) {
            i = ds.fieldIndex(columnName(c));
            if (i < 0) ds.value(columnName(c)); // raises the engine's error for an unknown column
            if (i < 0)
                throw DbError(DbError::Code::NotFound, QStringLiteral("没有列\"%1\"").arg(columnName(c)));
        }
        return i;
    }
    Value get(Col c) { return ds.value(col(c)); }
    void set(Col c, const Value& v) { ds.setValue(col(c), v); }
};

void startEditing(Dataset& ds) {
    if (ds.state() != Dataset::State::Edit && ds.state() != Dataset::State::Insert) ds.edit();
}

// The day count of an equipment row's current period up to the accounting date.
template <class Rec> std::int64_t countPeriodDays(Rec& rec, const QDateTime& accountingDate) {
    const Value start = rec.get(Col::StartDate);
    if (isBlankValue(start)) return 0;
    std::int64_t d = DateDiffDays(start, Value(accountingDate));
    // The end-day rule never raises a negative count.
    if (d >= 0 && rec.get(Col::Rule).toString() == endDayRule()) ++d;
    return d;
}

// From the counted days on: the steps both computations share, in their fixed order, so that a
// failure leaves the columns written before it as they are.
template <class Rec> void applyRent(Rec& rec, std::int64_t d) {
    rec.set(Col::Days, Value(d));

    if (isBlankValue(rec.get(Col::Price))) rec.set(Col::Price, rec.get(Col::StandardPrice));

    // Adjustment days are typed by hand; one that cannot be read is left out.
    try {
        const Value adjust = rec.get(Col::AdjustDays);
        if (!isBlankValue(adjust)) {
            std::int64_t sum = 0;
            if (!__builtin_add_overflow(d, adjust.toInt(), &sum)) d = sum;
        }
    } catch (const std::exception&) {
    }

    const Money price = moneyOrZero(rec.get(Col::Price));
    std::int64_t rentUnits = 0;
    if (__builtin_mul_overflow(price.units(), d, &rentUnits)) outOfRange();
    rec.set(Col::Rent, Value(Money::fromUnits(rentUnits)));

    const Money stored = moneyOrZero(rec.get(Col::Rent));
    std::int64_t totalUnits = 0;
    if (__builtin_add_overflow(stored.units(), moneyOrZero(rec.get(Col::Damage)).units(), &totalUnits))
        outOfRange();
    rec.set(Col::Total, Value(Money::fromUnits(totalUnits)));
}

} // namespace

QString endDayRule() {
    return QStringLiteral("含停租日");
}

bool isBlankValue(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Null:
        return true;
    case Value::Kind::Text:
        return v.isBlankText();
    case Value::Kind::Date:
        return !v.toDate().isValid();
    default:
        return false;
    }
}

std::int64_t DateDiffDays(const QDateTime& start, const QDateTime& end) {
    if (!start.isValid() || !end.isValid()) badDate(Value(start), Value(end));
    return start.date().daysTo(end.date());
}

std::int64_t DateDiffDays(const Value& start, const Value& end) {
    const QDateTime a = readDate(start);
    const QDateTime b = readDate(end);
    if (a.isValid() && b.isValid()) return a.date().daysTo(b.date());
    if (isNumber(start) && isNumber(end)) return rawDayDiff(start, end);
    badDate(start, end);
}

void ComputeRent(RentRow& row, const QDateTime& accountingDate) {
    RowAccess rec{row};
    applyRent(rec, countPeriodDays(rec, accountingDate));
}

void ComputeRent(Dataset& row, const QDateTime& accountingDate) {
    startEditing(row);
    DatasetAccess rec(row);
    applyRent(rec, countPeriodDays(rec, accountingDate));
}

void ComputeLedgerRow(Dataset& ledger) {
    startEditing(ledger);
    const Value start = ledger.value(kStartDate);
    const Value stop = ledger.value(kStopDate);
    const Value accounting = ledger.value(kAccountingDate);
    // A table of an older version may lack the flag: its entries are ordinary ones.
    const int flagCol = ledger.fieldIndex(kAdjustFlag);
    const bool adjustment = flagCol >= 0 && ledger.value(flagCol).toString() == QLatin1String("1");
    std::int64_t d = 0;
    if (!isBlankValue(start) && !isBlankValue(accounting) && !isBlankValue(stop) && adjustment) {
        // An adjustment entry moves the billed end: no end-day rule.
        d = storedDayDiff(accounting, stop);
    } else {
        // The end is the stop date, else the accounting date; without a start and an end there is
        // no period, and no end day to charge either (as for an equipment row).
        const Value& end = !isBlankValue(stop) ? stop : accounting;
        if (!isBlankValue(start) && !isBlankValue(end)) {
            d = storedDayDiff(start, end);
            if (d >= 0 && ledger.value(kRule).toString() == endDayRule()) ++d;
        }
    }
    DatasetAccess rec(ledger);
    applyRent(rec, d);
}

bool RecomputeLedgerRow(Dataset& ledger) {
    try {
        ComputeLedgerRow(ledger);
        return true;
    } catch (const std::exception& e) {
        ShowWarning(QStringLiteral("租金计算错误：") + QString::fromUtf8(e.what()));
        return false;
    }
}

QString BillableDateProblem(const QDate& date, const QDate& reference) {
    if (!date.isValid()) return QStringLiteral("日期不正确！");
    const std::int64_t away = reference.daysTo(date);
    if (away > kMaxLedgerDays || away < -kMaxLedgerDays)
        return QStringLiteral("日期%1超出可以计租的范围（与今天相差不能超过%2天）！")
            .arg(date.toString(QStringLiteral("yyyy-MM-dd")))
            .arg(kMaxLedgerDays);
    return {};
}

} // namespace zeph
