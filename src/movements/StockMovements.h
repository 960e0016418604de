#pragma once
// Stock movements apart from any window: purchase into stock, the six movement kinds with their
// checks, the stop with billing, and the equipment split. The purchase and movement windows and
// `zephctl move` gather their input, call these routines and show what they return.
//
// A run is one transaction with a savepoint per row: a row's log line, ledger entry and saved row
// stand or fall together; a failing row is undone alone and ends the run, rows before it stay done.
#include "core/Rights.h"
#include "data/Value.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace zeph {

class AppContext;
class Connection;
class Dataset;

// ---- unit types, scopes and the row check --------------------------------------------------

inline const QString kLessee = QStringLiteral("租赁单位");
inline const QString kWarehouse = QStringLiteral("内部仓库");
inline const QString kRepairShop = QStringLiteral("维修单位");
inline const QString kCustomerStore = QStringLiteral("客户仓库");
inline const QString kScrapAccount = QStringLiteral("报废账户");
inline const QString kDeletedUnit = QStringLiteral("已经删除");

// The user's four data scopes (category ids as text; an empty id permits nothing).
struct ScopeCodes {
    QString warehouse, lessee, repair, scrap;
    static ScopeCodes of(const AppContext& ctx);
};

// The equipment row check: "设备所在单位不正确；", "设备在租赁单位，但没有起租日期；",
// "设备不在租赁单位，但有起租日期；" in this order; empty for a consistent row.
QString getErrorSBmessage(const QString& holder, const QString& unitType, const QString& startDate);
// The same on the current row of a list with 所在单位, 单位类型 and 起租日期.
QString getErrorSBmessage(const Dataset& row);

// ---- movement kinds --------------------------------------------------------------------------

enum class MovementKind {
    RentOut = 0,
    StopRent = 1,
    StopForRepair = 2,
    ReturnFromRepair = 3,
    Scrap = 4,
    Transfer = 5
};

struct MovementKindInfo {
    QString caption;   // window title and the log's event type
    int rightPosition; // in CurrentRights
    int dateMode;      // 0 none, 1 start date, 2 stop date
    bool staffRequired;
    QString leftTitle, rightTitle;
    QString sourceCondition, targetCondition; // appended to the lists' statements
    QStringList sourceTypes, targetTypes;     // unit types of each side; empty: every type but 已经删除
    QStringList routes;                       // the route labels of the kind
};
bool IsMovementKind(int kind);
// The kind's data; kind must be 0 to 5.
const MovementKindInfo& MovementKindOf(int kind);
bool SourceTypeAllowed(int kind, const QString& unitType);
bool TargetTypeAllowed(int kind, const QString& unitType);
// Whether a target with this 分类串 lies within one of the kind's scopes.
bool TargetPermitted(int kind, const QString& classPath, const ScopeCodes& scopes);
// Status bar panel 2 after "可操作权限范围：".
QString ScopeNamesText(int kind, const AppContext& ctx);

// The lists' base statements.
QString UnitListSql();        // units with their category's 分类串 and 类名称
QString SourceEquipmentSql(); // equipment with the holder's 单位类型, 租金计算 and 分类串
QString TargetEquipmentSql(); // equipment with the holder's 单位类型 and 分类串
// One equipment row by its code (parameter :code) with the same columns as SourceEquipmentSql.
// Written with left joins: the engine finds the row by its key instead of joining every row.
QString EquipmentRowSql();

// ---- moving ----------------------------------------------------------------------------------

// An equipment row as the caller's list showed it.
struct MoveRow {
    QString code;
    QString holder;     // 所在单位
    QString sourceType; // the holder's 单位类型
    QString startDate;  // 起租日期 as "yyyy-mm-dd", empty when none
};

struct MoveRequest {
    int kind = 0;
    QString caption; // the log's event type; the kind's caption when empty
    QString target, targetType;
    QString staff;     // the staff edit's text (kinds 2, 3 and 4)
    QDate date;        // the picker's date
    QString dateLabel; // "起租日期" / "停租日期" when the date field is shown and ticked, else empty
    QString user;      // written into the log and the ledger entries
    QDateTime stamp;   // the log lines' time; now when invalid
    std::vector<MoveRow> rows; // the selected rows in selection order
    QString eventType() const;
};

// The unit leaves its lessee and the period just ended is billed.
bool IsStopWithBilling(int kind, const QString& sourceType, const QString& targetType);
// The date label the window's check box gives: kind with a start date: ticked when the target is
// a lessee; with a stop date: ticked when any row is held by a lessee.
QString DateLabelFor(int kind, const QString& targetType, const std::vector<MoveRow>& rows);

// The chosen date, when the run sets a start date or bills up to a stop date, must lie close
// enough to today for a period to be billed (BillableDateProblem); else the warning, which names
// the date label. Checked with the click checks and again by ExecuteMove before it writes.
QString MoveDateProblem(const MoveRequest& req);
// One row's check; empty when the row may move, else the warning to show.
QString CheckMoveRow(const MoveRequest& req, const MoveRow& row);
// The click checks in their order (target, equipment row, staff, date, every row); the first warning,
// or empty when the run may be asked for. Nothing is changed.
QString CheckMove(const MoveRequest& req);
// The confirmation question; currentCode is the code of the list's current row.
QString MoveQuestion(const MoveRequest& req, const QString& currentCode);

struct MoveResult {
    int moved = 0;
    int entries = 0;   // ledger entries written
    QStringList lines; // one per moved row: "code: 从<old>-><target>"
    QString error;     // why the run ended early (names the row and the engine's text); empty on success
    QString message;   // the closing text: caption + "完毕！" or "完毕,同时生成账目N条！"
    bool ok() const { return error.isEmpty(); }
};

// Moves the rows. The target is read again inside the transaction and each row's holder too: a
// target that vanished or changed its type refuses the run, a row moved meanwhile (another
// workstation) ends it at that row. When entries were written, the month is recorded in 历史月份表.
MoveResult ExecuteMove(Connection& c, const MoveRequest& req);

// ---- purchase --------------------------------------------------------------------------------

inline const QString kPurchaseCaption = QStringLiteral("购置入库");
// Unit types a purchase may go to.
bool PurchaseTargetType(const QString& unitType);
// Within the warehouse or the lessee scope.
bool PurchaseTargetPermitted(const QString& classPath, const ScopeCodes& scopes);

struct PurchaseRequest {
    QString target, targetType;
    bool setStartDate = false; // the check box (ticked for a lessee)
    QDate date;
    QString user;
    QDateTime stamp;
    QStringList codes; // in selection order
};
QString PurchaseQuestion(const PurchaseRequest& req, const QString& currentCode);
// A start date that no period could be billed from; empty when the run sets none or it is sound.
// Checked before the question and again by ExecutePurchase before it writes.
QString PurchaseDateProblem(const PurchaseRequest& req);
// Gives each not-in-stock row its holder; a row that has meanwhile got a holder ends the run.
MoveResult ExecutePurchase(Connection& c, const PurchaseRequest& req);

// ---- split -----------------------------------------------------------------------------------

// Half of an amount in general decimal notation, exact (0.05 -> "0.025", 25 -> "12.5", null -> "0").
QString HalfText(const Value& amount);

struct SplitLine {
    QString code, name, spec, standardPrice, unit, price, purchasePrice, value, remark;
};
// The two proposed lines for the current row of a list with the equipment columns.
std::pair<SplitLine, SplitLine> ProposeSplit(const Dataset& row);

// The split row as the window showed it when it proposed the two lines: the columns the lines
// derive from, and its holder and start date, which the new row takes.
struct SplitSource {
    QString code, name, spec, standardPrice, unit, price, purchasePrice, value, remark, holder, startDate;
    // Of the current row of a list (or query) with the equipment columns.
    static SplitSource of(const Dataset& row);
    bool operator==(const SplitSource&) const = default;
};

struct SplitResult {
    bool done = false; // the new row exists and the split row is shortened
    QString warning;   // "分拆后的编码(...)重复！" or "分拆出错：" + text
};
// Adds the line-2 row and rewrites the split row (found by the line-1 code) in one transaction.
// The split row is read under the write lock first: when it no longer holds what `shown` says
// (another workstation changed, moved or billed it since the window proposed the lines), the
// split is refused with a warning that names the change, and nothing is written.
// An empty line-2 code does nothing (done false, no warning).
SplitResult SplitEquipment(Connection& c, const SplitSource& shown, const SplitLine& line1,
                           const SplitLine& line2);

} // namespace zeph
