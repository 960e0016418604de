// zephctl labels: the equipment window's "打印标签" without the window, into a PDF file.
#include "LabelsCommand.h"
#include "CtlOutput.h"
#include "CtlUser.h"

#include "core/AppContext.h"
#include "core/Rights.h"
#include "data/AppDir.h"
#include "data/Startup.h"
#include "printing/LabelSheet.h"

#include <QDir>

namespace zeph {

int RunLabelsCommand(const QString& dir, const QStringList& args) {
    const QString usage =
        QStringLiteral("用法：zephctl labels DIR (--category 类别号 | 设备编码...) --layout "
                       "3x8|2x7|60x40 --out 文件.pdf [--start N] [--user 用户名]");
    QString layoutKey, out, categoryText, startText, user = QStringLiteral("ADMIN");
    bool haveCategory = false, haveStart = false;
    QStringList codes;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool option = a.startsWith(QLatin1String("--"));
        if (option && i + 1 >= args.size()) return refuse(usage);
        if (a == QLatin1String("--layout"))
            layoutKey = args[++i];
        else if (a == QLatin1String("--out"))
            out = args[++i];
        else if (a == QLatin1String("--category"))
            categoryText = args[++i], haveCategory = true;
        else if (a == QLatin1String("--start"))
            startText = args[++i], haveStart = true;
        else if (a == QLatin1String("--user"))
            user = args[++i];
        else if (option)
            return refuse(usage);
        else
            codes << a;
    }
    const LabelLayout* layout = LabelLayoutOf(layoutKey);
    if (!layout) return refuse(QStringLiteral("标签版式不正确：") + quoted(layoutKey) + u'\n' + usage);
    if (out.isEmpty() || haveCategory == !codes.isEmpty()) return refuse(usage);
    if (!out.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return refuse(QStringLiteral("输出文件须为.pdf文件：") + quoted(out));
    bool ok = true;
    const int categoryId = haveCategory ? categoryText.toInt(&ok) : 0;
    if (!ok) return refuse(QStringLiteral("类别号不正确：") + quoted(categoryText));
    const int start = haveStart ? startText.toInt(&ok) : 1;
    if (!ok || start < 1 || start > layout->perPage())
        return refuse(QStringLiteral("起始标签须在1到%1之间：").arg(layout->perPage()) + quoted(startText));
    for (const QString& code : codes)
        if (codes.count(code) > 1) return refuse(QStringLiteral("设备编码%1重复！").arg(quoted(code)));
    const QString outPath = QDir().absoluteFilePath(out);

    AppContext ctx;
    setAppDir(dir);
    PrepareConnection(ctx.connection());
    ctx.connection().open();
    if (const QString err = loadUser(ctx, user); !err.isEmpty()) return refuse(err);
    // Labels come from the equipment maintenance window: its right prints them.
    if (!ctx.HasRight(RightPosition(MenuItem::Equipment)))
        return refuse(QStringLiteral("用户%1没有%2的权限！")
                          .arg(quoted(ctx.CurrentUser), MenuItemCaption(MenuItem::Equipment)));

    LabelJob job;
    job.layout = *layout;
    job.startAt = start;
    job.firmName = ReadFirmName(ctx.connection());
    job.labels = haveCategory ? ReadLabelsOfCategory(ctx.connection(), categoryId)
                              : ReadLabelsOfCodes(ctx.connection(), codes);
    if (job.labels.empty()) return refuse(QStringLiteral("该分类下没有设备，未打印标签。"));
    const int pages = PrintLabelsToPdf(job, outPath);
    writeLine(stdout, QStringLiteral("%1\t%2个标签\t%3页").arg(outPath).arg(job.labels.size()).arg(pages));
    return 0;
}

} // namespace zeph
