// zephctl ledger DIR audit|unaudit|delete|adjust --year YYYY [--user NAME] [--date yyyy-mm-dd] ID...
// The ledger window's audit, audit undo, delete and adjustment run over entries given by ID, for
// corrections in bulk and scripted month-end work. Same routines, same refusals, and the rights and
// lessee scope of --user as the window applies them.
#include "LedgerCommand.h"
#include "CtlArgs.h"
#include "CtlOutput.h"
#include "CtlUser.h"

#include "accounting/LedgerAdmin.h"
#include "accounting/LedgerEntries.h"
#include "core/AppContext.h"
#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Startup.h"

#include <QDate>
#include <QSet>
#include <cstdio>

namespace zeph {

namespace {

constexpr int kLedgerRight = 9; // 账目管理
constexpr int kAuditRight = 16; // 账目审核

QString idText(const std::vector<LedgerId>& ids) {
    QStringList out;
    for (LedgerId id : ids)
        out << QString::number(id);
    return out.join(QStringLiteral("、"));
}

} // namespace

int RunLedgerCommand(const QString& dir, const CtlArgs& args) {
    const QString action = args.args.value(0);
    if (action != QLatin1String("audit") && action != QLatin1String("unaudit") &&
        action != QLatin1String("delete") && action != QLatin1String("adjust"))
        return args.usageError(QStringLiteral("未知的账目操作：") + action);
    const QString yearText = args.value(QStringLiteral("--year"));
    const QString user = args.value(QStringLiteral("--user"), QStringLiteral("ADMIN"));
    const QString dateText = args.value(QStringLiteral("--date"));
    std::vector<LedgerId> ids;
    QSet<LedgerId> seen;
    for (const QString& a : args.args.mid(1)) {
        bool ok = false;
        const LedgerId id = a.toLongLong(&ok);
        if (!ok || id <= 0) return refuse(QStringLiteral("账目ID不正确：") + a);
        // as `move` refuses a repeated code: the run would touch the entry twice
        if (seen.contains(id)) return refuse(QStringLiteral("账目ID重复：") + a);
        seen.insert(id);
        ids.push_back(id);
    }
    bool yearOk = false;
    const int year = yearText.toInt(&yearOk);
    if (!yearOk || yearText.size() != 4 || year < 1000)
        return refuse(QStringLiteral("年份不正确：") + yearText);
    QDate day = QDate::currentDate();
    if (!dateText.isEmpty()) {
        day = QDate::fromString(dateText, QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid()) return refuse(QStringLiteral("日期不正确：") + dateText);
    }

    AppContext ctx;
    Connection& c = ctx.connection();
    openIn(c, dir);
    if (QString err = loadUser(ctx, user); !err.isEmpty()) return refuse(err);
    const bool audit = action == QLatin1String("audit") || action == QLatin1String("unaudit");
    if (!ctx.HasRight(kLedgerRight))
        return refuse(QStringLiteral("用户%1没有账目管理的权限！").arg(quoted(ctx.CurrentUser)));
    if (audit && !ctx.HasRight(kAuditRight))
        return refuse(QStringLiteral("用户%1没有账目审核的权限！").arg(quoted(ctx.CurrentUser)));
    // The window changes only entries of lessees within the user's lessee scope.
    const LesseeScope scope = LesseeScope::of(ctx.ScopeLesseeCode);

    const QString table = LedgerTableName(year);
    if (!LedgerTableExists(c, table)) return refuse(QStringLiteral("租金账目表不存在：") + table);

    try {
        if (action == QLatin1String("delete")) {
            std::vector<LedgerId> audited;
            const int n = DeleteLedgerEntries(c, table, ids, &audited, scope);
            // nothing deleted is no success, as the window refuses an audited entry
            if (n == 0) return refuse(QStringLiteral("账目(ID %1)已经审核，不能删除！").arg(idText(audited)));
            writeLine(stdout, QStringLiteral("删除账目%1条（已审核的不删除）。").arg(n));
            if (!audited.empty())
                writeLine(stdout, QStringLiteral("已审核未删除：ID %1").arg(idText(audited)));
            return 0;
        }
        if (action == QLatin1String("adjust")) {
            // the target month follows the first entry's month, as the window's current entry
            const AdjustmentRun run =
                AppendAdjustmentEntriesAfterFirst(c, table, ids, day, ctx.CurrentUser, scope);
            writeLine(stdout, QStringLiteral("生成调整账目（%1条）完毕！").arg(run.written) +
                                  QStringLiteral("（%1）").arg(run.month));
            return 0;
        }
        const bool undo = action == QLatin1String("unaudit");
        const int n = AuditLedgerEntries(c, table, ids, ctx.CurrentUser, day, undo, {}, scope);
        writeLine(stdout, QStringLiteral("%1账目%2条。")
                              .arg(undo ? QStringLiteral("取消审核") : QStringLiteral("审核通过"))
                              .arg(n));
        return 0;
    } catch (const std::exception& e) {
        const QString lead = action == QLatin1String("delete")   ? QStringLiteral("删除失败：")
                             : action == QLatin1String("adjust") ? QStringLiteral("生成调整账目出错：")
                             : action == QLatin1String("audit") ? QStringLiteral("审核失败：")
                                                                : QStringLiteral("反审核失败：");
        return refuse(lead + QString::fromUtf8(e.what()));
    }
}

} // namespace zeph
