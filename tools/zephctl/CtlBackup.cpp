// zephctl backup DIR [FILE]: a checked, compacted copy of DIR/MainData.mdb (default
// DIR/Backup/HVTADataBak); zephctl restore DIR FILE: put a backup in its place, keeping the
// current file in DIR/Backup. The same routines and texts as the backup window; one cron line
// makes a nightly backup.
#include "CtlBackup.h"
#include "CtlArgs.h"
#include "CtlOutput.h"

#include "admin/BackupRestore.h"
#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Startup.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace zeph {

namespace {
const auto toStderr = [](const QString& s) { writeLine(stderr, s); };

int failWith(const BackupError& e) {
    writeLine(stderr, e.text());
    if (!e.detail().isEmpty()) writeLine(stderr, e.detail());
    return 1;
}
} // namespace

namespace {
int RunBackup(const QString& dir, const CtlArgs& args) {
    Connection c;
    prepareIn(c, dir);
    // A named file is relative to where the command runs, not to the database folder.
    const QString file =
        args.args.size() == 1 ? QFileInfo(args.args[0]).absoluteFilePath() : DefaultBackupFile();
    try {
        BackupDatabase(c, file, toStderr);
    } catch (const BackupError& e) {
        return failWith(e);
    }
    writeLine(stdout, QStringLiteral("数据备份成功！"));
    writeLine(stdout, file);
    return 0;
}

int RunRestore(const QString& dir, const CtlArgs& args) {
    Connection c;
    prepareIn(c, dir);
    // A bare name that is not in the current folder is looked up in DIR, as the window does.
    const QString given = args.args[0];
    const QString file = QFileInfo::exists(given) ? QFileInfo(given).absoluteFilePath() : given;
    QString kept;
    try {
        kept = RestoreDatabase(c, file, toStderr);
    } catch (const BackupError& e) {
        return failWith(e);
    }
    writeLine(stdout, QStringLiteral("数据恢复成功！"));
    if (!kept.isEmpty()) writeLine(stdout, QStringLiteral("原数据已保存到：") + kept);
    return 0;
}

} // namespace

int RunBackupRestore(const QString& dir, const CtlArgs& args) {
    return args.command == QLatin1String("backup") ? RunBackup(dir, args) : RunRestore(dir, args);
}

} // namespace zeph
