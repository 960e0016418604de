#pragma once
// Reading printed labels back: the PDF's pages rendered with pdftoppm, each label's place cut out
// of its page where the layout puts it, and every piece decoded with zbarimg. A code that decodes
// from the place of its label is a label a scanner reads.
#include "printing/LabelSheet.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

namespace zeph::test {

// The decoded text of every label place of every page, in order; "" for a place without a code.
inline QStringList DecodeLabelPlaces(const QString& pdf, const LabelLayout& layout, const QString& workDir) {
    constexpr int dpi = 300;
    QDir().mkpath(workDir);
    QProcess render;
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), pdf,
                  workDir + QStringLiteral("/page")});
    render.waitForFinished(120000);
    EXPECT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    QStringList pages = QDir(workDir).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name);
    const auto px = [](double mm) { return int(mm / 25.4 * dpi + 0.5); };
    QStringList pieces;
    for (const QString& page : pages) {
        const QImage image(workDir + u'/' + page);
        EXPECT_FALSE(image.isNull()) << page.toStdString();
        for (int place = 0; place < layout.perPage(); ++place) {
            const double x = layout.left + (place % layout.columns) * (layout.labelWidth + layout.gapX);
            const double y = layout.top + (place / layout.columns) * (layout.labelHeight + layout.gapY);
            const QString file =
                workDir +
                QStringLiteral("/cut-%1-%2.png").arg(pieces.size(), 5, 10, QLatin1Char('0')).arg(place);
            EXPECT_TRUE(image.copy(px(x), px(y), px(layout.labelWidth), px(layout.labelHeight)).save(file));
            pieces << file;
        }
    }
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"),
               QStringList{QStringLiteral("--xml"), QStringLiteral("-q")} + pieces);
    zbar.waitForFinished(300000);
    const QString xml = QString::fromUtf8(zbar.readAllStandardOutput());
    QStringList decoded(pieces.size());
    static const QRegularExpression source(QStringLiteral("<source href='([^']*)'>(.*?)</source>"),
                                           QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression data(
        QStringLiteral("<data( format='base64')?[^>]*><!\\[CDATA\\[(.*?)\\]\\]></data>"),
        QRegularExpression::DotMatchesEverythingOption);
    // The listing gives text beyond ASCII as base64 of mangled bytes; the plain output of one
    // image decodes it as the UTF-8 its designator names.
    const auto plain = [](const QString& file) {
        QProcess one;
        one.start(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), file});
        one.waitForFinished(60000);
        return QString::fromUtf8(one.readAllStandardOutput()).trimmed();
    };
    for (auto it = source.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        const qsizetype at = pieces.indexOf(m.captured(1));
        QStringList found;
        for (auto d = data.globalMatch(m.captured(2)); d.hasNext();) {
            const auto dm = d.next();
            found << (dm.captured(1).isEmpty() ? dm.captured(2) : plain(m.captured(1)));
        }
        if (at >= 0) decoded[at] = found.join(u'+'); // two codes in one place would show as a+b
    }
    return decoded;
}

} // namespace zeph::test
