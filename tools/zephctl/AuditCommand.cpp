// zephctl audit: a stock-take from a file of scanned codes, with the window's answers and lists.
#include "AuditCommand.h"
#include "CtlArgs.h"
#include "CtlOutput.h"
#include "CtlUser.h"

#include "core/AppContext.h"
#include "core/Rights.h"
#include "data/AppDir.h"
#include "data/Startup.h"
#include "stocktake/StockTake.h"
#include "stocktake/StockTakeReport.h"

#include <QFile>

namespace zeph {

int RunAuditCommand(const QString& dir, const CtlArgs& args) {
    const QString unit = args.value(QStringLiteral("--unit"));
    const QString user = args.value(QStringLiteral("--user"), QStringLiteral("ADMIN"));
    const bool save = args.has(QStringLiteral("--save"));
    if (unit.trimmed().isEmpty()) return refuse(QStringLiteral("单位简称不能为空"));

    AppContext ctx;
    openIn(ctx.connection(), dir);
    Connection& c = ctx.connection();
    if (const QString err = loadUser(ctx, user); !err.isEmpty()) return refuse(err);
    if (!ctx.HasRight(RightPosition(MenuItem::StockTake)))
        return refuse(QStringLiteral("用户%1没有%2的权限！")
                          .arg(quoted(ctx.CurrentUser), MenuItemCaption(MenuItem::StockTake)));

    StockTake take = [&] {
        try {
            return StockTake::Begin(c, unit, ctx.CurrentUser);
        } catch (const StockTakeError& e) {
            throw std::runtime_error(e.text().toStdString());
        }
    }();
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) return refuse(QStringLiteral("无法读取标准输入"));
    // Line by line as bytes: a line that is not UTF-8 is one unknown code, not the end of the run.
    const QByteArray all = in.readAll();
    for (const QByteArray& line : all.split('\n'))
        take.scanBytes(c, line);
    for (const QString& line : StockTakeListing(take))
        writeLine(stdout, line);
    if (save) {
        try {
            take.save(c);
        } catch (const StockTakeError& e) {
            return refuse(e.text());
        }
        writeLine(stdout, QStringLiteral("盘点已保存（编号%1）").arg(take.id()));
    }
    return 0;
}

} // namespace zeph
