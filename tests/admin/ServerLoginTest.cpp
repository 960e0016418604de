// The server's password at start: asked for when the server wants one that libpq's password file
// does not hold, asked again when wrong, kept in memory only.
#include "admin/ServerLogin.h"
#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Startup.h"
#include "support/PgServer.h"
#include "support/Zephctl.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace zeph;

namespace {

// Answers the password questions as they come, one answer each, with key presses, noting each
// question's text; an empty answer closes the question with Escape. Stops after the last answer.
void answerQuestions(const QStringList& answers, QStringList& asked) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    auto last = std::make_shared<QPointer<QInputDialog>>();
    auto next = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [=, &asked] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!dialog || (*last == dialog && dialog->isVisible())) return;
        *last = dialog;
        for (QLabel* l : dialog->findChildren<QLabel*>())
            if (!l->text().isEmpty()) asked << l->text();
        const QString typed = answers.value((*next)++);
        if (*next >= answers.size()) {
            timer->stop();
            timer->deleteLater();
        }
        auto* edit = dialog->findChild<QLineEdit*>();
        if (typed.isEmpty() || !edit) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
        }
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    timer->start();
}

} // namespace

TEST(ServerLogin, AsksForThePasswordAgainWhenWrongAndKeepsItInMemoryOnly) {
    test::PgOwnServer server(true);
    QString why;
    if (!server.up(&why)) GTEST_SKIP() << why.toStdString();
    const test::PgDatabase db = server.newDatabase();
    const QString password = QStringLiteral("Zeph-Secret'9");
    ASSERT_TRUE(
        server.sql(QStringLiteral("postgres"),
                   QStringLiteral("create role zpw login password 'zpw-初始'; alter database %1 owner to zpw")
                       .arg(db.name)));
    ASSERT_TRUE(
        server.sql(QStringLiteral("postgres"),
                   QStringLiteral("alter role zpw password '%1'").arg(QString(password).replace("'", "''"))));

    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/firm");
    QDir().mkpath(dir);
    WriteServerSetting(dir + QStringLiteral("/Database.ini"),
                       {db.host, {}, db.name, QStringLiteral("zpw"), {}});
    // The tables are made by the program's own user, as an administrator would with PGPASSWORD.
    qputenv("PGPASSWORD", password.toUtf8());
    const test::CtlRun made = test::zephctl({QStringLiteral("create"), dir, QStringLiteral("--demo")});
    qunsetenv("PGPASSWORD");
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    const QByteArray settingsBefore = [&] {
        QFile f(dir + QStringLiteral("/Database.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    setAppDir(dir);
    SetServerPassword(QString());
    QStringList asked;
    // The first answer is wrong, so a second question follows.
    answerQuestions({QStringLiteral("wrong"), password}, asked);
    EXPECT_TRUE(ConnectToServer(nullptr));
    ASSERT_EQ(asked.size(), 2) << asked.join('|').toStdString();
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("数据库服务器（%1/%2）需要密码。").arg(db.host, db.name)))
        << asked[0].toStdString();
    EXPECT_TRUE(
        asked[1].startsWith(QStringLiteral("数据库服务器（%1/%2）的密码不正确。").arg(db.host, db.name)))
        << asked[1].toStdString();
    EXPECT_EQ(ServerPassword(), password);
    {
        Connection c;
        PrepareConnection(c);
        EXPECT_GT(c.scalar(QStringLiteral("select count(*) from 设备资料表")).toInt(), 0);
    }
    // Nothing of it was written: the settings are as they were.
    QFile f(dir + QStringLiteral("/Database.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), settingsBefore);

    // Cancelling the question ends the start.
    SetServerPassword(QString());
    asked.clear();
    answerQuestions({QString()}, asked);
    EXPECT_FALSE(ConnectToServer(nullptr));
    EXPECT_EQ(asked.size(), 1);
    setAppDir(QString());
}
