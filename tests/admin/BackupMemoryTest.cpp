// The integrity check of a backup and of a restore reads the file without holding all of it in
// memory: a backup and a restore of a 320 MB file stay far below the file's size in resident memory.
#include "support/CtlFolderTest.h"

#include <QFileInfo>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

struct MeasuredRun {
    int status = -1;
    long peakKb = 0;
};

// Runs zephctl as its own process and returns its exit status and its peak resident memory.
MeasuredRun zephctlMeasured(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string path = ZEPHCTL_PATH;
    argv.push_back(path.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    MeasuredRun r;
    // Its report lines are not the test's output.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, path.c_str(), &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return r;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.peakKb = usage.ru_maxrss;
    return r;
}

class BackupMemory : public zeph::test::CtlFolderTest {};

TEST_F(BackupMemory, TheIntegrityCheckDoesNotHoldTheWholeFile) {
    using zeph::test::zephctl;
    ASSERT_EQ(zephctl({QStringLiteral("create"), dir, QStringLiteral("--demo")}).code, 0);
    // 320 MB of rows whose overflow pages the check follows one by one.
    ASSERT_EQ(zephctl({QStringLiteral("sql"), dir, QStringLiteral("create table 填充 (内容 blob)")}).code, 0);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(
            zephctl({QStringLiteral("sql"), dir,
                     QStringLiteral("insert into 填充 (内容) select randomblob(1000000) from 设备资料表 "
                                    "a, 设备资料表 b limit 80")})
                .code,
            0);
    const qint64 size = QFileInfo(dir + QStringLiteral("/MainData.mdb")).size();
    ASSERT_GT(size, 300'000'000);

    const std::string backup = (tmp.path() + QStringLiteral("/备份")).toStdString();
    const MeasuredRun b = zephctlMeasured({"backup", dir.toStdString(), backup});
    ASSERT_EQ(b.status, 0);
    EXPECT_LT(b.peakKb, 200'000) << "peak resident memory of the backup, KB";
    EXPECT_GT(QFileInfo(QString::fromStdString(backup)).size(), 300'000'000);

    const MeasuredRun r = zephctlMeasured({"restore", dir.toStdString(), backup});
    ASSERT_EQ(r.status, 0);
    EXPECT_LT(r.peakKb, 200'000) << "peak resident memory of the restore, KB";
    EXPECT_EQ(count(QStringLiteral("select count(*) from 填充")), 320);
}

} // namespace
