/*
 * Moves equipment between units, takes purchased equipment in, and splits one equipment row into
 * two. The movement kinds sit in one table, and the checks, the date labels and the execution read
 * their rules from it. ExecuteMove and ExecutePurchase hand their per-row work to runRows, which
 * re-reads the target, gives a row its own savepoint and commits at the end. Rows are read again
 * inside the transaction and compared with what the caller saw, because other workstations write
 * to the same tables. The checks return a text for the user, and an empty text means there is no
 * objection.
 */
#include "movements/StockMovements.h"

#include "accounting/LedgerEntries.h"
#include "accounting/RentComputation.h"
#include "core/AppContext.h"
#include "core/OperationLog.h"
#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/DbError.h"
#include "data/Money.h"
#include "gridtools/CommonProcs.h"

namespace zeph {

namespace {

const QChar kQuote = u'"';

QString quoted(const QString& s) {
    return kQuote + s + kQuote;
}

// ISO order with fixed widths: recordMonth relies on it when it cuts the month from the first
// seven characters.
QString dateText(const QDate& d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// The target read inside the run's transaction: it may have been deleted or retyped since the
// caller's list was read.
void requireTarget(Connection& c, const QString& target, const QString& expectedType) {
    const Value type = c.scalar(QStringLiteral("select 单位类型 from 单位资料表 where 单位简称=:t"),
                                {{QStringLiteral("t"), target}});
    // A null type can mean a missing unit or a unit without a type. The count is asked only in
    // that case, to tell the two apart; a unit that exists goes on to the type comparison.
    if (type.isNull() && c.scalar(QStringLiteral("select count(*) from 单位资料表 where 单位简称=:t"),
                                  {{QStringLiteral("t"), target}})
                                 .toInt() == 0)
        throw DbError(DbError::Code::NotFound,
                      QStringLiteral("目标单位%1已不存在（可能已被其他工作站删除），请刷新后重新选择！")
                          .arg(quoted(target)));
    // Both sides are trimmed, so padding alone does not count as a changed type.
    if (type.toString().trimmed() != expectedType.trimmed())
        throw DbError(DbError::Code::Generic,
                      QStringLiteral("目标单位%1的单位类型已改为%2，请刷新后重新选择！")
                          .arg(quoted(target), quoted(type.toString().trimmed())));
}

// The two overloads let runRows name the failing row for either row type: a MoveRow from
// ExecuteMove or a bare code from ExecutePurchase.
QString codeOf(const MoveRow& row) {
    return row.code;
}
QString codeOf(const QString& code) {
    return code;
}

// Runs the rows of a run, each in its own savepoint, then `after` (when given) in one more, and
// commits. A failing row ends the run; a failing commit takes back everything.
template <class Row, class Work>
MoveResult runRows(Connection& c, const QString& caption, const QString& target, const QString& targetType,
                   const std::vector<Row>& rows, const Work& work,
                   const std::function<QString(Connection&, const MoveResult&)>& after) {
    MoveResult r;
    try {
        Connection::BulkRun run(c);
        // Runs outside any step on purpose: its exception reaches the outer catch with nothing
        // moved, so the user reads that the run could not start.
        requireTarget(c, target, targetType);
        for (const Row& row : rows) {
            // Held per row and added to the result only after the step succeeded, so a failed row
            // leaves no count or line behind.
            QString line;
            int entries = 0;
            const QString err = run.step([&] { line = work(row, entries); });
            if (!err.isEmpty()) {
                r.error = QStringLiteral("%1%2出错，该设备未作改动，操作在此中止：%3")
                              .arg(quoted(codeOf(row)), caption, err);
                // Leaves the loop but not the run: earlier rows are still committed. With three
                // rows and a failure in the second, moved is 1, the error names the second, and
                // the third is not tried.
                break;
            }
            ++r.moved;
            r.entries += entries;
            r.lines << line;
        }
        QString afterError;
        // Runs even after a failed row, because the rows before it are kept and may have produced
        // ledger entries. Both ways to fail, a returned text and an exception caught by the step,
        // end up in afterError.
        if (after) {
            const QString err = run.step([&] { afterError = after(c, r); });
            if (!err.isEmpty()) afterError = err;
        }
        run.commit();
        // Added after the commit, so a problem in the last step is reported without taking back
        // the rows that were moved.
        if (!afterError.isEmpty())
            r.error += (r.error.isEmpty() ? QString() : QStringLiteral("\n")) + afterError;
    } catch (const std::exception& e) {
        // Taken before r is reset: it decides between "not saved, nothing took effect" and "could
        // not be started". The reset matters because the counts and lines describe rows that are
        // no longer in effect. If five rows moved and the commit throws, the caller gets moved 0
        // and the first wording.
        const bool begun = r.moved > 0 || !r.error.isEmpty();
        r = MoveResult{};
        r.error = (begun ? QStringLiteral("%1未能保存，全部未生效：%2") : QStringLiteral("%1未能进行：%2"))
                      .arg(caption, QString::fromUtf8(e.what()));
        return r;
    }
    if (r.entries == 0)
        r.message = caption + QStringLiteral("完毕！");
    else
        r.message = caption + QStringLiteral("完毕,同时生成账目%1条！").arg(r.entries);
    return r;
}

} // namespace

// ---- scopes and the row check ----------------------------------------------------------------

ScopeCodes ScopeCodes::of(const AppContext& ctx) {
    // Filled by position, so the order must stay that of the ScopeCodes fields.
    return {ctx.ScopeWarehouseCode, ctx.ScopeLesseeCode, ctx.ScopeRepairCode, ctx.ScopeScrapCode};
}

// Collects the contradictions of one row instead of stopping at the first. A row with no holder
// and no type but a start date gets two messages: the holder is wrong, and there is a start date
// outside a lessee.
QString getErrorSBmessage(const QString& holder, const QString& unitType, const QString& startDate) {
    const QString h = holder.trimmed(), t = unitType.trimmed(), s = startDate.trimmed();
    QString out;
    if (h.isEmpty() || t.isEmpty()) out += QStringLiteral("设备所在单位不正确；");
    if (t == kLessee && s.isEmpty()) out += QStringLiteral("设备在租赁单位，但没有起租日期；");
    if (t != kLessee && !s.isEmpty()) out += QStringLiteral("设备不在租赁单位，但有起租日期；");
    return out;
}

QString getErrorSBmessage(const Dataset& row) {
    // With no current row there is nothing to judge; without this test the blank fields would be
    // reported as a wrong holder.
    if (!row.isOpen() || row.isEmpty()) return {};
    return getErrorSBmessage(row.asString(QStringLiteral("所在单位")),
                             row.asString(QStringLiteral("单位类型")),
                             row.asString(QStringLiteral("起租日期")));
}

// ---- kinds -----------------------------------------------------------------------------------

bool IsMovementKind(int kind) {
    // The range is that of the table in MovementKindOf, which has no other guard on its index. A
    // new kind needs both changed.
    return kind >= 0 && kind <= 5;
}

// Returns the rules of a kind by its position in the table, so the rows must stay in the order of
// the MovementKind values. The table is static, which keeps the returned reference valid after the
// call. The types of each side are written twice, as an SQL filter and as a type list; change them
// together.
const MovementKindInfo& MovementKindOf(int kind) {
    static const MovementKindInfo kinds[6] = {
        {QStringLiteral("租赁出库"),
         2,
         1,
         false,
         QStringLiteral("内部仓库和客户仓库"),
         QStringLiteral("租赁单位和客户仓库"),
         QStringLiteral(" Where ((单位资料表.单位类型='内部仓库') or (单位资料表.单位类型='客户仓库'))"),
         QStringLiteral(" Where ((单位资料表.单位类型='租赁单位') or (单位资料表.单位类型='客户仓库'))"),
         {kWarehouse, kCustomerStore},
         {kLessee, kCustomerStore},
         {QStringLiteral("内部仓库->租赁单位"), QStringLiteral("内部仓库->客户仓库"),
          QStringLiteral("客户仓库->租赁单位")}},
        {QStringLiteral("正常停租"),
         3,
         2,
         false,
         QStringLiteral("租赁单位和客户仓库"),
         QStringLiteral("内部仓库和客户仓库"),
         QStringLiteral(" Where ((单位资料表.单位类型='租赁单位') or (单位资料表.单位类型='客户仓库'))"),
         QStringLiteral(" Where ((单位资料表.单位类型='内部仓库') or (单位资料表.单位类型='客户仓库'))"),
         {kLessee, kCustomerStore},
         {kWarehouse, kCustomerStore},
         {QStringLiteral("租赁单位->客户仓库"), QStringLiteral("租赁单位->内部仓库"),
          QStringLiteral("客户仓库->内部仓库")}},
        {QStringLiteral("停租返修"),
         4,
         2,
         true,
         QStringLiteral("租赁单位和客户仓库"),
         QStringLiteral("维修单位"),
         QStringLiteral(" Where ((单位资料表.单位类型='租赁单位') or (单位资料表.单位类型='客户仓库'))"),
         QStringLiteral(" Where (单位资料表.单位类型='维修单位')"),
         {kLessee, kCustomerStore},
         {kRepairShop},
         {QStringLiteral("租赁单位->维修单位"), QStringLiteral("客户仓库->维修单位")}},
        {QStringLiteral("返修入库"),
         5,
         0,
         true,
         QStringLiteral("维修单位"),
         QStringLiteral("内部仓库"),
         QStringLiteral(" Where (单位资料表.单位类型='维修单位')"),
         QStringLiteral(" Where (单位资料表.单位类型='内部仓库')"),
         {kRepairShop},
         {kWarehouse},
         {QStringLiteral("维修单位->内部仓库")}},
        {QStringLiteral("设备报废"),
         6,
         0,
         true,
         QStringLiteral("内部仓库"),
         QStringLiteral("报废账目"),
         QStringLiteral(" Where (单位资料表.单位类型='内部仓库')"),
         QStringLiteral(" Where (单位资料表.单位类型='报废账户')"),
         {kWarehouse},
         {kScrapAccount},
         {QStringLiteral("内部仓库->报废账目")}},
        {QStringLiteral("设备转库"),
         7,
         0,
         false,
         QStringLiteral("各种单位"),
         QStringLiteral("各种单位"),
         QStringLiteral(" Where (单位资料表.单位类型<>'已经删除')"),
         QStringLiteral(" Where (单位资料表.单位类型<>'已经删除')"),
         {},
         {},
         {QStringLiteral("任意单位->任意单位")}},
    };
    // Must come before the indexing. The callers below that look up a kind therefore throw on an
    // unknown one instead of returning a default.
    if (!IsMovementKind(kind))
        throw DbError(DbError::Code::BadValue, QStringLiteral("业务种类不正确：%1").arg(kind));
    return kinds[kind];
}

namespace {
bool typeOnSide(const QStringList& types, const QString& unitType) {
    // Compared as the engine compares texts: ASCII case does not matter (no ASCII here anyway).
    const QString t = unitType.trimmed();
    // An empty list stands for "any type", as in the transfer row of the table, but a blank type
    // and the deleted mark are still refused.
    if (types.isEmpty()) return !t.isEmpty() && t != kDeletedUnit;
    return types.contains(t);
}
} // namespace

bool SourceTypeAllowed(int kind, const QString& unitType) {
    return typeOnSide(MovementKindOf(kind).sourceTypes, unitType);
}

bool TargetTypeAllowed(int kind, const QString& unitType) {
    return typeOnSide(MovementKindOf(kind).targetTypes, unitType);
}

// Decides whether the user's scopes cover the target's class path. A blank path is refused first:
// UnitListSql uses a LEFT JOIN, so a unit without a category has no 分类串. An unknown kind matches
// no case and is refused too, without an exception.
bool TargetPermitted(int kind, const QString& classPath, const ScopeCodes& s) {
    if (classPath.trimmed().isEmpty()) return false;
    switch (MovementKind(kind)) {
    case MovementKind::RentOut:
        return InScope(classPath, s.lessee);
    case MovementKind::StopRent:
        return InScope(classPath, s.warehouse) || InScope(classPath, s.lessee);
    case MovementKind::StopForRepair:
        return InScope(classPath, s.repair);
    case MovementKind::ReturnFromRepair:
        return InScope(classPath, s.warehouse);
    case MovementKind::Scrap:
        return InScope(classPath, s.scrap);
    case MovementKind::Transfer:
        return InScope(classPath, s.warehouse) || InScope(classPath, s.lessee) ||
               InScope(classPath, s.repair) || InScope(classPath, s.scrap);
    }
    return false;
}

// Names the scopes that TargetPermitted accepts for the same kind, so the two switches must change
// together.
QString ScopeNamesText(int kind, const AppContext& ctx) {
    switch (MovementKind(kind)) {
    case MovementKind::RentOut:
        return ctx.ScopeLesseeName;
    case MovementKind::StopRent:
        return ctx.ScopeWarehouseName +
               (ctx.ScopeLesseeName != ctx.ScopeWarehouseName ? u';' + ctx.ScopeLesseeName : QString());
    case MovementKind::StopForRepair:
        return ctx.ScopeRepairName;
    case MovementKind::ReturnFromRepair:
        return ctx.ScopeWarehouseName;
    case MovementKind::Scrap:
        return ctx.ScopeScrapName;
    case MovementKind::Transfer: {
        QStringList shown{ctx.ScopeWarehouseName};
        QString out = ctx.ScopeWarehouseName;
        // Skips empty names and names already listed, since several scopes may share one name.
        // With warehouse A, lessee A, no repair name and scrap B the text is "A;B".
        for (const QString& n : {ctx.ScopeLesseeName, ctx.ScopeRepairName, ctx.ScopeScrapName}) {
            if (n.isEmpty() || shown.contains(n)) continue;
            shown << n;
            out += u';' + n;
        }
        return out;
    }
    }
    return {};
}

// The LEFT JOIN keeps units whose category is missing. The text ends without a space, so an added
// clause must bring its own, as the filters in the kinds table do.
QString UnitListSql() {
    return QStringLiteral(
        "SELECT 单位资料表.*, 单位分类表.分类串, 单位分类表.类名称 FROM 单位资料表 LEFT JOIN 单位分类表 "
        "ON 单位资料表.分类编号 = 单位分类表.类别号");
}

// The equipment lists join from 设备资料表 outwards with LEFT JOINs: the same rows and columns
// as "单位分类表 RIGHT JOIN (单位资料表 RIGHT JOIN 设备资料表 ...)", but SQLite plans the nested
// RIGHT JOIN as a scan of the whole list per unit category (0.9 s against 0.3 s on 100,000 rows).
static QString EquipmentJoinSql(const char* unitColumns) {
    // The closing space is needed: EquipmentRowSql appends its Where clause directly. The LEFT
    // JOINs also keep equipment that has no holder yet, with null unit columns.
    return QStringLiteral("SELECT 设备资料表.*,%1,单位分类表.分类串 FROM (设备资料表 LEFT JOIN 单位资料表 ON "
                          "单位资料表.单位简称 = 设备资料表.所在单位) LEFT JOIN 单位分类表 ON "
                          "单位分类表.类别号 = 单位资料表.分类编号 ")
        .arg(QString::fromUtf8(unitColumns));
}

// Also carries 租金计算, which the target list leaves out. ExecuteMove reads its rows through this
// query and passes them to ComputeRent.
QString SourceEquipmentSql() {
    return EquipmentJoinSql("单位资料表.单位类型,单位资料表.租金计算");
}

// The caller must bind :code before opening. The column is written with its table name because the
// statement joins three tables.
QString EquipmentRowSql() {
    return SourceEquipmentSql() + QStringLiteral("Where (设备资料表.设备编码=:code)");
}

QString TargetEquipmentSql() {
    return EquipmentJoinSql("单位资料表.单位类型");
}

// ---- checks and the question -----------------------------------------------------------------

QString MoveRequest::eventType() const {
    // A caption set on the request wins over the one of the kind. The result is also what goes
    // into the log as the event.
    return caption.isEmpty() ? MovementKindOf(kind).caption : caption;
}

// True when a move ends a rental and must produce a ledger entry: a kind with date mode 2, leaving
// a lessee for something else. Lessee to customer store is billed; customer store to warehouse is
// not, although the kind is the same.
bool IsStopWithBilling(int kind, const QString& sourceType, const QString& targetType) {
    return MovementKindOf(kind).dateMode == 2 && sourceType.trimmed() == kLessee &&
           targetType.trimmed() != kLessee;
}

// Chooses which date the user has to give; an empty label means that the move uses none. Mode 1
// asks for a start date if the target is a lessee. Mode 2 asks for a stop date as soon as one
// selected row stands at a lessee, so a mixed selection gets the label while its other rows are
// not billed.
QString DateLabelFor(int kind, const QString& targetType, const std::vector<MoveRow>& rows) {
    switch (MovementKindOf(kind).dateMode) {
    case 1:
        return targetType.trimmed() == kLessee ? QStringLiteral("起租日期") : QString();
    case 2:
        for (const MoveRow& r : rows)
            if (r.sourceType.trimmed() == kLessee) return QStringLiteral("停租日期");
        return {};
    default:
        return {};
    }
}

QString MoveDateProblem(const MoveRequest& req) {
    // Without a label the date is not used by the move, so whatever req.date holds must not block
    // it.
    if (req.dateLabel.isEmpty()) return {};
    const QString problem = BillableDateProblem(req.date, QDate::currentDate());
    return problem.isEmpty() ? QString() : req.dateLabel + QStringLiteral("：") + problem;
}

// Checks one row and returns the first objection. It is called before the question with the rows
// of the window, and again in ExecuteMove with the row as stored.
QString CheckMoveRow(const MoveRequest& req, const MoveRow& row) {
    if (req.target == row.holder)
        return quoted(row.code) + QStringLiteral("已经在【") + req.target + QStringLiteral("】,不用操作！");
    const int mode = MovementKindOf(req.kind).dateMode;
    // Mode 1 ends here: the stop checks below concern date mode 2.
    if (mode == 1) {
        if (req.targetType.trimmed() == kLessee && req.dateLabel.isEmpty())
            return QStringLiteral("目标是租赁单位，请选择起租日期！");
        return {};
    }
    if (IsStopWithBilling(req.kind, row.sourceType, req.targetType)) {
        if (req.dateLabel.isEmpty()) return quoted(row.code) + QStringLiteral("要停租，请选择停租日期！");
        // Only a date before the start is refused. With a start of 2024-03-10, a stop on
        // 2024-03-09 is rejected and one on 2024-03-10 passes.
        const QDate start = Value::parseDate(row.startDate.trimmed()).date();
        // An empty start date counts as earlier than any date: the next check names it.
        if (start.isValid() && req.date < start)
            return quoted(row.code) + QStringLiteral("要停租，请正确选择停租日期(大于起租日期)！");
        if (row.startDate.trimmed().isEmpty())
            return quoted(row.code) + QStringLiteral("不能停租！请先在<租金核算>中设置其") +
                   quoted(QStringLiteral("起租日期"));
    }
    return {};
}

// Goes from the general to the particular: target, selection, staff, date, then the rows in order.
// Only the first objection is returned, so the user deals with one at a time.
QString CheckMove(const MoveRequest& req) {
    if (req.target.isEmpty() || req.targetType.isEmpty()) return QStringLiteral("请在右边选择目标单位！");
    // A first row with an empty code counts as no selection, the same as an empty list.
    if (req.rows.empty() || req.rows.front().code.isEmpty())
        return QStringLiteral("请在左边选择要") + req.eventType() + QStringLiteral("的设备！");
    if (MovementKindOf(req.kind).staffRequired && req.staff.isEmpty()) return QStringLiteral("请选择人员！");
    if (QString w = MoveDateProblem(req); !w.isEmpty()) return w;
    for (const MoveRow& row : req.rows)
        if (QString w = CheckMoveRow(req, row); !w.isEmpty()) return w;
    return {};
}

// Builds the confirmation text. A count below one is shown as 1, and arg is applied to the middle
// literal alone, so a percent sign in an equipment code is not taken for a placeholder.
QString MoveQuestion(const MoveRequest& req, const QString& currentCode) {
    const int n = int(req.rows.size());
    QString q = QStringLiteral("确认将所选设备（") + quoted(currentCode) +
                QStringLiteral("等 %1条）转到").arg(n > 1 ? n : 1) + quoted(req.target) +
                QStringLiteral("吗?");
    if (!req.dateLabel.isEmpty()) {
        const QString date = dateText(req.date);
        const QString lastType = req.rows.empty() ? QString() : req.rows.back().sourceType;
        if (IsStopWithBilling(req.kind, lastType, req.targetType))
            q += QStringLiteral("\r（并按") + req.dateLabel + u':' + date + QStringLiteral("生成租金账）");
        else
            q += QStringLiteral("\r（并设") + req.dateLabel + u':' + date + QStringLiteral("）");
    }
    return q;
}

// ---- execution -------------------------------------------------------------------------------

MoveResult ExecuteMove(Connection& c, const MoveRequest& req) {
    const QString caption = req.eventType();
    // A date no period can be billed up to would make every later stop or renewal of the rows
    // fail: refused before anything is written.
    if (QString w = MoveDateProblem(req); !w.isEmpty()) {
        MoveResult r;
        r.error = caption + QStringLiteral("未能进行：") + w;
        return r;
    }
    // Fixed once before the run, so the log lines of all its rows carry the same time.
    const QDateTime stamp = req.stamp.isValid() ? req.stamp : QDateTime::currentDateTime();
    const QString date = dateText(req.date);
    const int mode = MovementKindOf(req.kind).dateMode;
    // One dataset serves the whole run: moveOne closes it, binds the next code and opens it again.
    Dataset q(c);
    q.setLockRows(true);
    q.setSql(EquipmentRowSql());

    const auto moveOne = [&](const MoveRow& row, int& entries) -> QString {
        q.close();
        q.setParam(QStringLiteral("code"), row.code);
        q.open();
        if (q.isEmpty()) throw DbError(DbError::Code::NotFound, QStringLiteral("该设备已不存在"));
        // Read again inside the transaction: a second workstation may have moved it meanwhile.
        const MoveRow now{row.code, q.asString(QStringLiteral("所在单位")),
                          q.asString(QStringLiteral("单位类型")), q.asString(QStringLiteral("起租日期"))};
        // The user confirmed a move from the holder shown in the list. If the stored holder
        // differs, the row is refused rather than moved from somewhere else.
        if (now.holder.trimmed() != row.holder.trimmed())
            throw DbError(DbError::Code::Generic,
                          QStringLiteral("所在单位已变为%1（可能已被其他工作站移动），请刷新后重试")
                              .arg(quoted(now.holder)));
        // Tests the type as stored now, because the unit may have been retyped while its name
        // stayed the same.
        if (!SourceTypeAllowed(req.kind, now.sourceType))
            throw DbError(DbError::Code::Generic,
                          QStringLiteral("所在单位%1的类型%2不属于%3的来源")
                              .arg(quoted(now.holder), quoted(now.sourceType), caption));
        // The same check as before the question, now on fresh values: a start date changed
        // meanwhile can make the chosen stop date too early. Throwing hands the text to the step,
        // which reports it as this row's error.
        if (QString w = CheckMoveRow(req, now); !w.isEmpty()) throw DbError(DbError::Code::Generic, w);

        const QString description = u'从' + now.holder + QStringLiteral("->") + req.target;
        // Written before the row is posted but in the same savepoint, so a later failure in this
        // row takes the log line back as well.
        AppendLogLine(c, req.user, stamp, row.code, caption, req.staff, description);
        q.edit();
        // A rental begins: the start date is set and the current price is taken afresh from the
        // standard price, replacing what an earlier rental left there.
        if (mode == 1 && req.targetType.trimmed() == kLessee && !req.dateLabel.isEmpty()) {
            q.setValue(QStringLiteral("起租日期"), Value(req.date));
            q.setValue(QStringLiteral("本期租价"), q.value(QStringLiteral("标准租价")));
        }
        // The order matters: compute the rent into the row, copy the row to the ledger, then clear
        // the billing fields. Clearing first would leave the entry without its amounts.
        if (IsStopWithBilling(req.kind, now.sourceType, req.targetType)) {
            ComputeRent(q, QDateTime(req.date, QTime(0, 0)));
            AppendLedgerEntry(c, req.user, q, date); // the holder still names the lessee
            // Ends the rental on the row. The start date must go too, since getErrorSBmessage
            // reports one on equipment that is not at a lessee.
            for (const char* col :
                 {"起租日期", "本期天数", "调整天数", "本期租金", "损赔金额", "损赔说明", "本期总额"})
                q.setValue(QString::fromUtf8(col), Value());
            ++entries;
        }
        // Comes after the billing, because the ledger entry is made from the row while it still
        // shows the old holder.
        q.setValue(QStringLiteral("所在单位"), req.target);
        if (!q.post()) throw DbError(DbError::Code::Generic, QStringLiteral("保存被取消"));
        return row.code + QStringLiteral(": ") + description;
    };
    // The month of the entries, so the ledger window finds it (select, then insert when missing).
    const auto recordMonth = [&](Connection& conn, const MoveResult& r) -> QString {
        // Moves that billed nothing leave the month table alone.
        if (r.entries == 0) return {};
        // The month comes from the stop date, not from the day of the run: "2024-05-17" gives
        // "2024-05".
        const QString month = date.left(7);
        const Params p{{QStringLiteral("m"), month}};
        if (conn.scalar(QStringLiteral("select count(*) from 历史月份表 where 历史月份=:m"), p).toInt() == 0)
            conn.execute(QStringLiteral("insert into 历史月份表 (历史月份) values (:m)"), p);
        return {};
    };
    MoveResult r = runRows(c, caption, req.target, req.targetType, req.rows, moveOne,
                           std::function<QString(Connection&, const MoveResult&)>(recordMonth));
    return r;
}

// ---- purchase --------------------------------------------------------------------------------

bool PurchaseTargetType(const QString& unitType) {
    // Narrower than a transfer: repair shops and the scrap account cannot receive a purchase.
    const QString t = unitType.trimmed();
    return t == kLessee || t == kCustomerStore || t == kWarehouse;
}

bool PurchaseTargetPermitted(const QString& classPath, const ScopeCodes& s) {
    return InScope(classPath, s.warehouse) || InScope(classPath, s.lessee);
}

// Same wording and count rule as MoveQuestion. The second line appears only if a start date is
// going to be set.
QString PurchaseQuestion(const PurchaseRequest& req, const QString& currentCode) {
    const int n = int(req.codes.size());
    QString q = QStringLiteral("确认将所选设备（") + quoted(currentCode) +
                QStringLiteral("等 %1条）转到").arg(n > 1 ? n : 1) + quoted(req.target) +
                QStringLiteral("吗?");
    if (req.setStartDate)
        q += QStringLiteral("\r（并设置起租日期:") + dateText(req.date) + QStringLiteral("）");
    return q;
}

// Without a start date to set, req.date is ignored and cannot raise an objection.
QString PurchaseDateProblem(const PurchaseRequest& req) {
    if (!req.setStartDate) return {};
    const QString problem = BillableDateProblem(req.date, QDate::currentDate());
    return problem.isEmpty() ? QString() : QStringLiteral("起租日期：") + problem;
}

MoveResult ExecutePurchase(Connection& c, const PurchaseRequest& req) {
    // Repeated here, so a caller that skipped the check still cannot store an unusable start date.
    if (QString w = PurchaseDateProblem(req); !w.isEmpty()) {
        MoveResult r;
        r.error = kPurchaseCaption + QStringLiteral("未能进行：") + w;
        return r;
    }
    const QDateTime stamp = req.stamp.isValid() ? req.stamp : QDateTime::currentDateTime();
    Dataset q(c);
    q.setLockRows(true);
    q.setSql(QStringLiteral("select * from 设备资料表 where 设备编码=:code"));
    // Copied because runRows takes a vector; its codeOf overload for plain codes then names a
    // failing row.
    const std::vector<QString> codes(req.codes.begin(), req.codes.end());
    // The entry counter stays unnamed and untouched: a purchase bills nothing, so the closing
    // message mentions no ledger entries.
    const auto moveOne = [&](const QString& code, int&) -> QString {
        q.close();
        q.setParam(QStringLiteral("code"), code);
        q.open();
        if (q.isEmpty()) throw DbError(DbError::Code::NotFound, QStringLiteral("该设备已不存在"));
        // An empty holder marks equipment that has not been taken in yet. Any other value means
        // that it already has a place, and taking it in again would overwrite that.
        const QString holder = q.asString(QStringLiteral("所在单位")).trimmed();
        if (!holder.isEmpty())
            throw DbError(
                DbError::Code::Generic,
                QStringLiteral("该设备已在%1（可能已被其他工作站入库），请刷新后重试").arg(quoted(holder)));
        const QString description = QStringLiteral("从供货单位->") + req.target;
        AppendLogLine(c, req.user, stamp, code, kPurchaseCaption, QString(), description);
        q.edit();
        q.setValue(QStringLiteral("所在单位"), req.target);
        if (req.setStartDate) q.setValue(QStringLiteral("起租日期"), Value(req.date));
        // Set with or without a start date, so equipment going to a warehouse also has a current
        // price.
        q.setValue(QStringLiteral("本期租价"), q.value(QStringLiteral("标准租价")));
        if (!q.post()) throw DbError(DbError::Code::Generic, QStringLiteral("保存被取消"));
        return code + QStringLiteral(": ") + description;
    };
    // No closing step: without ledger entries there is no month to record.
    return runRows(c, kPurchaseCaption, req.target, req.targetType, codes, moveOne, {});
}

// ---- split -----------------------------------------------------------------------------------

QString HalfText(const Value& amount) {
    // Ten-thousandths halved are exact in hundred-thousandths.
    const std::int64_t units = amount.isNull() ? 0 : amount.toMoney().units();
    // Multiplying by 5 halves the amount and moves to the finer unit in one step, with no
    // rounding. 12.35 is 123500 units, which becomes 617500; that is 6 and a remainder of 17500,
    // shown as "6.175".
    const std::int64_t half = units * 5; // in 1/100000
    const std::uint64_t mag = half < 0 ? std::uint64_t(-half) : std::uint64_t(half);
    // Padded to five digits so that leading zeros survive: one unit, 0.0001, gives a remainder of
    // 5 and the text "0.00005".
    QString frac = QStringLiteral("%1").arg(mag % 100000, 5, 10, QLatin1Char('0'));
    // Drops the zeros at the end. A whole amount loses its complete fraction, and the point is
    // then left out as well.
    while (frac.endsWith(u'0'))
        frac.chop(1);
    QString out = QString::number(mag / 100000);
    if (!frac.isEmpty()) out += u'.' + frac;
    return half < 0 ? u'-' + out : out;
}

// Proposes the two lines for the user to edit and writes nothing. The first keeps the code, the
// second gets "-1" added: A10 becomes A10 and A10-1. Prices and value are halved, so the two lines
// add up to the original amounts.
std::pair<SplitLine, SplitLine> ProposeSplit(const Dataset& row) {
    const auto s = [&row](const char* col) { return row.asString(QString::fromUtf8(col)); };
    const auto half = [&row](const char* col) { return HalfText(row.value(QString::fromUtf8(col))); };
    SplitLine a;
    a.code = s("设备编码");
    a.name = s("设备名称") + QStringLiteral("-拆1");
    a.spec = s("规格型号");
    a.standardPrice = half("标准租价");
    a.price = half("本期租价");
    a.purchasePrice = half("购置价格");
    a.value = half("设备价值");
    a.remark = s("备注说明") + QStringLiteral("-分拆1");
    a.unit = s("计量单位");
    // Copied once the first line is complete, so the specification, unit and halved amounts are
    // equal; only code, name and remark are then replaced.
    SplitLine b = a;
    b.code = a.code + QStringLiteral("-1");
    b.name = s("设备名称") + QStringLiteral("-拆2");
    b.remark = s("备注说明") + QStringLiteral("-分拆2");
    return {a, b};
}

namespace {

// A typed amount as money; empty text is no value.
Value amountOf(const QString& text, const char* title) {
    // Keeps "not given" apart from zero: an empty field is stored as null, a typed 0 as an amount.
    if (text.trimmed().isEmpty()) return {};
    const auto m = Money::parse(text);
    if (!m)
        throw DbError(DbError::Code::BadValue,
                      QStringLiteral("“%1”不是有效的金额：%2").arg(QString::fromUtf8(title), text));
    return Value(*m);
}

// Writes the editable fields of either half. The code is not among them: SplitEquipment sets it on
// the new row, and the old row keeps its own. An invalid amount throws, which ends the split
// before its commit.
void writeLine(Dataset& q, const SplitLine& l) {
    q.setValue(QStringLiteral("设备名称"), l.name);
    // Derived from the name again, since the halves have new names; cut to ten characters.
    q.setValue(QStringLiteral("名称简码"), MakeNameShortCode(l.name).left(10));
    q.setValue(QStringLiteral("规格型号"), l.spec);
    q.setValue(QStringLiteral("标准租价"), amountOf(l.standardPrice, "标准租价"));
    q.setValue(QStringLiteral("计量单位"), l.unit);
    q.setValue(QStringLiteral("本期租价"), amountOf(l.price, "本期租价"));
    q.setValue(QStringLiteral("购置价格"), amountOf(l.purchasePrice, "购置价格"));
    q.setValue(QStringLiteral("设备价值"), amountOf(l.value, "设备价值"));
    q.setValue(QStringLiteral("备注说明"), l.remark);
}

} // namespace

// Filled by position, so the order must follow the fields of SplitSource. Two rows taken through
// this function have the same text form, which lets changedColumns compare them as plain texts.
SplitSource SplitSource::of(const Dataset& row) {
    const auto s = [&row](const char* col) { return row.asString(QString::fromUtf8(col)); };
    return {s("设备编码"), s("设备名称"), s("规格型号"), s("标准租价"), s("计量单位"), s("本期租价"),
            s("购置价格"), s("设备价值"), s("备注说明"), s("所在单位"), s("起租日期")};
}

namespace {

// The titles of the columns in which the stored row differs from what the window showed.
QStringList changedColumns(const SplitSource& shown, const SplitSource& now) {
    // The code is left out because it is the key by which the row was found. A field added to
    // SplitSource needs a line here, or a change to it goes unnoticed.
    const struct {
        const char* title;
        QString SplitSource::*member;
    } columns[] = {{"设备名称", &SplitSource::name},          {"规格型号", &SplitSource::spec},
                   {"标准租价", &SplitSource::standardPrice}, {"计量单位", &SplitSource::unit},
                   {"本期租价", &SplitSource::price},         {"购置价格", &SplitSource::purchasePrice},
                   {"设备价值", &SplitSource::value},         {"备注说明", &SplitSource::remark},
                   {"所在单位", &SplitSource::holder},        {"起租日期", &SplitSource::startDate}};
    QStringList out;
    for (const auto& col : columns)
        if (shown.*col.member != now.*col.member) out << QString::fromUtf8(col.title);
    return out;
}

} // namespace

// Replaces one equipment row by two in a single transaction. The caller must look at done: a
// warning explains a refusal or an error, but a blank second code returns with neither set.
SplitResult SplitEquipment(Connection& c, const SplitSource& shown, const SplitLine& line1,
                           const SplitLine& line2) {
    SplitResult r;
    const QString newCode = line2.code.trimmed();
    if (newCode.isEmpty()) return r;
    try {
        // Opened before the first read, so the comparison, the duplicate check and both writes
        // belong together. The early returns below leave before the commit and before anything is
        // written.
        Connection::Transaction tx(c);
        Dataset old(c);
        old.setLockRows(true);
        old.setSql(QStringLiteral("select * from 设备资料表 where 设备编码=:c"));
        old.setParam(QStringLiteral("c"), line1.code);
        old.open();
        if (old.isEmpty())
            throw DbError(DbError::Code::NotFound,
                          QStringLiteral("原设备%1已不存在").arg(quoted(line1.code)));
        // The lines were proposed from the row as the window read it; split only that row.
        if (const QStringList changed = changedColumns(shown, SplitSource::of(old)); !changed.isEmpty()) {
            r.warning = QStringLiteral("原设备%1的%2已被修改（可能是其他工作站），请返回刷新后重新分拆！")
                            .arg(quoted(line1.code), changed.join(QStringLiteral("、")));
            return r;
        }
        // Asked before the insert to give the user a plain message about the duplicate. It uses
        // the trimmed code, the same text that is stored later.
        if (c.scalar(QStringLiteral("select count(*) from 设备资料表 where 设备编码=:c"),
                     {{QStringLiteral("c"), newCode}})
                .toInt() > 0) {
            r.warning = QStringLiteral("分拆后的编码(") + newCode + QStringLiteral(")重复！");
            return r;
        }

        // The duplicate check has just found no row with this code, so the query opens empty and
        // serves to append one.
        Dataset added(c);
        added.setLockRows(true);
        added.setSql(QStringLiteral("select * from 设备资料表 where 设备编码=:c"));
        added.setParam(QStringLiteral("c"), newCode);
        added.open();
        added.append();
        added.setValue(QStringLiteral("设备编码"), newCode);
        writeLine(added, line2);
        // The second half takes these fields from the stored row, as they are not part of a
        // SplitLine. It thus stays with the same holder and start date as the first. Columns named
        // neither here nor in writeLine are not copied.
        for (const char* col : {"起租日期", "所在单位", "分类编号", "购置日期", "标示编号"})
            added.setValue(QString::fromUtf8(col), old.value(QString::fromUtf8(col)));
        if (!added.post()) throw DbError(DbError::Code::Generic, QStringLiteral("保存被取消"));

        // The old row is changed last, after its shared fields were copied. If this post fails,
        // the exception skips the commit, so the new row does not remain alone.
        old.edit();
        writeLine(old, line1);
        if (!old.post()) throw DbError(DbError::Code::Generic, QStringLiteral("保存被取消"));
        tx.commit();
        r.done = true;
    } catch (const std::exception& e) {
        // Reports the exception as a warning instead of letting it pass to the window.
        r.done = false;
        r.warning = QStringLiteral("分拆出错：") + QString::fromUtf8(e.what());
    }
    return r;
}

} // namespace zeph
