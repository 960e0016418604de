// zephctl available DIR --category ID --from D --to D: how many rows of an equipment category can
// still be booked on each day, and which rows are free over the whole period. Only reads.
#include "CtlArgs.h"
#include "CtlOutput.h"
#include "ReserveCommand.h"

#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Startup.h"
#include "reservations/Reservations.h"

#include <QDate>

namespace zeph {

int RunAvailableCommand(const QString& dir, const CtlArgs& args) {
    const QString categoryText = args.value(QStringLiteral("--category"));
    const QString fromText = args.value(QStringLiteral("--from"));
    const QString toText = args.value(QStringLiteral("--to"));
    bool ok = false;
    const int category = categoryText.toInt(&ok);
    if (!ok) return refuse(QStringLiteral("类别号不正确：") + categoryText);
    const QDate from = QDate::fromString(fromText, QStringLiteral("yyyy-MM-dd"));
    const QDate to = QDate::fromString(toText, QStringLiteral("yyyy-MM-dd"));
    if (!from.isValid()) return refuse(QStringLiteral("开始日期不正确：") + fromText);
    if (!to.isValid()) return refuse(QStringLiteral("结束日期不正确：") + toText);
    if (from > to)
        return refuse(QStringLiteral("开始日期%1晚于结束日期%2！").arg(DayText(from), DayText(to)));

    Connection c;
    openIn(c, dir);
    if (c.scalar(QStringLiteral("select 类名称 from 设备分类表 where 类别号=:k"),
                 {{QStringLiteral("k"), category}})
            .isNull())
        return refuse(QStringLiteral("设备类别%1不存在！").arg(category));
    const FleetSnapshot s = LoadFleetSnapshot(c, {category}, {}, from, to);
    writeLine(stdout, QStringLiteral("日期\t可预订数量"));
    for (QDate d = from; d <= to; d = d.addDays(1))
        writeLine(stdout, DayText(d) + u'\t' + QString::number(std::max(0, FreeCount(s, category, d))));
    writeLine(stdout, QString());
    writeLine(stdout, QStringLiteral("设备编码\t设备名称\t所在单位"));
    for (const FleetRow& r : s.rows) {
        bool free = r.category == category;
        for (QDate d = from; free && d <= to; d = d.addDays(1))
            free = RowAvailable(r, d) && HeldBy(s, r.code, d) == 0;
        if (free) writeLine(stdout, r.code + u'\t' + r.name + u'\t' + r.holder);
    }
    return 0;
}

} // namespace zeph
