// zephctl move DIR --kind K --to UNIT [--date yyyy-mm-dd] [--staff NAME] [--user NAME] CODE...
// Runs purchase (--kind purchase) or a movement kind 0 to 5 headless, through the same routines
// and checks as the windows, plus the checks the windows' lists make implicit.
#include "MoveCommand.h"
#include "CtlArgs.h"
#include "CtlOutput.h"
#include "CtlUser.h"

#include "core/AppContext.h"
#include "core/Rights.h"
#include "data/AppDir.h"
#include "data/Dataset.h"
#include "data/Startup.h"
#include "movements/StockMovements.h"

#include <QDate>
#include <QSet>
#include <cstdio>

namespace zeph {

namespace {

// Moves equipment to a target unit, or takes pieces not yet in stock into one as a purchase. The
// options are checked first, then the user's right, the target unit and the present holder of each
// code. The rows gathered on the way feed either ExecutePurchase or ExecuteMove, and printResult
// reports the outcome. The first problem found ends the run before either is called, so one bad
// code refuses the whole list.
QString q(const QString& s) {
    return quoted(s);
}

struct Options {
    QString kind, target, date, staff, user = QStringLiteral("ADMIN");
    QStringList codes;
};

Options options(const CtlArgs& a) {
    Options o;
    o.kind = a.value(QStringLiteral("--kind"));
    o.target = a.value(QStringLiteral("--to"));
    o.date = a.value(QStringLiteral("--date"));
    o.staff = a.value(QStringLiteral("--staff"));
    // o.user still holds ADMIN here and serves as the fallback, so the default is written only in
    // the struct.
    o.user = a.value(QStringLiteral("--user"), o.user);
    o.codes = a.args;
    return o;
}

// found tells a missing unit from one whose type is empty.
struct UnitInfo {
    bool found = false;
    QString type, path;
};
UnitInfo unitInfo(Connection& c, const QString& name) {
    Dataset u(c);
    // The condition is appended to the shared list query, so it works only while UnitListSql ends
    // where a where clause may follow.
    u.setSql(UnitListSql() + QStringLiteral(" where 单位资料表.单位简称=:n"));
    u.setParam(QStringLiteral("n"), name);
    u.open();
    if (u.isEmpty()) return {};
    return {true, u.asString(QStringLiteral("单位类型")).trimmed(), u.asString(QStringLiteral("分类串"))};
}

void printResult(const MoveResult& r) {
    // The lines go to stdout even when the move failed; only the error itself goes to stderr.
    for (const QString& line : r.lines)
        writeLine(stdout, line);
    if (r.ok())
        writeLine(stdout, r.message);
    else
        writeLine(stderr, r.error);
}

} // namespace

int RunMove(const QString& dir, const CtlArgs& args) {
    const Options o = options(args);
    bool kindOk = false;
    const bool purchase = o.kind == QLatin1String("purchase");
    // A purchase has no kind number. The -1 must not reach the movement functions, so each later
    // use of kind sits behind a test of purchase.
    const int kind = purchase ? -1 : o.kind.toInt(&kindOk);
    // kindOk is needed because toInt gives 0 for text such as "abc", and 0 is a valid kind.
    if (!purchase && (!kindOk || !IsMovementKind(kind)))
        return refuse(QStringLiteral("业务种类不正确：%1（应为 0 到 5 或 purchase）").arg(o.kind));
    QDate date = QDate::currentDate();
    if (!o.date.isEmpty()) {
        // A day that does not exist, such as 2024-02-30, gives an invalid date and is refused.
        date = QDate::fromString(o.date, QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid()) return refuse(QStringLiteral("日期不正确：%1（应为 yyyy-mm-dd）").arg(o.date));
    }
    {
        QSet<QString> seen;
        for (const QString& code : o.codes) {
            // Compared in upper case, so a1 and A1 count as the same piece.
            if (seen.contains(code.toUpper())) return refuse(QStringLiteral("设备编码重复：%1").arg(code));
            seen.insert(code.toUpper());
        }
    }

    AppContext ctx;
    openIn(ctx.connection(), dir);
    Connection& c = ctx.connection();
    if (QString err = loadUser(ctx, o.user); !err.isEmpty()) return refuse(err);
    const QString caption = purchase ? kPurchaseCaption : MovementKindOf(kind).caption;
    const int right = purchase ? 1 : MovementKindOf(kind).rightPosition;
    if (!ctx.HasRight(right))
        return refuse(QStringLiteral("用户%1没有%2的权限！").arg(q(ctx.CurrentUser), caption));

    const UnitInfo target = unitInfo(c, o.target);
    if (!target.found) return refuse(QStringLiteral("目标单位%1不存在！").arg(q(o.target)));
    const bool typeOk = purchase ? PurchaseTargetType(target.type) : TargetTypeAllowed(kind, target.type);
    if (!typeOk)
        return refuse(
            QStringLiteral("目标单位%1是%2，不能作为%3的目标！").arg(q(o.target), q(target.type), caption));
    const ScopeCodes scopes = ScopeCodes::of(ctx);
    // The type check asks whether such a unit can be a target at all; this one asks whether its
    // category path lies within the user's scopes.
    const bool permitted =
        purchase ? PurchaseTargetPermitted(target.path, scopes) : TargetPermitted(kind, target.path, scopes);
    if (!permitted)
        return refuse(QStringLiteral("对目标单位%1权限不足（不在用户%2的可操作范围内）！")
                          .arg(q(o.target), q(ctx.CurrentUser)));

    // The rows as the window's source list would show them.
    std::vector<MoveRow> rows;
    Dataset eq(c);
    eq.setSql(EquipmentRowSql());
    for (const QString& code : o.codes) {
        // The statement is set once; each code closes the dataset, binds its own parameter and
        // opens it again.
        eq.close();
        eq.setParam(QStringLiteral("code"), code);
        eq.open();
        if (eq.isEmpty()) return refuse(QStringLiteral("设备%1不存在！").arg(q(code)));
        // The code is taken from the database, so later messages and the request carry the stored
        // spelling, not the typed one.
        MoveRow row{eq.asString(QStringLiteral("设备编码")), eq.asString(QStringLiteral("所在单位")),
                    eq.asString(QStringLiteral("单位类型")), eq.asString(QStringLiteral("起租日期"))};
        // A purchase needs a piece that no unit holds, while a movement needs a holder whose type
        // the kind accepts as a source.
        if (purchase) {
            if (!row.holder.trimmed().isEmpty())
                return refuse(
                    QStringLiteral("设备%1已入库（在%2），不是未入库设备！").arg(q(row.code), q(row.holder)));
        } else if (!SourceTypeAllowed(kind, row.sourceType)) {
            // A blank holder means the piece was never taken into stock. With a holder but no unit
            // type, the message says the holder is not a known unit.
            return refuse(
                row.holder.trimmed().isEmpty()
                    ? QStringLiteral("设备%1尚未入库，不能%2！").arg(q(row.code), caption)
                    : QStringLiteral("设备%1在%2（%3），不能%4！")
                          .arg(q(row.code), q(row.holder),
                               row.sourceType.isEmpty() ? QStringLiteral("不是已知单位") : row.sourceType,
                               caption));
        }
        rows.push_back(row);
    }

    if (purchase) {
        PurchaseRequest req;
        req.target = o.target;
        req.targetType = target.type;
        // Only a purchase straight to a lessee asks for a start date; for other target types the
        // flag stays false.
        req.setStartDate = target.type == kLessee;
        req.date = date;
        req.user = ctx.CurrentUser;
        for (const MoveRow& r : rows)
            req.codes << r.code;
        const MoveResult r = ExecutePurchase(c, req);
        printResult(r);
        return r.ok() ? 0 : 1;
    }

    MoveRequest req;
    req.kind = kind;
    req.target = o.target;
    req.targetType = target.type;
    req.staff = o.staff;
    req.date = date;
    req.user = ctx.CurrentUser;
    req.rows = rows;
    // The label depends on the rows as well as the target type, so it can be chosen only after
    // every code has been read.
    req.dateLabel = DateLabelFor(kind, target.type, rows);
    if (!o.staff.isEmpty() && c.scalar(QStringLiteral("select count(*) from 人员资料表 where 人员名称=:n"),
                                       {{QStringLiteral("n"), o.staff}})
                                      .toInt() == 0)
        return refuse(QStringLiteral("人员%1不存在！").arg(q(o.staff)));
    // CheckMove reads the finished request and returns the reason for a refusal, or an empty text.
    // It has to stay ahead of ExecuteMove.
    if (QString w = CheckMove(req); !w.isEmpty()) return refuse(w);
    const MoveResult r = ExecuteMove(c, req);
    printResult(r);
    return r.ok() ? 0 : 1;
}

} // namespace zeph
