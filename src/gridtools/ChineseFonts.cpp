/*
 * Points the Windows names of the Chinese faces at faces found on this machine, through Qt's font
 * substitution table. One face is picked per style, and a style with no candidate installed
 * borrows the face of another, so a name stays unmapped only when both picks are empty.
 */
#include "gridtools/ChineseFonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace zeph {

namespace {
// The first installed face of the list, or empty.
QString firstInstalled(const QStringList& faces) {
    const QStringList families = QFontDatabase::families();
    // The order of the wanted faces decides, not that of the installed families. A family listed
    // with a bracketed suffix, as in "AR PL UKai CN [xyz]", matches too, and its full installed
    // name is returned.
    for (const QString& f : faces)
        for (const QString& have : families)
            if (have.compare(f, Qt::CaseInsensitive) == 0 || have.startsWith(f + QLatin1String(" ["), Qt::CaseInsensitive))
                return have;
    return {};
}
} // namespace

void InstallChineseFontSubstitutions() {
    const QString song = firstInstalled({QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
                                         QStringLiteral("WenQuanYi Zen Hei")});
    const QString hei = firstInstalled({QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("WenQuanYi Zen Hei Sharp")});
    const QString kai = firstInstalled({QStringLiteral("AR PL UKai CN"), QStringLiteral("AR PL UKai TW"),
                                        QStringLiteral("AR PL UMing CN")});
    const auto map = [](const char* name, const QString& face, const QString& fallback) {
        const QString target = face.isEmpty() ? fallback : face;
        if (!target.isEmpty())
            QFont::insertSubstitution(QString::fromUtf8(name), target);
    };
    map("宋体", song, hei);
    map("新宋体", song, hei);
    map("SimSun", song, hei);
    map("黑体", hei, song);
    map("SimHei", hei, song);
    map("楷体", kai, song);
    map("楷体_GB2312", kai, song);
    map("KaiTi", kai, song);
    map("Microsoft Sans Serif", hei, song);
}

} // namespace zeph
