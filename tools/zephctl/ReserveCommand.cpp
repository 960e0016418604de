// zephctl reserve DIR --unit U --from D --to D (CODE... | --category ID --count N) [--note TEXT]
// [--user NAME]: a booking for a lessee, for --user (default ADMIN) with the booking window's right
// and lessee scope, decided under the write lock by the window's routine.
#include "ReserveCommand.h"
#include "CtlOutput.h"
#include "CtlUser.h"

#include "core/AppContext.h"
#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Startup.h"
#include "reservations/Reservations.h"

#include <QDate>

namespace zeph {

int RunReserveCommand(const QString& dir, const QStringList& args) {
    const QString usage =
        QStringLiteral("用法：zephctl reserve DIR --unit 租赁单位 --from yyyy-mm-dd --to yyyy-mm-dd "
                       "(设备编码... | --category 类别号 --count 数量) [--note 备注] [--user 用户名]");
    QString unit, fromText, toText, categoryText, countText, note, user = QStringLiteral("ADMIN");
    bool haveCategory = false, haveCount = false;
    QStringList codes;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a.startsWith(QLatin1String("--"))) {
            if (i + 1 >= args.size()) return refuse(usage);
            const QString& v = args[++i];
            if (a == QLatin1String("--unit"))
                unit = v;
            else if (a == QLatin1String("--from"))
                fromText = v;
            else if (a == QLatin1String("--to"))
                toText = v;
            else if (a == QLatin1String("--category"))
                categoryText = v, haveCategory = true;
            else if (a == QLatin1String("--count"))
                countText = v, haveCount = true;
            else if (a == QLatin1String("--note"))
                note = v;
            else if (a == QLatin1String("--user"))
                user = v;
            else
                return refuse(usage);
        } else {
            codes << a;
        }
    }
    if (unit.isEmpty() || fromText.isEmpty() || toText.isEmpty()) return refuse(usage);
    if (haveCategory != haveCount || (haveCategory == !codes.isEmpty())) return refuse(usage);
    const QDate from = QDate::fromString(fromText, QStringLiteral("yyyy-MM-dd"));
    const QDate to = QDate::fromString(toText, QStringLiteral("yyyy-MM-dd"));
    if (!from.isValid()) return refuse(QStringLiteral("开始日期不正确：") + fromText);
    if (!to.isValid()) return refuse(QStringLiteral("结束日期不正确：") + toText);
    ReservationRequest req;
    if (haveCategory) {
        bool okId = false, okCount = false;
        const int category = categoryText.toInt(&okId);
        const int count = countText.toInt(&okCount);
        if (!okId) return refuse(QStringLiteral("类别号不正确：") + categoryText);
        if (!okCount) return refuse(QStringLiteral("数量不正确：") + countText);
        req.counts.push_back({category, count});
    }
    req.codes = codes;
    req.lessee = unit;
    req.from = from;
    req.to = to;
    req.note = note;

    AppContext ctx;
    setAppDir(dir);
    PrepareConnection(ctx.connection());
    ctx.connection().open();
    if (const QString err = loadUser(ctx, user); !err.isEmpty()) return refuse(err);
    if (const QString p = ReserveRightProblem(ctx); !p.isEmpty()) return refuse(p);
    req.user = ctx.CurrentUser;
    req.lesseeScope = ctx.ScopeLesseeCode;
    try {
        const int id = SaveReservation(ctx.connection(), req, QDate::currentDate());
        writeLine(stdout, QStringLiteral("预订成功：预订单%1，%2，%3至%4")
                              .arg(QString::number(id), req.lessee, DayText(from), DayText(to)));
    } catch (const ReservationRefused& e) {
        return refuse(e.text());
    }
    return 0;
}

} // namespace zeph
