// What the program sets up at start: date formats of the editors, Qt's own texts in Chinese,
// the program icon and desktop entry, and the last-resort error handler.
#include "core/ProgramSettings.h"
#include "data/DbError.h"
#include "gridtools/Messages.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QTimeEdit>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace zeph;

TEST(ProgramStart, DateEditorsWithoutTheirOwnFormatShowTheProgramFormats) {
    ApplyProgramDateFormats();
    ApplyProgramDateFormats(); // a second call changes nothing
    const QDate day(2013, 5, 7);
    const QTime time(4, 5, 9);
    QWidget window;
    auto* date = new QDateEdit(day, &window);
    auto* dateTime = new QDateTimeEdit(QDateTime(day, time), &window);
    auto* timeOnly = new QTimeEdit(time, &window);
    auto* own = new QDateEdit(day, &window);
    own->setDisplayFormat(QStringLiteral("yyyy年M月d日"));
    auto* later = new QDateEdit(day); // polished before it is ever shown
    later->ensurePolished();
    window.show();
    EXPECT_EQ(date->displayFormat(), QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(date->text(), QStringLiteral("2013-05-07"));
    EXPECT_EQ(dateTime->text(), QStringLiteral("2013-05-07 4:05:09"));
    EXPECT_EQ(timeOnly->text(), QStringLiteral("4:05:09"));
    EXPECT_EQ(own->text(), QStringLiteral("2013年5月7日"));
    EXPECT_EQ(later->text(), QStringLiteral("2013-05-07"));
    delete later;
    // Keys still move between the parts of the program's format.
    date->setFocus();
    date->setCurrentSection(QDateTimeEdit::MonthSection);
    date->stepBy(1);
    EXPECT_EQ(date->text(), QStringLiteral("2013-06-07"));
    EXPECT_EQ(ProgramDateFormat(QLocale::LongFormat), QStringLiteral("yyyy'年'M'月 'd'日'"));
    EXPECT_EQ(ProgramDateFormat(QLocale::ShortFormat), QStringLiteral("yyyy-MM-dd"));
}

TEST(ProgramStart, QtsOwnTextsAreChinese) {
    ASSERT_TRUE(InstallQtChineseTranslations()) << "qtbase_zh_CN.qm (qt6-translations-l10n) missing";
    QLineEdit edit(QStringLiteral("文字"));
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    int texts = 0;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        ++texts;
        bool han = false;
        for (QChar c : a->text())
            han = han || c.script() == QChar::Script_Han;
        EXPECT_TRUE(han) << a->text().toStdString();
    }
    EXPECT_GE(texts, 6); // undo, redo, cut, copy, paste, delete, select all
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    for (QAbstractButton* b : buttons.buttons()) {
        bool han = false;
        for (QChar c : b->text())
            han = han || c.script() == QChar::Script_Han;
        EXPECT_TRUE(han) << b->text().toStdString();
    }
}

TEST(ProgramStart, EveryWindowCarriesTheProgramIcon) {
    const QIcon icon = ProgramIcon();
    ASSERT_FALSE(icon.isNull());
    for (int s : {16, 32, 48, 256}) {
        const QImage img = icon.pixmap(s, s).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(img.width(), s);
        // drawn, not blank: opaque in the middle, in more than one colour
        EXPECT_EQ(qAlpha(img.pixel(s / 2, s / 2)), 255) << s;
        QSet<QRgb> colours;
        for (int y = 0; y < s; y += std::max(1, s / 16))
            for (int x = 0; x < s; x += std::max(1, s / 16))
                colours.insert(img.pixel(x, y));
        EXPECT_GT(colours.size(), 3) << s;
    }
    PrepareApplication();
    EXPECT_EQ(QApplication::windowIcon().pixmap(32).toImage(), icon.pixmap(32).toImage());
    QDialog dialog; // a window of its own inherits it
    EXPECT_EQ(dialog.windowIcon().pixmap(32).toImage(), icon.pixmap(32).toImage());
    EXPECT_EQ(QApplication::applicationName(), ApplicationTitle());
}

namespace {
// An object whose event handler fails the way a window's handler fails on an engine error.
class Failing : public QObject {
public:
    int kind = 0;
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) return QObject::event(e);
        if (kind == 0) throw DbError(DbError::Code::Full, QStringLiteral("磁盘已满"));
        if (kind == 1) throw std::runtime_error("内存不足");
        throw 42;
    }
};
} // namespace

TEST(ProgramStart, AnErrorEscapingAHandlerIsShownAndTheProgramGoesOn) {
    ScriptedPrompter prompter;
    Failing target;
    const QStringList expected = {QStringLiteral("磁盘已满"), QStringLiteral("内存不足"),
                                  QStringLiteral("程序内部错误")};
    for (int kind = 0; kind < 3; ++kind) {
        target.kind = kind;
        QEvent e(QEvent::User);
        bool threw = false;
        try {
            // Qt's own delivery lets the error through: without a handler it ends the program.
            QCoreApplication::instance()->QCoreApplication::notify(&target, &e);
        } catch (...) {
            threw = true;
        }
        EXPECT_TRUE(threw);
        const bool handled =
            DeliverShowingErrors([&] { return QCoreApplication::instance()->notify(&target, &e); });
        EXPECT_FALSE(handled);
        ASSERT_EQ(prompter.messages().size(), size_t(kind + 1));
        EXPECT_TRUE(prompter.last().contains(expected[kind])) << prompter.last().toStdString();
        EXPECT_EQ(prompter.messages().back().kind, MessageKind::Warning);
    }
    // An event that works is delivered as before.
    QEvent ok(QEvent::None);
    EXPECT_FALSE(DeliverShowingErrors([&] { return QCoreApplication::instance()->notify(&target, &ok); }));
    EXPECT_TRUE(DeliverShowingErrors([] { return true; }));
    EXPECT_EQ(prompter.messages().size(), 3u);
}
