// zephctl ledger DIR audit|unaudit|delete|adjust --year YYYY [--user NAME] [--date yyyy-mm-dd] ID...
// The ledger window's audit, audit undo, delete and adjustment run over entries given by ID, for
// corrections in bulk and scripted month-end work. Same routines, same refusals.
#include "LedgerCommand.h"
#include "CtlOutput.h"

#include "accounting/LedgerAdmin.h"
#include "accounting/LedgerEntries.h"
#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Startup.h"

#include <QDate>
#include <cstdio>

namespace zeph {

int RunLedgerCommand(const QString& dir, const QStringList& args) {
    const QString usage = QStringLiteral("用法：zephctl ledger DIR audit|unaudit|delete|adjust --year 年份 "
                                         "[--user 用户名] [--date yyyy-mm-dd] 账目ID...");
    if (args.isEmpty()) return refuse(usage);
    const QString action = args[0];
    if (action != QLatin1String("audit") && action != QLatin1String("unaudit") && action != QLatin1String("delete") &&
        action != QLatin1String("adjust"))
        return refuse(usage);
    QString yearText, user = QStringLiteral("ADMIN"), dateText;
    std::vector<LedgerId> ids;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a.startsWith(QLatin1String("--"))) {
            if (i + 1 >= args.size()) return refuse(usage);
            const QString& val = args[++i];
            if (a == QLatin1String("--year"))
                yearText = val;
            else if (a == QLatin1String("--user"))
                user = val;
            else if (a == QLatin1String("--date"))
                dateText = val;
            else
                return refuse(usage);
            continue;
        }
        bool ok = false;
        const LedgerId id = a.toLongLong(&ok);
        if (!ok || id <= 0) return refuse(QStringLiteral("账目ID不正确：") + a);
        ids.push_back(id);
    }
    bool yearOk = false;
    const int year = yearText.toInt(&yearOk);
    if (!yearOk || yearText.size() != 4 || year < 1000) return refuse(QStringLiteral("年份不正确：") + yearText + u'\n' + usage);
    if (ids.empty()) return refuse(usage);
    if (user.trimmed().isEmpty()) return refuse(QStringLiteral("用户名不能为空"));
    QDate day = QDate::currentDate();
    if (!dateText.isEmpty()) {
        day = QDate::fromString(dateText, QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid()) return refuse(QStringLiteral("日期不正确：") + dateText);
    }

    setAppDir(dir);
    Connection c;
    PrepareConnection(c);
    c.open();
    const QString table = LedgerTableName(year);
    if (!LedgerTableExists(c, table)) return refuse(QStringLiteral("租金账目表不存在：") + table);

    if (action == QLatin1String("delete")) {
        const int n = DeleteLedgerEntries(c, table, ids);
        writeLine(stdout, QStringLiteral("删除账目%1条（已审核的不删除）。").arg(n));
        return 0;
    }
    if (action == QLatin1String("adjust")) {
        // the target month follows the first entry's month, as the window's current entry
        const QString month = c.scalar(QStringLiteral("select 日期 from %1 where ID=:id").arg(table),
                                       {{QStringLiteral("id"), ids.front()}})
                                  .toString();
        if (month.trimmed().isEmpty()) return refuse(QStringLiteral("账目不存在：ID %1").arg(ids.front()));
        const QString target = AdjustmentTargetMonth(month, day);
        const int n = AppendAdjustmentEntries(c, table, ids, target, user);
        writeLine(stdout,
                  QStringLiteral("生成调整账目（%1条）完毕！").arg(n) + QStringLiteral("（%1）").arg(target));
        return 0;
    }
    const bool undo = action == QLatin1String("unaudit");
    const int n = AuditLedgerEntries(c, table, ids, user, day, undo);
    writeLine(stdout, QStringLiteral("%1账目%2条。")
                          .arg(undo ? QStringLiteral("取消审核") : QStringLiteral("审核通过"))
                          .arg(n));
    return 0;
}

} // namespace zeph
