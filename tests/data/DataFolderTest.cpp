// Where the data lives: a copied program folder keeps it beside the program, an installed one in
// the machine's shared folder when /etc/zeph/zeph.conf sets one, else in the user's own folder.
#include "data/AppDir.h"
#include "data/IniFile.h"
#include "support/Zephctl.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zeph;

namespace {

void touch(const QString& path, const QByteArray& text = {}) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

TEST(DataFolder, PortableFolderThenMachineSettingThenUserFolder) {
    using Kind = DataFolderChoice::Kind;
    struct Case {
        const char* name;
        const char* programFile; // a file put into the program folder, or null
        const char* conf;        // the machine setting's text, or null for no file
        Kind kind;
        const char* folder; // relative to the temporary root
    };
    const Case cases[] = {
        {"nothing set: the user's folder", nullptr, nullptr, Kind::User, "home/zeph"},
        {"a database beside the program", "MainData.mdb", nullptr, Kind::Portable, "prog"},
        {"the portable marker", "portable", nullptr, Kind::Portable, "prog"},
        {"the machine's folder", nullptr, "[Data]\nFolder=/srv/zeph-data\n", Kind::Machine, "/srv/zeph-data"},
        {"relative to the setting's folder", nullptr, "[Data]\nFolder=shared/../data\n", Kind::Machine,
         "etc/data"},
        {"a portable folder wins over the machine's", "portable", "[Data]\nFolder=/srv/x\n", Kind::Portable,
         "prog"},
        {"an empty setting is no setting", nullptr, "[Data]\nFolder=  \n", Kind::User, "home/zeph"},
        {"another section is no setting", nullptr, "[Other]\nFolder=/srv/x\n", Kind::User, "home/zeph"},
        {"other files do not make a folder portable", "DBOption.ini", nullptr, Kind::User, "home/zeph"},
    };
    for (const Case& c : cases) {
        QTemporaryDir root;
        const QString prog = root.filePath(QStringLiteral("prog"));
        QDir().mkpath(prog);
        if (c.programFile) touch(prog + u'/' + QString::fromUtf8(c.programFile));
        const QString conf = root.filePath(QStringLiteral("etc/zeph.conf"));
        if (c.conf) touch(conf, c.conf);
        const DataFolderChoice got = ChooseDataFolder(prog, conf, root.filePath(QStringLiteral("home/zeph")));
        const QString want = QString::fromUtf8(c.folder).startsWith(u'/')
                                 ? QString::fromUtf8(c.folder)
                                 : root.filePath(QString::fromUtf8(c.folder));
        EXPECT_EQ(int(got.kind), int(c.kind)) << c.name;
        EXPECT_EQ(got.folder, want) << c.name;
    }
}

// zephctl without DIR follows the rule from its own folder: a copy of it stands in for an
// installed program (no marker beside it) and then for a portable folder.
TEST(DataFolder, ZephctlWithoutDirUsesTheUsersFolderOrItsOwn) {
    QTemporaryDir root;
    const QString bin = root.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString ctl = bin + QStringLiteral("/zephctl");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZEPHCTL_PATH), ctl));
    const auto run = [&](const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("xdg")));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(root.path());
        p.start(ctl, args);
        p.waitForFinished(120000);
        return test::CtlRun{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                            QString::fromUtf8(p.readAllStandardError())};
    };
    const QString users = QStringLiteral("select count(*) from 用户权限表");

    test::CtlRun r = run({QStringLiteral("create"), QStringLiteral("--demo")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("xdg/zeph/MainData.mdb"))));
    EXPECT_FALSE(QFile::exists(bin + QStringLiteral("/MainData.mdb")));
    r = run({QStringLiteral("sql"), users});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("count(*)\n2\n"));

    // The marker makes the program's folder the data folder, with no database yet.
    touch(bin + QStringLiteral("/portable"));
    r = run({QStringLiteral("sql"), users});
    EXPECT_EQ(r.code, 1);
    ASSERT_EQ(run({QStringLiteral("create")}).code, 0);
    EXPECT_TRUE(QFile::exists(bin + QStringLiteral("/MainData.mdb")));
    EXPECT_EQ(run({QStringLiteral("sql"), users}).out, QStringLiteral("count(*)\n0\n"));
    // A DIR given still wins.
    EXPECT_EQ(run({QStringLiteral("sql"), root.filePath(QStringLiteral("xdg/zeph")), users}).out,
              QStringLiteral("count(*)\n2\n"));
}
