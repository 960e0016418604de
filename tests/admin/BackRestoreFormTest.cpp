// The backup window driven by clicks: its paths, labels and messages around the routines.
#include "admin/BackupRestore.h"
#include "admin/TBackRestoreForm.h"
#include "core/AppContext.h"
#include "core/WindowOpener.h"
#include "data/Startup.h"
#include "data/pg/PgBackup.h"
#include "support/TestDb.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace zeph;

namespace {
// A radio button takes clicks on its mark and text only, not the whole width it is laid out to.
void clickRadio(QRadioButton* r) {
    QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(6, r->height() / 2));
}

int equipmentCount(Connection& c) {
    return c.scalar(QStringLiteral("select count(*) from 设备资料表")).toInt();
}
} // namespace

// The fake file chooser returns the variable answer by reference, so the test picks a file by
// setting answer before a click. The steps build on each other: the file backed up on the first
// page is what the second page restores.
TEST(BackRestoreForm, BacksUpToAChosenFileAndRestoresIt) {
    test::TestDb db;
    // The window works through the context's connection, so the fixture's own connection is closed
    // before that one is prepared on the same database.
    db.conn().close();
    AppContext ctx;
    PrepareConnection(ctx.connection());
    ScriptedPrompter prompter;
    QStringList proposed;
    QString answer;
    // The chooser is a hook shared by all windows of this type. The old one is saved because the
    // lambda set below refers to locals of this test and must not outlive them.
    const auto previous = TBackRestoreForm::fileChooser();
    TBackRestoreForm::fileChooser() = [&](QWidget*, const QString& folder, const QString& name, bool save) {
        proposed << (save ? QStringLiteral("save ") : QStringLiteral("open ")) + QDir(folder).filePath(name);
        return answer;
    };

    TBackRestoreForm form(ctx, WindowRequest{});
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("备份恢复"));
    EXPECT_EQ(form.PageControl1->currentIndex(), 0);
    EXPECT_TRUE(QFileInfo(BackupFolder()).isDir());
    EXPECT_EQ(form.LabelBackup->text(),
              QStringLiteral("备份地址：") + QDir::toNativeSeparators(DefaultBackupFile()));
    EXPECT_FALSE(form.BtnNewFile->isVisible());

    // "备份成新文件" shows "新建文件>>", which proposes HVTADataBAK + today in the backup folder.
    clickRadio(form.RadioBackupNew);
    ASSERT_TRUE(form.BtnNewFile->isVisible());
    // Nothing in this test creates the folder 新 备份, so the backup that follows also has to make
    // the folder for its target.
    answer = db.dir() + QStringLiteral("新 备份/第一份");
    QTest::mouseClick(form.BtnNewFile, Qt::LeftButton);
    EXPECT_EQ(proposed.value(0), QStringLiteral("save ") + BackupFolder() + NewBackupFileName());
    EXPECT_EQ(form.LabelBackup->text(), QStringLiteral("备份地址：") + QDir::toNativeSeparators(answer));

    // Cancelling the question does nothing; OK backs up.
    ctx.connection().execute(QStringLiteral("insert into 设备资料表 (设备编码) values ('B1')"));
    // This scripted refusal is for the next question. The second click runs without one and goes
    // through, and clearing the prompter in between leaves exactly the question and the success
    // message to compare.
    prompter.answer(false);
    QTest::mouseClick(form.BtnBackup, Qt::LeftButton);
    EXPECT_FALSE(QFileInfo::exists(answer));
    prompter.clear();
    QTest::mouseClick(form.BtnBackup, Qt::LeftButton);
    EXPECT_EQ(prompter.texts(),
              QStringList({QStringLiteral("确定备份当前数据到如下地址\n") + QDir::toNativeSeparators(answer) +
                               QStringLiteral("\n的文件中吗？"),
                           QStringLiteral("数据备份成功！")}));
    // On a server the backup is a dump with its own check, otherwise it is a database file; both
    // checks give 0 for a good one.
    EXPECT_EQ(db.onServer() ? CheckServerDump(answer) : CheckBackupFile(answer), 0);
    EXPECT_TRUE(form.RadioGroupBackup->isVisible());
    EXPECT_TRUE(form.BtnNewFile->isVisible());
    EXPECT_FALSE(form.AnimateBackup->isVisible());
    // Back to the default file.
    clickRadio(form.RadioBackupDefault);
    EXPECT_FALSE(form.BtnNewFile->isVisible());
    EXPECT_EQ(form.BackupPath, DefaultBackupFile());

    // Restore page: a text file is refused and the data stays; the backup brings B1 back.
    form.PageControl1->setCurrentIndex(1);
    clickRadio(form.RadioRestoreFile);
    ASSERT_TRUE(form.BtnChooseFile->isVisible());
    const QString text = db.dir() + QStringLiteral("说明.txt");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("backup");
    f.close();
    answer = text;
    QTest::mouseClick(form.BtnChooseFile, Qt::LeftButton);
    EXPECT_EQ(form.LabelRestore->text(), QStringLiteral("恢复地址：") + QDir::toNativeSeparators(text));
    // With the table emptied, the row count tells the outcomes apart: 0 means the refused restore
    // changed nothing, 1 means B1 came back from the backup.
    ctx.connection().execute(QStringLiteral("delete from 设备资料表"));
    prompter.clear();
    QTest::mouseClick(form.BtnRestore, Qt::LeftButton);
    EXPECT_EQ(prompter.last(), QStringLiteral("选择的数据备份文件不合法，不能恢复！"));
    EXPECT_EQ(equipmentCount(ctx.connection()), 0);

    answer = db.dir() + QStringLiteral("新 备份/第一份");
    QTest::mouseClick(form.BtnChooseFile, Qt::LeftButton);
    prompter.clear();
    QTest::mouseClick(form.BtnRestore, Qt::LeftButton);
    EXPECT_EQ(prompter.last(), QStringLiteral("数据恢复成功！"));
    // This must be checked before the count below, because that query opens the connection again.
    EXPECT_FALSE(ctx.connection().isOpen());
    EXPECT_EQ(equipmentCount(ctx.connection()), 1);
    EXPECT_TRUE(form.BtnChooseFile->isVisible());

    clickRadio(form.RadioRestoreDefault);
    EXPECT_FALSE(form.BtnChooseFile->isVisible());
    EXPECT_EQ(form.RestorePath, DefaultBackupFile());
    QTest::mouseClick(form.BtnRestoreReturn, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    // Put back while proposed and answer still exist, since the lambda holds references to them.
    TBackRestoreForm::fileChooser() = previous;
    if (db.onServer()) { // the restore kept the database it replaced on the server
        QStringList kept;
        {
            // Comparing the leading characters takes the underscores in the prefix literally,
            // where LIKE would treat them as wildcards. The inner block ends the query before the
            // connection is closed.
            auto q = ctx.connection().query(
                QStringLiteral("select datname from pg_database where left(datname, length(:p)) = :p"),
                {{QStringLiteral("p"), db.database().name + QStringLiteral("_before_restore_")}});
            while (q->next())
                kept << q->value(0).toString();
        }
        // Of the two restore clicks one was refused, so just one replaced database remains to be
        // dropped.
        EXPECT_EQ(kept.size(), 1);
        ctx.connection().close();
        for (const QString& name : kept)
            test::DropPgDatabase(name);
    }
}
