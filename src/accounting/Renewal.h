#pragma once
// Renewal and compute-all over the rows of an equipment query (equipment columns plus the
// holder's 单位类型 and 租金计算): the routines behind "续租" and "计算" of the rent accounting
// window and behind `zephctl renew`. No widgets: results and warnings come back as values.
#include "data/Dataset.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace zeph {

// Called after each row with the rows done so far and the rows in the run.
using RowProgress = std::function<void(int done, int total)>;

// The equipment query of the rent windows, without condition and order clause.
QString rentEquipmentBaseSql();
// The order clause the rent windows list their rows in.
QString rentEquipmentOrder();

// Outcome of a check: ok, or the warning about the first row that may not be renewed.
struct RenewalCheck {
    bool ok = false;
    QString warning;
};

// Tests the rows in scope in order (holder is a lessee; start date set; start date earlier than
// the accounting date; no entry of the same unit and start date in the accounting month) and
// stops at the first that fails, with its warning. Creates the year table of the accounting date
// when it is missing (it stays, empty, when the check fails). An engine error fails the check
// with the engine's text. Leaves the query's current row where it was.
RenewalCheck CheckRenewal(Dataset& equipment, const std::vector<Dataset::Bookmark>& scope,
                          const QDateTime& accountingDate);

// Starts the next period of the current row: 起租日期 becomes the accounting date, or the day after
// under "含停租日", and is cleared when the holder is no lessee; the period's days, adjustment days,
// rent, damage, note and total are cleared; 本期租价 carries over. Posts the row without computing.
// Throws DbError; the row is left in edit state then, for the caller to cancel.
void AdvanceRentPeriod(Dataset& equipment, const QDateTime& accountingDate);

// Records a ledger month in 历史月份表 unless it is listed already (select, then insert).
void AddHistoryMonth(Connection& c, const QString& month);

struct RunResult {
    int done = 0; // rows finished
    bool complete = false;
    QString warning; // the failing row's warning when not complete
    QString failedCode;
};

// Renews the rows in scope at the accounting date after CheckRenewal has passed: per row, in one
// savepoint, computes the period up to the accounting date, writes the renewal entry into the year
// table and advances the period. The whole run is one transaction. A failing row is undone alone,
// the run ends there with "生成账目出错：" and the engine's text; rows before it stay renewed. The
// month is recorded in 历史月份表 whenever an entry was written. Re-reads nothing: the query holds
// the saved rows afterwards.
RunResult RenewRows(Dataset& equipment, const std::vector<Dataset::Bookmark>& scope,
                    const QDateTime& accountingDate, const QString& user, const RowProgress& progress = {});

// Computes every row of the query up to the accounting date and saves it, one transaction with a
// savepoint per row; a failing row is undone alone and ends the run with its error text. Returns
// to the row that was current.
RunResult ComputeAllRows(Dataset& equipment, const QDateTime& accountingDate,
                         const RowProgress& progress = {});

// The columns block setting writes, in the order of the block-setting panel's rows.
const QStringList& blockSettingColumns(); // 起租日期, 本期租价, 损赔金额, 损赔说明

// Block setting: sets one column of the given rows to a text typed once (an empty text clears it),
// then computes each row up to the accounting date and saves it. Setting 起租日期 on a row whose
// 本期租价 is blank copies 标准租价 into it. One transaction with a savepoint per row: a failing
// row is undone alone and ends the run with the engine's text; rows before it stay set. The
// query's save-time handlers are not called: errors come back in the result.
RunResult SetBlockColumn(Dataset& equipment, const std::vector<Dataset::Bookmark>& rows,
                         const QString& column, const QString& text, const QDateTime& accountingDate,
                         const RowProgress& progress = {});

// The question before a block setting; an empty text is named "空".
QString blockSettingQuestion(const QString& currentCode, const QString& column, const QString& text);

// The scope question and closing text of a renewal run.
QString renewalQuestion(const QString& currentCode, int selectedCount);
QString renewalDoneText(int count);

} // namespace zeph
