// The first start in a data folder without a database offers an empty or a demo database, made by
// the routine `zephctl create` uses; and the support dialog shows and copies the program's log.
#include "admin/FirstStartDialog.h"
#include "admin/TAboutForm.h"
#include "core/AppContext.h"
#include "core/SupportLog.h"
#include "core/WindowOpener.h"
#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Startup.h"
#include "gridtools/Messages.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace zeph;

namespace {
// Points the global program folder at dir and leaves it there, so the caller has to reset it. The
// connection is prepared from that folder and closes when the function returns.
int users(const QString& dir) {
    setAppDir(dir);
    Connection c;
    PrepareConnection(c);
    c.open();
    return c.scalar(QStringLiteral("select count(*) from 用户权限表")).toInt();
}
} // namespace

TEST(FirstStart, MakesAnEmptyOrDemoDatabaseOrStaysWithTheReason) {
    ScriptedPrompter prompter;
    struct Case {
        const char* button; // clicked; none: Enter pressed where the focus is when the dialog opens
        int users;
    };
    // The number of users tells the two databases apart: 0 in the empty one, 2 in the demo. Enter
    // must lead to the demo as well.
    for (const Case c : {Case{"BtnEmpty", 0}, Case{"BtnDemo", 2}, Case{nullptr, 2}}) {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("new/zeph")); // not there yet
        setAppDir(dir);
        // The dialog is shown without its own event loop, so the test can click it and then read
        // its result.
        FirstStartDialog d(appDir());
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
        EXPECT_TRUE(d.LabelText->text().contains(QDir::toNativeSeparators(QDir::cleanPath(dir))));
        const char* what = c.button ? c.button : "Enter";
        if (c.button) {
            // Finds the button by its object name, so the names in the table must match those set
            // in the dialog.
            QTest::mouseClick(d.findChild<QPushButton*>(QString::fromLatin1(c.button)), Qt::LeftButton);
        } else {
            // Keyboard focus belongs to the active window; being visible on screen is not enough
            // for focusWidget to return the button.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
            ASSERT_EQ(QApplication::focusWidget(), d.BtnDemo);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        EXPECT_EQ(d.result(), QDialog::Accepted) << what;
        EXPECT_FALSE(d.isVisible());
        ASSERT_TRUE(QFile::exists(dir + QStringLiteral("/MainData.mdb"))) << what;
        EXPECT_EQ(users(dir), c.users) << what;
        EXPECT_TRUE(prompter.texts().isEmpty());
        setAppDir({});
    }

    // A file that appeared meanwhile (another program's first start) is never overwritten: the
    // dialog says so and stays.
    QTemporaryDir tmp;
    setAppDir(tmp.path());
    // Built while the folder is still empty. The file is put there afterwards, so the clash first
    // shows when the button is clicked.
    FirstStartDialog d(appDir());
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    {
        // The block closes the file, which writes its content to disk before the dialog tries to
        // create the database.
        QFile other(tmp.filePath(QStringLiteral("MainData.mdb")));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("someone else's");
    }
    QTest::mouseClick(d.BtnDemo, Qt::LeftButton);
    // The prompter is the one used in the loop, where it stayed empty, so this single message
    // comes from the failed click.
    ASSERT_EQ(prompter.texts().size(), 1);
    EXPECT_TRUE(prompter.last().startsWith(QStringLiteral("新建数据库失败：")))
        << prompter.last().toStdString();
    EXPECT_TRUE(prompter.last().contains(QStringLiteral("不会覆盖")));
    EXPECT_TRUE(d.isVisible());
    QFile kept(tmp.filePath(QStringLiteral("MainData.mdb")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("someone else's"));
    QTest::mouseClick(d.BtnQuit, Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    // With a database there, nothing is offered.
    EXPECT_TRUE(OfferFirstDatabase());
    setAppDir({});
}

TEST(SupportDialog, ShowsTheLogAndCopiesIt) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("zeph.log"));
    // From here on Qt's own messages such as qWarning go to the log, beside the lines written
    // directly through WriteSupportLog. Both must be there before the window is made.
    InstallSupportLog(path);
    qWarning("first warning");
    WriteSupportLog(QtCriticalMsg, QStringLiteral("数据库文件已损坏"));
    AppContext ctx;
    TAboutForm f(ctx, WindowRequest{});
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    const QString shown = f.MemoLog->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("警告 first warning"))) << shown.toStdString();
    // The newest entry has to be the last line, closed by a line break.
    EXPECT_TRUE(shown.endsWith(QStringLiteral("错误 数据库文件已损坏\n"))) << shown.toStdString();
    EXPECT_TRUE(f.MemoLog->isReadOnly());
    // The button and the log box must lie within the window, or the user could not reach them.
    EXPECT_LE(f.BtnCopyLog->geometry().bottom(), f.height());
    EXPECT_LE(f.MemoLog->geometry().right(), f.width());
    // Emptied so that text left from before cannot satisfy the comparison.
    QApplication::clipboard()->clear();
    QTest::mouseClick(f.BtnCopyLog, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("日志文件：") + path + u'\n' + shown);
    // The message handler is global to the process. It is removed before the temporary folder with
    // the log file goes away, so later tests do not write there.
    qInstallMessageHandler(nullptr);
    SetWarningLog(nullptr);
}
