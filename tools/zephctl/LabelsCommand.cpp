// zephctl labels: the equipment window's "打印标签" without the window, into a PDF file.
#include "LabelsCommand.h"
#include "CtlArgs.h"
#include "CtlOutput.h"
#include "CtlUser.h"

#include "core/AppContext.h"
#include "core/Rights.h"
#include "data/AppDir.h"
#include "data/Startup.h"
#include "printing/LabelSheet.h"

#include <QDir>

namespace zeph {

// Prints equipment labels into a PDF file, either for one category or for a list of codes. Every
// option is checked before the database is opened, so a mistyped one is refused without opening
// it. The user is loaded next, because the right check, the firm name and the labels all work on
// the context filled by then. The PDF comes last, once there is at least one label to print.
int RunLabelsCommand(const QString& dir, const CtlArgs& args) {
    const QString layoutKey = args.value(QStringLiteral("--layout"));
    const QString out = args.value(QStringLiteral("--out"));
    const QString categoryText = args.value(QStringLiteral("--category"));
    const QString startText = args.value(QStringLiteral("--start"));
    const QString user = args.value(QStringLiteral("--user"), QStringLiteral("ADMIN"));
    const bool haveCategory = args.has(QStringLiteral("--category")),
               haveStart = args.has(QStringLiteral("--start"));
    const QStringList& codes = args.args;
    const LabelLayout* layout = LabelLayoutOf(layoutKey);
    // True when both forms are given and when neither is. With --category 5 and no codes it
    // compares true with false, so the run goes on.
    if (haveCategory == !codes.isEmpty())
        return args.usageError(QStringLiteral("给出 --category 或设备编码，两者取其一"));
    if (!layout) return refuse(QStringLiteral("标签版式不正确：") + quoted(layoutKey));
    if (out.isEmpty()) return refuse(QStringLiteral("输出文件名为空"));
    if (!out.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return refuse(QStringLiteral("输出文件须为.pdf文件：") + quoted(out));
    bool ok = true;
    // Without --category, ok keeps its starting value true and the check below passes.
    const int categoryId = haveCategory ? categoryText.toInt(&ok) : 0;
    if (!ok) return refuse(QStringLiteral("类别号不正确：") + quoted(categoryText));
    const int start = haveStart ? startText.toInt(&ok) : 1;
    // The upper bound depends on the layout, so the null check on layout has to come first. With
    // 24 labels to a page, 24 is accepted and 25 refused.
    if (!ok || start < 1 || start > layout->perPage())
        return refuse(QStringLiteral("起始标签须在1到%1之间：").arg(layout->perPage()) + quoted(startText));
    for (const QString& code : codes)
        if (codes.count(code) > 1) return refuse(QStringLiteral("设备编码%1重复！").arg(quoted(code)));
    // A relative --out is resolved against the current directory, not against dir.
    const QString outPath = QDir().absoluteFilePath(out);

    AppContext ctx;
    openIn(ctx.connection(), dir);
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
