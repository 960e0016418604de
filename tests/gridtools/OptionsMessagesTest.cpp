/*
 * Covers the option store and the message boxes. Options live in a UTF-8 INI file: ReadOption and
 * WriteOption work directly against the disk, while OptionFile keeps its writes in memory until
 * save(). The message tests answer questions through a ScriptedPrompter, or let a timer close the
 * real box when no prompter is installed. Several tests read or replace the raw file, so they
 * depend on the exact text written.
 */
#include "data/IniFile.h"
#include "gridtools/Messages.h"
#include "gridtools/Options.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

using namespace zeph;

TEST(Options, PlainUtf8IniWithKeysAsWritten) {
    test::TestDb db;
    EXPECT_EQ(ReadOption(QStringLiteral("从未写过")), QString());
    WriteOption(QStringLiteral("TSheBeiWHForm.DBGridEhCar布局"), QStringLiteral("0,80;1,120"));
    EXPECT_EQ(ReadOption(QStringLiteral("TSheBeiWHForm.DBGridEhCar布局")), QStringLiteral("0,80;1,120"));
    // Reading the raw bytes checks the section line and the key as stored, which a read through
    // the same code could not show.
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
    // The removal comes first because mkpath cannot create a folder where a file of that name
    // exists.
    QDir().mkpath(optionFilePath()); // a folder where the file should be
    WriteOption(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(ReadOption(QStringLiteral("k")), QString());
}

TEST(Options, KeysWithEqualsAndOtherIniCharactersReadBack) {
    test::TestDb db;
    // Grid-format keys end with the user name, which may hold any character.
    const QString base = QStringLiteral("核算续租单位清单XuZuFormDBGridEh1");
    // These include keys with '=', keys that look like comments or sections, keys with outer
    // spaces or a line break, and one already holding "%3D", the text that '=' is turned into. The
    // bare base is a prefix of several others, so a cut-off key would collide with it.
    const QStringList keys = {
        base + QStringLiteral("a=b"),  base + QStringLiteral("=="),       base + QStringLiteral("50%"),
        base + QStringLiteral("%3D"),  base + QStringLiteral("x "),       QStringLiteral(" lead"),
        QStringLiteral(";comment"),    QStringLiteral("#hash"),           QStringLiteral("[sect]"),
        base + QStringLiteral("a\nb"), base + QStringLiteral("王;五#[]"), base,
    };
    // The values hold '=' too, so a line must be split at its first '=' and no later one.
    for (int i = 0; i < keys.size(); ++i)
        WriteOption(keys[i], QStringLiteral("v%1=x").arg(i));
    OptionFile batch;
    batch.write(base + QStringLiteral("批=量"), QStringLiteral("b"));
    batch.save();
    for (int i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(ReadOption(keys[i]), QStringLiteral("v%1=x").arg(i)) << keys[i].toStdString();
        // Both reading paths must agree on every key.
        EXPECT_EQ(OptionFile().read(keys[i]), QStringLiteral("v%1=x").arg(i)) << keys[i].toStdString();
    }
    EXPECT_EQ(ReadOption(base + QStringLiteral("批=量")), QStringLiteral("b"));
    EXPECT_EQ(ReadOption(base + QStringLiteral("a")), QString()); // no key swallowed another

    // A plain INI reader (key up to the first '=', trimmed; ';' and '#' lines are comments)
    // sees one key per written key, each mapping to its value.
    QFile f(optionFilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A map merges equal keys, so the size check below fails if two written keys look the same to
    // a plain reader. The extra one counted there is the batch key.
    QMap<QString, QString> plain;
    for (const QString& raw : QString::fromUtf8(f.readAll()).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#') || line.startsWith(u'['))
            continue;
        const int eq = line.indexOf(u'=');
        // Above 0, not merely found: a line beginning with '=' would have an empty key.
        ASSERT_GT(eq, 0) << line.toStdString();
        plain.insert(line.left(eq).trimmed(), line.mid(eq + 1));
    }
    EXPECT_EQ(plain.size(), keys.size() + 1);
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(plain.value(OptionKeyInFile(keys[i])), QStringLiteral("v%1=x").arg(i));
    EXPECT_EQ(OptionKeyInFile(base + QStringLiteral("a=b")), base + QStringLiteral("a%3Db"));
    EXPECT_EQ(OptionKeyInFile(base), base); // ordinary keys stand as written
}

TEST(Options, OptionFileWritesBackOnlyWhenAKeyWasWritten) {
    test::TestDb db;
    QFile::remove(optionFilePath());
    {
        // A missing file reads as empty, and reading through a const object does not create one.
        const OptionFile nothing;
        EXPECT_EQ(nothing.read(QStringLiteral("k")), QString());
    }
    OptionFile untouched;
    untouched.save();
    EXPECT_FALSE(QFile::exists(optionFilePath())); // nothing written: no file made

    WriteOption(QStringLiteral("旧键"), QStringLiteral("1"));
    // Created after the old key was written, so it starts with that value; it then both adds a key
    // and overwrites an existing one.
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
        // The block closes the file before OptionFile reads it.
        QFile f(optionFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("; 手写的说明\n[系统选项]\nk=v\n").toUtf8());
    }
    OptionFile reader;
    EXPECT_EQ(reader.read(QStringLiteral("k")), QStringLiteral("v"));
    // No key was written through this object, so saving must leave the file as it stands.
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
    // The write itself stays in memory; it is save() that meets the folder and must return
    // quietly.
    blocked.write(QStringLiteral("k"), QStringLiteral("v"));
    blocked.save();
    EXPECT_EQ(ReadOption(QStringLiteral("k")), QString());
}

TEST(Messages, ThePrompterInUseCanBeAskedFor) {
    // Null means that no prompter is installed, which also shows that earlier tests left none
    // behind.
    EXPECT_EQ(prompter(), nullptr);
    {
        ScriptedPrompter outer;
        EXPECT_EQ(prompter(), &outer);
        {
            ScriptedPrompter inner;
            EXPECT_EQ(prompter(), &inner);
        }
        // Destroying the inner prompter brings back the one it replaced, so prompters must end in
        // the reverse order of their creation, as nested scopes guarantee.
        EXPECT_EQ(prompter(), &outer);
    }
    EXPECT_EQ(prompter(), nullptr);
}

TEST(Messages, ScriptedAnswersAndTheCloseBoxCountsAsCancel) {
    {
        ScriptedPrompter p;
        // One answer is queued for the first question. The second finds none left and is answered
        // OK.
        p.answer(false);
        EXPECT_FALSE(AskOkCancel(QStringLiteral("确认删除吗?")));
        EXPECT_TRUE(AskOkCancel(QStringLiteral("再问一次")));
        ShowWarning(QStringLiteral("警告"));
        ShowInfo(QStringLiteral("信息"));
        // Questions, warnings and information share one log in the order shown, so index 2 is the
        // warning.
        EXPECT_EQ(p.texts(), QStringList({"确认删除吗?", "再问一次", "警告", "信息"}));
        EXPECT_EQ(p.messages()[2].kind, MessageKind::Warning);
    }
    // The real box, closed by its close box, answers Cancel.
    QString caption;
    // AskOkCancel blocks in its own event loop, so the timer must be started beforehand; it fires
    // inside that loop and closes the visible box. The prompter above has gone out of scope, so
    // the real box appears.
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

TEST(Messages, ShortMessagesAreAtLeastAsWideAsTheirCaption) {
    const QString caption = messageCaption();
    // The smallest width that shows the whole caption; it is the bound for all the boxes below.
    const int need = CaptionWidth(caption);
    // A bare box with a short text is narrower than its caption needs: the fault being guarded.
    QMessageBox bare(QMessageBox::Warning, caption, QStringLiteral("好"), QMessageBox::Ok);
    bare.show();
    QApplication::processEvents();
    EXPECT_LT(bare.width(), need);
    for (MessageKind kind : {MessageKind::Warning, MessageKind::Information, MessageKind::Question}) {
        // One character, a short sentence and 200 characters: widening for the caption must hold
        // for long texts as well.
        for (const QString& text :
             {QStringLiteral("好"), QStringLiteral("用户名空！"), QString(200, u'长')}) {
            QMessageBox box;
            PrepareMessageBox(box, kind, caption, text);
            // The box gets its final size when it is shown and its events have run, so the width
            // is read after both.
            box.show();
            QApplication::processEvents();
            EXPECT_GE(box.width(), need) << text.size();
            EXPECT_EQ(box.windowTitle(), caption);
            box.hide();
        }
    }
}
