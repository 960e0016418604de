// zephctl renew DIR --date yyyy-mm-dd [--unit SHORTNAME | --category ID] [--user NAME]
// The month-end renewal of every rented unit in scope, for a user with the renewal right, within
// that user's lessee scope, through the window's routine.
#include "Renew.h"
#include "CtlArgs.h"
#include "CtlOutput.h"
#include "CtlUser.h"

#include "accounting/Renewal.h"
#include "accounting/RentComputation.h"
#include "core/AppContext.h"
#include "core/Rights.h"
#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/Startup.h"

#include <QDate>
#include <cstdio>

namespace zeph {

namespace {

// A name as the messages show it: quoted, a long one cut (a refusal names what it did not find,
// not 100 KB of it).
QString shown(const QString& name) {
    constexpr int kShown = 60;
    return quoted(name.size() > kShown ? name.left(kShown) + QStringLiteral("…") : name);
}

// The category path of a unit, or of a unit category; null when there is none of that key.
Value unitPath(Connection& c, const QString& shortName) {
    Dataset u(c);
    u.setSql(QStringLiteral("select 单位分类表.分类串 from 单位资料表 left join 单位分类表 on "
                            "单位分类表.类别号 = 单位资料表.分类编号 where 单位资料表.单位简称=:n"));
    u.setParam(QStringLiteral("n"), shortName);
    u.open();
    if (u.isEmpty()) return {};
    return Value(u.asString(QStringLiteral("分类串")));
}
Value categoryPath(Connection& c, qint64 id) {
    Dataset u(c);
    u.setSql(QStringLiteral("select 分类串 from 单位分类表 where 类别号=:id"));
    u.setParam(QStringLiteral("id"), Value(std::int64_t(id)));
    u.open();
    if (u.isEmpty()) return {};
    return Value(u.asString(QStringLiteral("分类串")));
}

} // namespace

int RunRenewCommand(const QString& dir, const CtlArgs& args) {
    const QString dateText = args.value(QStringLiteral("--date"));
    const QString unitName = args.value(QStringLiteral("--unit"));
    const QString categoryText = args.value(QStringLiteral("--category"));
    const QString user = args.value(QStringLiteral("--user"), QStringLiteral("ADMIN"));
    const bool haveUnit = args.has(QStringLiteral("--unit")),
               haveCategory = args.has(QStringLiteral("--category"));
    if (haveUnit && haveCategory) return args.usageError(QStringLiteral("--unit 和 --category 只能给一个"));
    const QDate date = QDate::fromString(dateText, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) return refuse(QStringLiteral("核算日期不正确：") + dateText);
    // Refused before the file is opened: such a run could write nothing but an empty year table.
    if (const QString problem = BillableDateProblem(date, QDate::currentDate()); !problem.isEmpty())
        return refuse(problem);
    if (haveUnit && unitName.trimmed().isEmpty()) return refuse(QStringLiteral("单位简称不能为空"));
    bool idOk = true;
    const qint64 categoryId = haveCategory ? categoryText.toLongLong(&idOk) : 0;
    if (!idOk) return refuse(QStringLiteral("类别号不正确：") + shown(categoryText));
    if (user.trimmed().isEmpty()) return refuse(QStringLiteral("用户名不能为空"));

    AppContext ctx;
    openIn(ctx.connection(), dir);
    Connection& c = ctx.connection();

    // The user as the window knows him: the renewal right, and the lessee category he may bill.
    if (const QString err = loadUser(ctx, user); !err.isEmpty()) return refuse(err);
    if (!ctx.HasRight(RightPosition(MenuItem::Renewal)))
        return refuse(QStringLiteral("用户%1没有%2的权限！")
                          .arg(quoted(ctx.CurrentUser), MenuItemCaption(MenuItem::Renewal)));
    const QString scope = ctx.ScopeLesseeCode.trimmed();
    bool scopeOk = false;
    const qint64 scopeId = scope.toLongLong(&scopeOk);
    if (!scopeOk)
        return refuse(QStringLiteral("用户%1没有租赁单位的数据权限！").arg(quoted(ctx.CurrentUser)));
    const QString outOfScope = QStringLiteral("对%1权限不足（不在用户%2的租赁单位数据权限内）！");

    RenewalRequest request;
    request.date = date;
    request.user = ctx.CurrentUser;
    request.lesseeScope = scope;
    if (haveUnit) {
        const Value path = unitPath(c, unitName);
        if (path.isNull()) return refuse(QStringLiteral("单位%1不存在！").arg(shown(unitName)));
        if (!InScope(path.toString(), scope))
            return refuse(outOfScope.arg(QStringLiteral("单位") + quoted(unitName), quoted(ctx.CurrentUser)));
        request.scope = EquipmentScope::ofUnit(unitName);
    } else if (haveCategory) {
        const Value path = categoryPath(c, categoryId);
        if (path.isNull()) return refuse(QStringLiteral("单位分类%1不存在！").arg(shown(categoryText)));
        if (!InScope(path.toString(), scope))
            return refuse(
                outOfScope.arg(QStringLiteral("单位分类") + quoted(categoryText), quoted(ctx.CurrentUser)));
        request.scope = EquipmentScope::ofCategory(categoryId);
    } else {
        // Every lessee the user may bill.
        request.scope = EquipmentScope::ofCategory(scopeId);
    }

    const RunResult result = RenewUnits(c, request, [](int done, int total) {
        if (done % 1000 == 0) writeLine(stderr, QStringLiteral("续租进度：%1/%2").arg(done).arg(total));
        return true;
    });
    if (!result.complete) return refuse(result.warning);
    writeLine(stdout, renewalDoneText(result.done));
    return 0;
}

} // namespace zeph
