// zephctl reserve DIR --unit U --from D --to D (CODE... | --category ID --count N) [--note TEXT]
// [--user NAME]: a booking for a lessee, for --user (default ADMIN) with the booking window's right
// and lessee scope, decided under the write lock by the window's routine.
#include "ReserveCommand.h"
#include "CtlArgs.h"
#include "CtlOutput.h"
#include "CtlUser.h"

#include "core/AppContext.h"
#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Startup.h"
#include "reservations/Reservations.h"

#include <QDate>

namespace zeph {

// Books equipment for a lessee over a period, either as named pieces or as a number of pieces from
// a category. The request is filled in two steps: what the arguments give before the database is
// opened, then the user's name and lessee scope, which are known only after loadUser.
// SaveReservation makes the final decision, and its refusal is printed like the earlier ones.
int RunReserveCommand(const QString& dir, const CtlArgs& args) {
    const QString unit = args.value(QStringLiteral("--unit"));
    const QString fromText = args.value(QStringLiteral("--from"));
    const QString toText = args.value(QStringLiteral("--to"));
    const QString categoryText = args.value(QStringLiteral("--category"));
    const QString countText = args.value(QStringLiteral("--count"));
    const QString note = args.value(QStringLiteral("--note"));
    const QString user = args.value(QStringLiteral("--user"), QStringLiteral("ADMIN"));
    const bool haveCategory = args.has(QStringLiteral("--category")),
               haveCount = args.has(QStringLiteral("--count"));
    const QStringList& codes = args.args;
    // --category and --count must come together, and exactly one form must be used. Codes alone
    // compare false with true and pass; codes plus a category, or neither, are refused.
    if (haveCategory != haveCount || (haveCategory == !codes.isEmpty()))
        return args.usageError(QStringLiteral("给出设备编码，或 --category 与 --count，两者取其一"));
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
    // Empty in the category form, just as counts stays empty in the code form, so the request
    // carries one of the two.
    req.codes = codes;
    req.lessee = unit;
    req.from = from;
    req.to = to;
    req.note = note;

    AppContext ctx;
    openIn(ctx.connection(), dir);
    if (const QString err = loadUser(ctx, user); !err.isEmpty()) return refuse(err);
    if (const QString p = ReserveRightProblem(ctx); !p.isEmpty()) return refuse(p);
    req.user = ctx.CurrentUser;
    req.lesseeScope = ctx.ScopeLesseeCode;
    try {
        const int id = SaveReservation(ctx.connection(), req, QDate::currentDate());
        // The four texts go into a single arg call, which fills all places at once, so a percent
        // sign in the lessee's name is not taken for a place marker. That call takes strings,
        // hence the conversion of id.
        writeLine(stdout, QStringLiteral("预订成功：预订单%1，%2，%3至%4")
                              .arg(QString::number(id), req.lessee, DayText(from), DayText(to)));
    } catch (const ReservationRefused& e) {
        // Only a refused booking is handled here; other exceptions pass up to main, which prints
        // them and returns 1.
        return refuse(e.text());
    }
    return 0;
}

} // namespace zeph
