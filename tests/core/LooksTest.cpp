// What the user sees of the main window's frame: the menu's Alt+letter keys, a progress window
// whose caption shows whole, and a desktop entry that names the program where it is.
#include "core/MainLayout.h"
#include "core/ProgramSettings.h"
#include "gridtools/Messages.h"
#include "gridtools/ProgressDialog.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace zeph;

namespace {

class MainMenu : public ::testing::Test {
protected:
    void SetUp() override {
        BuildMainMenu(window.menuBar(), [this](MenuItem item, QAction* a) {
            actions[item] = a;
            QObject::connect(a, &QAction::triggered, a, [this, item] { triggered << item; });
        });
        window.setCentralWidget(new QWidget);
        window.resize(800, 500);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        window.setFocus();
    }
    QMenu* openMenu() const { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
    void closeAll() {
        while (QWidget* p = QApplication::activePopupWidget())
            p->close();
        QApplication::processEvents();
        QApplication::setActiveWindow(&window);
    }

    QMainWindow window;
    std::map<MenuItem, QAction*> actions;
    QList<MenuItem> triggered;
};

} // namespace

// Every menu and item has a letter, unique within its menu; Alt+letter opens a menu and the
// item's letter then runs it, as F10 and the arrows still do.
TEST_F(MainMenu, EveryMenuAndItemHasItsOwnAltLetter) {
    const QList<QAction*> menus = window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 4);
    EXPECT_EQ(actions.size(), size_t(kMenuItemCount));
    QSet<QString> barKeys;
    for (QAction* m : menus) {
        const QKeySequence key = QKeySequence::mnemonic(m->text());
        EXPECT_FALSE(key.isEmpty()) << m->text().toStdString();
        barKeys.insert(key.toString());
        QSet<QString> keys;
        for (QAction* a : m->menu()->actions()) {
            if (a->isSeparator()) continue;
            const QKeySequence k = QKeySequence::mnemonic(a->text());
            EXPECT_FALSE(k.isEmpty()) << a->text().toStdString();
            EXPECT_FALSE(keys.contains(k.toString())) << a->text().toStdString();
            keys.insert(k.toString());
        }
    }
    EXPECT_EQ(barKeys.size(), 4);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("日常业务(&D)"));
    EXPECT_EQ(menus[1]->text(), QStringLiteral("报表(&R)"));
    EXPECT_EQ(actions[MenuItem::Password]->text(), QStringLiteral("密码修改(&P)"));

    // Alt+S opens 系统维护; P there runs 密码修改.
    QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
    ASSERT_EQ(openMenu(), menus[2]->menu());
    QTest::keyClick(openMenu(), Qt::Key_P);
    EXPECT_EQ(triggered, QList<MenuItem>{MenuItem::Password});
    closeAll();
    // Alt+X, then L: 重新登录.
    QTest::keyClick(&window, Qt::Key_X, Qt::AltModifier);
    ASSERT_EQ(openMenu(), menus[3]->menu());
    QTest::keyClick(openMenu(), Qt::Key_L);
    EXPECT_EQ(triggered.value(1), MenuItem::Relogin);
    closeAll();
    // F10 and the arrows still walk the bar.
    QTest::keyClick(&window, Qt::Key_F10);
    ASSERT_EQ(openMenu(), menus[0]->menu());
    QTest::keyClick(openMenu(), Qt::Key_Right);
    EXPECT_EQ(openMenu(), menus[1]->menu());
    closeAll();
}

// The progress window carries the program's caption and is wide enough for it, whatever its
// label: the title bar no longer cuts it.
TEST(ProgressWindow, IsWideEnoughForItsCaption) {
    for (const QString& label : {QStringLiteral("正在计算..."), QString()}) {
        ProgressDialog p(label, QString(), 0, 100);
        p.setValue(0);
        p.show();
        QApplication::processEvents();
        EXPECT_EQ(p.windowTitle(), messageCaption());
        EXPECT_GE(p.width(), CaptionWidth(p.windowTitle()));
        p.setLabelText(QStringLiteral("正在续租..."));
        QApplication::processEvents();
        EXPECT_GE(p.width(), CaptionWidth(p.windowTitle()));
    }
}

namespace {
QString readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Runs the install line of a checkout at `root` with its data home at `data`.
int installDesktop(const QString& root, const QString& data, QString* err = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    env.remove(QStringLiteral("ZEPH_BUILD_DIR"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), {root + QStringLiteral("/scripts/install-desktop.sh")});
    p.waitForFinished(-1);
    if (err) *err = QString::fromUtf8(p.readAllStandardError());
    return p.exitCode();
}
} // namespace

// The desktop entry is written by the install line, naming the program where it is then; the
// icon is the user's copy, so nothing points into the source folder. A checkout moved to a folder
// whose name holds blanks, quotes and a dollar sign is named right after running the line there.
TEST(DesktopEntry, NamesTheProgramWhereItIsAndTheIconByName) {
    const QString source = QStringLiteral(ZEPH_SOURCE_DIR);
    EXPECT_FALSE(QFile::exists(QFileInfo(QStringLiteral(ZEPHCTL_PATH)).absolutePath() +
                               QStringLiteral("/../zeph.desktop")))
        << "the build writes no entry naming its folders";

    QTemporaryDir tmp;
    const QString moved = tmp.path() + QStringLiteral("/搬走的 \"zeph\" $HOME `x` \\ 副本");
    for (const char* f :
         {"scripts/install-desktop.sh", "app/zeph.desktop.in", "src/core/icons/zeph.svg",
          "src/core/icons/zeph-16.png", "src/core/icons/zeph-24.png", "src/core/icons/zeph-32.png",
          "src/core/icons/zeph-48.png", "src/core/icons/zeph-64.png", "src/core/icons/zeph-128.png",
          "src/core/icons/zeph-256.png"}) {
        const QString to = moved + QLatin1Char('/') + QLatin1String(f);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(to).absolutePath()));
        ASSERT_TRUE(QFile::copy(source + QLatin1Char('/') + QLatin1String(f), to)) << f;
    }
    const QString data = tmp.path() + QStringLiteral("/data home");
    QString err;
    // Not built there yet: refused, nothing written.
    EXPECT_EQ(installDesktop(moved, data, &err), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("not built"))) << err.toStdString();
    EXPECT_FALSE(QFile::exists(data + QStringLiteral("/applications/zeph.desktop")));

    const QString prog = moved + QStringLiteral("/build/bin/zeph");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(prog).absolutePath()));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), prog));
    ASSERT_EQ(installDesktop(moved, data, &err), 0) << err.toStdString();
    const QString entry = readFile(data + QStringLiteral("/applications/zeph.desktop"));
    const QStringList lines = entry.split(u'\n');
    ASSERT_EQ(lines.value(0), QStringLiteral("[Desktop Entry]"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Name=") + ApplicationTitle()));
    EXPECT_TRUE(lines.contains(QStringLiteral("Terminal=false")));
    EXPECT_FALSE(entry.contains(u'@')) << entry.toStdString(); // every placeholder filled in
    EXPECT_TRUE(lines.contains(QStringLiteral("Icon=zeph")));
    EXPECT_TRUE(lines.contains(
        QStringLiteral("Exec=\"") + tmp.path() +
        QStringLiteral("/搬走的 \\\\\"zeph\\\\\" \\\\$HOME \\\\`x\\\\` \\\\\\\\ 副本/build/bin/zeph\"")))
        << entry.toStdString();
    EXPECT_FALSE(entry.contains(source));
    EXPECT_FALSE(QImage(data + QStringLiteral("/icons/hicolor/scalable/apps/zeph.svg")).isNull());
    EXPECT_FALSE(QImage(data + QStringLiteral("/icons/hicolor/48x48/apps/zeph.png")).isNull());

    // The entry as a desktop would run it: the quoted path, unescaped, is the program.
    QString exec = entry.section(QStringLiteral("Exec="), 1).section(u'\n', 0, 0);
    exec.replace(QStringLiteral("\\\\"), QStringLiteral("\\")); // the entry's escaping
    exec = exec.mid(1, exec.size() - 2);                        // the quotes
    exec.replace(QRegularExpression(QStringLiteral("\\\\([\"`$\\\\])")),
                 QStringLiteral("\\1")); // the argument's
    EXPECT_EQ(exec, prog);
}
