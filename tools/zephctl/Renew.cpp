// zephctl renew DIR --date yyyy-mm-dd [--unit SHORTNAME | --category ID] [--user NAME]
// The month-end renewal of every rented unit in scope, with the window's checks and routine.
#include "Renew.h"
#include "CtlOutput.h"

#include "accounting/Renewal.h"
#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/Startup.h"

#include <QDate>
#include <cstdio>

namespace zeph {

int RunRenewCommand(const QString& dir, const QStringList& args) {
    const QString usage = QStringLiteral(
        "用法：zephctl renew DIR --date yyyy-mm-dd [--unit 单位简称 | --category 类别号] [--user 用户名]");
    QString dateText, unitName, categoryText, user = QStringLiteral("ADMIN");
    bool haveUnit = false;
    for (int i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) return refuse(usage);
        const QString& opt = args[i];
        const QString& val = args[i + 1];
        if (opt == QLatin1String("--date"))
            dateText = val;
        else if (opt == QLatin1String("--unit"))
            unitName = val, haveUnit = true;
        else if (opt == QLatin1String("--category"))
            categoryText = val;
        else if (opt == QLatin1String("--user"))
            user = val;
        else
            return refuse(usage);
    }
    const QDate date = QDate::fromString(dateText, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) return refuse(QStringLiteral("核算日期不正确：") + dateText + u'\n' + usage);
    if (haveUnit && !categoryText.isEmpty()) return refuse(usage);
    if (haveUnit && unitName.trimmed().isEmpty()) return refuse(QStringLiteral("单位简称不能为空"));
    bool idOk = true;
    const qlonglong categoryId = categoryText.isEmpty() ? 0 : categoryText.toLongLong(&idOk);
    if (!idOk) return refuse(QStringLiteral("类别号不正确：") + categoryText);
    if (user.trimmed().isEmpty()) return refuse(QStringLiteral("用户名不能为空"));

    setAppDir(dir);
    Connection c;
    PrepareConnection(c);
    c.open();

    // Every unit on hire in scope: held by a lessee, within the unit or the category given.
    Dataset equipment(c);
    QString where = QStringLiteral(" where (单位资料表.单位类型=:type)");
    if (haveUnit) {
        where += QStringLiteral(" and (设备资料表.所在单位=:unit)");
        equipment.setParam(QStringLiteral("unit"), unitName);
    } else if (!categoryText.isEmpty()) {
        where += QStringLiteral(" and (单位分类表.分类串 like :path)");
        equipment.setParam(QStringLiteral("path"), QStringLiteral("%-%1-%").arg(categoryId));
    }
    equipment.setParam(QStringLiteral("type"), QStringLiteral("租赁单位"));
    equipment.setSql(rentEquipmentBaseSql() + where + rentEquipmentOrder());
    equipment.open();

    std::vector<Dataset::Bookmark> scope;
    scope.reserve(size_t(equipment.rowCount()));
    for (int r = 0; r < equipment.rowCount(); ++r)
        scope.push_back(equipment.bookmarkAt(r));
    if (scope.empty()) {
        writeLine(stdout, renewalDoneText(0));
        return 0;
    }

    const QDateTime day(date, QTime(0, 0));
    const RenewalCheck check = CheckRenewal(equipment, scope, day);
    if (!check.ok) return refuse(check.warning);

    const RunResult result = RenewRows(equipment, scope, day, user, [](int done, int total) {
        if (done % 1000 == 0) writeLine(stderr, QStringLiteral("续租进度：%1/%2").arg(done).arg(total));
    });
    if (!result.complete) return refuse(result.warning);
    writeLine(stdout, renewalDoneText(result.done));
    return 0;
}

} // namespace zeph
