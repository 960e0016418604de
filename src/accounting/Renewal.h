#pragma once
// Renewal, compute-all and block setting: the routines behind "续租", "计算" and the block-setting
// panel of the rent accounting window and behind `zephctl renew`. Each takes keys (a unit, a unit
// category, equipment codes), the date and the user, and reads the rows it changes itself, inside
// its transaction and after it took the write lock: rows a window read earlier only propose, so two
// programs never bill a month twice or compute from values another has changed. No widgets:
// results and warnings come back as values.
#include "data/Connection.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace zeph {

class Dataset;

// Called after each row with the rows done so far and the rows in the run; returning false stops
// the run there (the rows done stay done).
using RowProgress = std::function<bool(int done, int total)>;

// The equipment query of the rent windows, without condition and order clause.
QString rentEquipmentBaseSql();
// The order clause the rent windows list their rows in.
QString rentEquipmentOrder();

// Which equipment rows a run works on, named by keys.
struct EquipmentScope {
    enum class Kind { All, Unit, Category, Codes };
    Kind kind = Kind::All;
    QString unit;        // Unit: rows held by the unit of this short name
    qint64 category = 0; // Category: rows held by a unit whose category path contains "-id-"
    QStringList codes;   // Codes: these rows, in this order

    static EquipmentScope all() { return {}; }
    static EquipmentScope ofUnit(const QString& shortName) { return {Kind::Unit, shortName, 0, {}}; }
    static EquipmentScope ofCategory(qint64 id) { return {Kind::Category, {}, id, {}}; }
    static EquipmentScope ofCodes(const QStringList& codes) { return {Kind::Codes, {}, 0, codes}; }
};

// A renewal: the rows in scope at the accounting date, for a user. A unit, category or "all" scope
// takes the rows held by lessees in it; a list of codes takes exactly those rows, each of which
// must pass the checks.
struct RenewalRequest {
    EquipmentScope scope;
    QDate date;
    QString user;
    // The user's lessee scope (a unit category id): a row whose lessee lies outside it is refused.
    // Empty: no limit (runs of the program itself, such as the demo data).
    QString lesseeScope;
};

// Outcome of a check: ok, or the warning about the first row that may not be renewed.
struct RenewalCheck {
    bool ok = false;
    QString warning;
};

struct RunResult {
    int done = 0;           // rows finished
    bool complete = false;  // every row in scope done
    bool refused = false;   // the checks refused the run before anything was written
    bool cancelled = false; // the progress callback stopped the run between rows
    QString warning;        // the refusal, or the failing row's error, when not complete
    QString failedCode;
};

// The renewal checks on the rows as they are stored now, writing nothing (no year table either):
// the accounting date can be billed; then, row by row in scope order, the first failing test ends
// the check with its warning: the row exists, its holder is a lessee (within the user's scope),
// its start date is set and earlier than the accounting date, the period's days fit the ledger,
// and the accounting month holds no entry of the same unit and start date. A window runs it
// before asking; RenewUnits runs the same checks again under the write lock, and those decide.
RenewalCheck CheckRenewal(Connection& c, const RenewalRequest& request);

// Renews the rows in scope: one transaction, begun with the write lock; the rows are read and
// checked (as CheckRenewal) under it, and a refusal writes nothing. Then per row, in one
// savepoint: the period computed up to the accounting date, the renewal entry written into the
// year table (made when missing) and the next period started. A failing row is undone alone and
// ends the run with "生成账目出错：" and the engine's text; rows before it stay renewed. The month
// is recorded in 历史月份表 whenever an entry was written.
RunResult RenewUnits(Connection& c, const RenewalRequest& request, const RowProgress& progress = {});

// Starts the next period of the current row: 起租日期 becomes the accounting date, or the day after
// under "含停租日", and is cleared when the holder is no lessee; the period's days, adjustment days,
// rent, damage, note and total are cleared; 本期租价 carries over. Posts the row without computing.
// Throws DbError; the row is left in edit state then, for the caller to cancel.
void AdvanceRentPeriod(Dataset& equipment, const QDateTime& accountingDate);

// Records a ledger month in 历史月份表 unless it is listed already (select, then insert).
void AddHistoryMonth(Connection& c, const QString& month);

// Computes every row in scope up to the accounting date and saves it, from the values stored
// when the run holds the write lock. One transaction with a savepoint per row; a failing row is
// undone alone and ends the run with its error text.
RunResult ComputeAllRows(Connection& c, const EquipmentScope& scope, const QDate& accountingDate,
                         const RowProgress& progress = {});

// The columns block setting writes, in the order of the block-setting panel's rows.
const QStringList& blockSettingColumns(); // 起租日期, 本期租价, 损赔金额, 损赔说明

// Block setting: sets one column of the rows of the given codes to a text typed once (an empty
// text clears it), then computes each row up to the accounting date and saves it. Setting 起租日期
// on a row whose 本期租价 is blank copies 标准租价 into it; a start date too far from today to be
// billed is refused before anything is written. Rows are read under the write lock, one
// transaction with a savepoint per row: a failing row is undone alone and ends the run with the
// engine's text; rows before it stay set.
RunResult SetBlockColumn(Connection& c, const QStringList& codes, const QString& column, const QString& text,
                         const QDate& accountingDate, const RowProgress& progress = {});

// The question before a block setting; an empty text is named "空".
QString blockSettingQuestion(const QString& currentCode, const QString& column, const QString& text);

// The scope question and closing text of a renewal run.
QString renewalQuestion(const QString& currentCode, int selectedCount);
QString renewalDoneText(int count);

} // namespace zeph
