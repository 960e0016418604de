#include "data/IniFile.h"
#include "gridtools/Messages.h"
#include "gridtools/Options.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

using namespace zeph;

TEST(Options, PlainUtf8IniWithKeysAsWritten) {
    test::TestDb db;
    EXPECT_EQ(ReadOption(QStringLiteral("从未写过")), QString());
    WriteOption(QStringLiteral("TSheBeiWHForm.DBGridEhCar布局"), QStringLiteral("0,80;1,120"));
    WriteOption(QStringLiteral("a=b"), QStringLiteral("x")); // a key cannot hold '=': the reader keeps what it can
    EXPECT_EQ(ReadOption(QStringLiteral("TSheBeiWHForm.DBGridEhCar布局")), QStringLiteral("0,80;1,120"));
    QFile f(optionFilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("[系统选项]\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("TSheBeiWHForm.DBGridEhCar布局=0,80;1,120\n")));

    // A damaged file reads as empty values, never an error.
    f.close();
    QFile bad(optionFilePath());
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("\xff\xfe[\x00garbage\n=\n[系统选项\nkey");
    bad.close();
    EXPECT_EQ(ReadOption(QStringLiteral("key")), QString());
    // A write into an unwritable place is swallowed.
    QFile::remove(optionFilePath());
    QDir().mkpath(optionFilePath()); // a folder where the file should be
    WriteOption(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(ReadOption(QStringLiteral("k")), QString());
}

TEST(Options, OptionFileWritesBackOnlyWhenAKeyWasWritten) {
    test::TestDb db;
    QFile::remove(optionFilePath());
    {
        const OptionFile nothing;
        EXPECT_EQ(nothing.read(QStringLiteral("k")), QString());
    }
    OptionFile untouched;
    untouched.save();
    EXPECT_FALSE(QFile::exists(optionFilePath())); // nothing written: no file made

    WriteOption(QStringLiteral("旧键"), QStringLiteral("1"));
    OptionFile o;
    EXPECT_EQ(o.read(QStringLiteral("旧键")), QStringLiteral("1"));
    o.write(QStringLiteral("新键"), QStringLiteral("2"));
    o.write(QStringLiteral("旧键"), QStringLiteral("3"));
    EXPECT_EQ(o.read(QStringLiteral("新键")), QStringLiteral("2"));
    EXPECT_EQ(ReadOption(QStringLiteral("新键")), QString()); // not on disk before save
    o.save();
    EXPECT_EQ(ReadOption(QStringLiteral("新键")), QStringLiteral("2"));
    EXPECT_EQ(ReadOption(QStringLiteral("旧键")), QStringLiteral("3"));

    // A file kept as it is when nothing is written: a comment line survives.
    {
        QFile f(optionFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("; 手写的说明\n[系统选项]\nk=v\n").toUtf8());
    }
    OptionFile reader;
    EXPECT_EQ(reader.read(QStringLiteral("k")), QStringLiteral("v"));
    reader.save();
    {
        QFile f(optionFilePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(f.readAll()).startsWith(QStringLiteral("; 手写的说明")));
    }

    // A save into an unwritable place is swallowed.
    QFile::remove(optionFilePath());
    QDir().mkpath(optionFilePath());
    OptionFile blocked;
    blocked.write(QStringLiteral("k"), QStringLiteral("v"));
    blocked.save();
    EXPECT_EQ(ReadOption(QStringLiteral("k")), QString());
}

TEST(Messages, ThePrompterInUseCanBeAskedFor) {
    EXPECT_EQ(prompter(), nullptr);
    {
        ScriptedPrompter outer;
        EXPECT_EQ(prompter(), &outer);
        {
            ScriptedPrompter inner;
            EXPECT_EQ(prompter(), &inner);
        }
        EXPECT_EQ(prompter(), &outer);
    }
    EXPECT_EQ(prompter(), nullptr);
}

TEST(Messages, ScriptedAnswersAndTheCloseBoxCountsAsCancel) {
    {
        ScriptedPrompter p;
        p.answer(false);
        EXPECT_FALSE(AskOkCancel(QStringLiteral("确认删除吗?")));
        EXPECT_TRUE(AskOkCancel(QStringLiteral("再问一次")));
        ShowWarning(QStringLiteral("警告"));
        ShowInfo(QStringLiteral("信息"));
        EXPECT_EQ(p.texts(), QStringList({"确认删除吗?", "再问一次", "警告", "信息"}));
        EXPECT_EQ(p.messages()[2].kind, MessageKind::Warning);
    }
    // The real box, closed by its close box, answers Cancel.
    QString caption;
    QTimer::singleShot(50, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                caption = box->windowTitle();
                box->close();
            }
    });
    EXPECT_FALSE(AskOkCancel(QStringLiteral("关闭即取消?")));
    EXPECT_EQ(caption, QStringLiteral("ZEPH设备租赁管理系统"));
}
