#include "CtlArgs.h"
#include "CtlOutput.h"

#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Startup.h"

#include <QDir>
#include <QFileInfo>

namespace zeph {

namespace {

const QString kUser = QStringLiteral("--user");

CtlOption userOption() {
    return {kUser, QStringLiteral("NAME"), QStringLiteral("以该用户的权限和数据范围执行（默认 ADMIN）")};
}

std::vector<CtlCommand> makeCommands() {
    const QString date = QStringLiteral("yyyy-mm-dd");
    std::vector<CtlCommand> c;
    c.push_back({QStringLiteral("create"),
                 {},
                 0,
                 0,
                 QStringLiteral("新建数据库 DIR/MainData.mdb（固定表和0000行；不覆盖已有文件）"),
                 QStringLiteral("文件先以临时名写好再改名，失败时不留下半成品。"),
                 {{QStringLiteral("--demo"),
                   {},
                   QStringLiteral("同时写入演示数据（用户 ADMIN/admin123、小王/xw123）")}}});
    c.push_back(
        {QStringLiteral("sql"),
         QStringLiteral("STATEMENT"),
         1,
         1,
         QStringLiteral("执行一条本系统方言的SQL语句，逐行输出结果"),
         QStringLiteral("先输出一行列名，再每行一条记录，字段以制表符分隔（空值为空，金额为最短形式，\n"
                        "日期为 yyyy-mm-dd [hh:mm:ss]）；字段中的制表符和换行写作 \\t、\\n、\\r。\n"
                        "行在读出时即输出，内存不随行数增长。"),
         {{QStringLiteral("--csv"),
           {},
           QStringLiteral("按 RFC 4180 输出CSV：逗号分隔，含逗号、引号或换行的字段加双引号，行尾CRLF")}}});
    c.push_back({QStringLiteral("seed"),
                 {},
                 0,
                 0,
                 QStringLiteral("写入用于压力测试的合成数据"),
                 QStringLiteral("至少给出一个选项。"),
                 {{QStringLiteral("--equipment"), QStringLiteral("N"),
                   QStringLiteral("N条设备资料（500个设备分类，各类型单位）")},
                  {QStringLiteral("--ledger-months"), QStringLiteral("M"),
                   QStringLiteral("到本月为止M个月的租金账目：每月每台在租设备一条")}}});
    c.push_back({QStringLiteral("upgrade"),
                 {},
                 0,
                 0,
                 QStringLiteral("执行程序启动时的数据库升级（补齐旧数据库缺少的列、索引和快速查询索引）"),
                 QStringLiteral("程序登录时同样执行；大数据库上建立快速查询索引较久，进度输出到标准错误。\n"
                                "升级中途被打断不留下半成品，再次执行（或下次启动程序）时补完。"),
                 {}});
    c.push_back({QStringLiteral("shortcodes"),
                 {},
                 0,
                 0,
                 QStringLiteral("重新计算设备、单位和人员的名称简码"),
                 {},
                 {}});
    c.push_back({QStringLiteral("export"),
                 QStringLiteral("QUERY FILE"),
                 2,
                 2,
                 QStringLiteral("把查询的全部列导出为电子表格（.xlsx 或 .xls）"),
                 QStringLiteral("FILE 以 .xlsx 结尾时写 .xlsx，否则写 .xls。只执行只读的查询语句。"),
                 {}});
    c.push_back(
        {QStringLiteral("move"),
         QStringLiteral("CODE..."),
         1,
         -1,
         QStringLiteral("购置入库或设备出入库（与窗口相同的检查和权限）"),
         QStringLiteral("K 为 purchase（购置入库）或 0 租赁出库、1 正常停租、2 停租返修、3 返修入库、\n"
                        "4 设备报废、5 设备转库。"),
         {{QStringLiteral("--kind"), QStringLiteral("K"), QStringLiteral("业务种类"), true},
          {QStringLiteral("--to"), QStringLiteral("UNIT"), QStringLiteral("目标单位简称"), true},
          {QStringLiteral("--date"), date, QStringLiteral("业务日期（默认今天）")},
          {QStringLiteral("--staff"), QStringLiteral("NAME"), QStringLiteral("经办人")},
          userOption()}});
    c.push_back({QStringLiteral("backup"),
                 QStringLiteral("[FILE]"),
                 0,
                 1,
                 QStringLiteral("压缩并备份数据库（默认 DIR/Backup/HVTADataBak）"),
                 QStringLiteral("副本通过完整性检查后才使用 FILE 的名称，原有备份不会丢失。"),
                 {}});
    c.push_back({QStringLiteral("restore"),
                 QStringLiteral("FILE"),
                 1,
                 1,
                 QStringLiteral("从备份文件恢复数据库（原文件保存在 DIR/Backup）"),
                 {},
                 {}});
    c.push_back(
        {QStringLiteral("renew"),
         {},
         0,
         0,
         QStringLiteral("月末续租：为范围内每个租赁单位的在租设备记账"),
         QStringLiteral("不给 --unit 或 --category 时为用户租赁单位数据范围内的全部单位；两者只能给一个。"),
         {{QStringLiteral("--date"), date, QStringLiteral("核算日期"), true},
          {QStringLiteral("--unit"), QStringLiteral("SHORTNAME"), QStringLiteral("只续租该单位")},
          {QStringLiteral("--category"), QStringLiteral("ID"), QStringLiteral("只续租该单位分类")},
          userOption()}});
    c.push_back({QStringLiteral("ledger"),
                 QStringLiteral("audit|unaudit|delete|adjust ID..."),
                 2,
                 -1,
                 QStringLiteral("账目审核、取消审核、删除和调整（按账目ID）"),
                 QStringLiteral("一次执行为一个事务：全部成功或全部不变。"),
                 {{QStringLiteral("--year"), QStringLiteral("YYYY"), QStringLiteral("租金表的年份"), true},
                  {QStringLiteral("--date"), date, QStringLiteral("审核或调整的日期（默认今天）")},
                  userOption()}});
    c.push_back(
        {QStringLiteral("labels"),
         QStringLiteral("[CODE...]"),
         0,
         -1,
         QStringLiteral("把设备标签（二维码）打印到PDF文件"),
         QStringLiteral("给出 --category 或设备编码，两者取其一。需要设备维护的权限。"),
         {{QStringLiteral("--category"), QStringLiteral("ID"), QStringLiteral("设备分类（含下级分类）")},
          {QStringLiteral("--layout"), QStringLiteral("3x8|2x7|60x40"), QStringLiteral("标签版式"), true},
          {QStringLiteral("--out"), QStringLiteral("FILE.pdf"), QStringLiteral("输出的PDF文件"), true},
          {QStringLiteral("--start"), QStringLiteral("N"), QStringLiteral("从第一页的第N个位置开始")},
          userOption()}});
    c.push_back(
        {QStringLiteral("audit"),
         {},
         0,
         0,
         QStringLiteral("按标准输入中扫描的编码盘点一个单位的设备"),
         QStringLiteral("每行一个编码；输出在册、缺失、在其他单位或未登记三个清单。需要设备盘点的权限。"),
         {{QStringLiteral("--unit"), QStringLiteral("SHORTNAME"), QStringLiteral("盘点的单位"), true},
          {QStringLiteral("--save"), {}, QStringLiteral("像窗口一样保存本次盘点")},
          userOption()}});
    c.push_back({QStringLiteral("reserve"),
                 QStringLiteral("[CODE...]"),
                 0,
                 -1,
                 QStringLiteral("为租赁单位预订设备（按编码或按分类数量）"),
                 QStringLiteral("给出设备编码，或 --category 与 --count，两者取其一。"),
                 {{QStringLiteral("--unit"), QStringLiteral("U"), QStringLiteral("租赁单位"), true},
                  {QStringLiteral("--from"), date, QStringLiteral("开始日期"), true},
                  {QStringLiteral("--to"), date, QStringLiteral("结束日期"), true},
                  {QStringLiteral("--category"), QStringLiteral("ID"), QStringLiteral("设备分类")},
                  {QStringLiteral("--count"), QStringLiteral("N"), QStringLiteral("该分类的数量")},
                  {QStringLiteral("--note"), QStringLiteral("TEXT"), QStringLiteral("备注")},
                  userOption()}});
    c.push_back({QStringLiteral("available"),
                 {},
                 0,
                 0,
                 QStringLiteral("列出一个设备分类每天可预订的数量和整段时间空闲的设备"),
                 {},
                 {{QStringLiteral("--category"), QStringLiteral("ID"), QStringLiteral("设备分类"), true},
                  {QStringLiteral("--from"), date, QStringLiteral("开始日期"), true},
                  {QStringLiteral("--to"), date, QStringLiteral("结束日期"), true}}});
    c.push_back({QStringLiteral("migrate"),
                 {},
                 0,
                 0,
                 QStringLiteral("把 DIR/MainData.mdb 的全部表复制到数据库服务器上的一个空数据库"),
                 QStringLiteral("在服务器上以一个事务复制全部表（含各年度的记录表、租金表），逐表核对行数和\n"
                                "金额合计后才提交；目标数据库不是空的则拒绝。密码用 ~/.pgpass（或 PGPASSFILE）\n"
                                "或环境变量 PGPASSWORD，不能写在连接设置中。"),
                 {{QStringLiteral("--to"), QStringLiteral("CONNINFO"),
                   QStringLiteral("服务器的连接设置，如 \"host=db1 dbname=zeph user=zeph\""), true}}});
    return c;
}

const CtlOption* findOption(const CtlCommand& c, const QString& name) {
    for (const CtlOption& o : c.options)
        if (o.name == name) return &o;
    return nullptr;
}

QString dirWord() {
    return QStringLiteral("[DIR]");
}

QString version() {
    return QStringLiteral("zephctl " ZEPH_VERSION);
}

int usageFail(const QString& message, const CtlCommand* c) {
    QString text = message;
    if (c)
        text += QStringLiteral("\n用法：") + c->synopsis() +
                QStringLiteral("\n详见 zephctl help %1").arg(c->name);
    else
        text += QStringLiteral("\n命令列表见 zephctl --help");
    writeLine(stderr, text);
    return kExitUsage;
}

// The first argument names the data folder when the command's own arguments would be too many
// without it, or would be more than the fewest it needs (a single argument of `backup [DIR]
// [FILE]` is DIR, as it always was), or when it is an existing folder (no code, ID, statement or
// file name of the commands is one).
bool firstIsDir(const CtlCommand& c, const QStringList& positional) {
    const qsizetype n = positional.size();
    if (n == 0) return false;
    if (c.maxArgs >= 0 && n > c.minArgs) return true;
    return QFileInfo(positional.first()).isDir();
}

} // namespace

QString CtlCommand::synopsis() const {
    QStringList words{QStringLiteral("zephctl"), name, dirWord()};
    for (const CtlOption& o : options) {
        QString w = o.name + (o.valueName.isEmpty() ? QString() : u' ' + o.valueName);
        words << (o.required ? w : u'[' + w + u']');
    }
    if (!arguments.isEmpty()) words << arguments;
    return words.join(u' ');
}

const std::vector<CtlCommand>& CtlCommands() {
    static const std::vector<CtlCommand> commands = makeCommands();
    return commands;
}

const CtlCommand* FindCtlCommand(const QString& name) {
    for (const CtlCommand& c : CtlCommands())
        if (c.name == name) return &c;
    return nullptr;
}

bool CtlArgs::has(const QString& option) const {
    for (const Given& g : given)
        if (g.name == option) return true;
    return false;
}

QString CtlArgs::value(const QString& option, const QString& fallback) const {
    for (const Given& g : given)
        if (g.name == option) return g.value;
    return fallback;
}

int CtlArgs::usageError(const QString& message) const {
    return usageFail(message.isEmpty() ? QStringLiteral("参数不正确。") : message, FindCtlCommand(command));
}

QString CtlUsage() {
    QString s =
        QStringLiteral("用法：zephctl 命令 [DIR] [选项] [参数]\n"
                       "      zephctl help 命令 | zephctl 命令 --help | zephctl --version\n\n"
                       "DIR 为数据文件夹（MainData.mdb 所在处）；省略时与 zeph 相同：程序文件夹中有\n"
                       "MainData.mdb 或 portable 标记时用程序文件夹，否则用 /etc/zeph/zeph.conf 设定的\n"
                       "文件夹，再否则用 ~/.local/share/zeph。DIR 中的 Database.ini 设定了数据库服务器时，\n"
                       "数据在服务器上。\n\n"
                       "--server CONNINFO  （任何命令）改用这个数据库服务器上的数据，如\n"
                       "                   \"host=db1 dbname=zeph user=zeph\"；密码用 ~/.pgpass 或 PGPASSWORD。\n\n"
                       "命令：\n");
    for (const CtlCommand& c : CtlCommands())
        s += QStringLiteral("  %1%2\n").arg(c.name.leftJustified(12), c.summary);
    s += QStringLiteral("\n退出状态：0 成功，1 被拒绝或出错，2 用法错误。");
    return s;
}

QString CtlCommandHelp(const CtlCommand& c) {
    QString s = QStringLiteral("用法：") + c.synopsis() + QStringLiteral("\n\n") + c.summary + u'\n';
    if (!c.details.isEmpty()) s += c.details + u'\n';
    if (!c.options.empty()) {
        s += QStringLiteral("\n选项：\n");
        for (const CtlOption& o : c.options) {
            const QString w = o.name + (o.valueName.isEmpty() ? QString() : u' ' + o.valueName);
            s += QStringLiteral("  %1%2%3\n")
                     .arg(w.leftJustified(26), o.help, o.required ? QStringLiteral("（必需）") : QString());
        }
    }
    s += QStringLiteral("  %1%2\n")
             .arg(QStringLiteral("--help").leftJustified(26), QStringLiteral("显示本帮助"));
    return s;
}

namespace {
// groff cannot break a line of Chinese, which has no spaces: long lines are cut into pieces of
// at most 30 characters on input, preferably after a punctuation mark, which the filling joins
// again and may break between.
QString cutLong(const QString& text) {
    QStringList out;
    for (QString line : text.split(u'\n')) {
        while (line.size() > 30) {
            qsizetype cut = 30;
            for (qsizetype i = 30; i > 10; --i)
                if (QStringLiteral("，。；：、） ").contains(line[i - 1])) {
                    cut = i;
                    break;
                }
            out << line.left(cut);
            line = line.mid(cut);
        }
        out << line;
    }
    return out.join(u'\n');
}

// Text for troff: backslashes and dashes escaped, a line starting with a dot or quote guarded.
QString troff(QString s, bool cut = true) {
    if (cut) s = cutLong(s);
    s.replace(u'\\', QStringLiteral("\\e"));
    s.replace(u'-', QStringLiteral("\\-"));
    QStringList lines = s.split(u'\n');
    for (QString& l : lines)
        if (l.startsWith(u'.') || l.startsWith(u'\'')) l.prepend(QStringLiteral("\\&"));
    return lines.join(u'\n');
}
} // namespace

QString CtlManPage() {
    QString s;
    s += QStringLiteral(".TH ZEPHCTL 1 \"\" \"zephctl " ZEPH_VERSION "\" \"ZEPH\"\n");
    // Left-aligned, no hyphenation: Chinese text has no spaces to stretch.
    s += QStringLiteral(".ad l\n.nh\n");
    s += QStringLiteral(".SH NAME\nzephctl \\- ZEPH设备租赁管理系统的命令行工具\n");
    s += QStringLiteral(
        ".SH SYNOPSIS\n.B zephctl\n.I command\n[\\fIDIR\\fR] [\\fIoptions\\fR] [\\fIarguments\\fR]\n"
        ".br\n.B zephctl help\n.I command\n.br\n.B zephctl \\-\\-version\n");
    s += QStringLiteral(".SH DESCRIPTION\n") +
         troff(QStringLiteral("zephctl 与桌面程序 zeph 使用同一数据库和同一套规则：每个命令以 --user "
                              "（默认 ADMIN）的权限和数据范围执行。结果写到标准输出，错误写到标准错误。")) +
         u'\n';
    s += QStringLiteral(".SH DATA FOLDER\n") +
         troff(QStringLiteral("DIR 为 MainData.mdb 所在的文件夹。省略 DIR 时：程序文件夹中有 MainData.mdb "
                              "或 portable 标记文件时用程序文件夹；否则用 /etc/zeph/zeph.conf 中 [Data] 节 "
                              "Folder= 设定的文件夹；再否则用 ~/.local/share/zeph。")) +
         u'\n';
    s += QStringLiteral(".SH COMMANDS\n");
    for (const CtlCommand& c : CtlCommands()) {
        s +=
            QStringLiteral(".TP\n.B ") + troff(c.synopsis().mid(8), false) + u'\n' + troff(c.summary) + u'\n';
        for (const QString& line : c.details.split(u'\n', Qt::SkipEmptyParts))
            s += QStringLiteral(".br\n") + troff(line) + u'\n';
        for (const CtlOption& o : c.options) {
            const QString w = o.name + (o.valueName.isEmpty() ? QString() : u' ' + o.valueName);
            s += QStringLiteral(".br\n\\fB") + troff(w) + QStringLiteral("\\fR  ") + troff(o.help) + u'\n';
        }
    }
    s += QStringLiteral(".SH EXIT STATUS\n.TP\n0\n成功\n.TP\n1\n被拒绝或出错（消息在标准错误）\n.TP\n2\n"
                        "用法错误：未知命令或选项、缺少选项的值、参数个数不对\n");
    s += QStringLiteral(".SH FILES\n.TP\n/etc/zeph/zeph.conf\n") +
         troff(QStringLiteral("整台计算机共用的数据文件夹：[Data] 节 Folder=路径")) +
         QStringLiteral("\n.TP\n~/.local/share/zeph/MainData.mdb\n") +
         troff(QStringLiteral("安装版的用户数据")) + QStringLiteral("\n.SH SEE ALSO\n.BR zeph (1)\n");
    return s;
}

QString CtlBashCompletion() {
    QStringList names, cases;
    for (const CtlCommand& c : CtlCommands()) {
        names << c.name;
        QStringList opts;
        for (const CtlOption& o : c.options)
            opts << o.name;
        opts << QStringLiteral("--help");
        cases << QStringLiteral("    %1) opts=\"%2\" ;;").arg(c.name, opts.join(u' '));
    }
    QString s;
    s += QStringLiteral("# bash completion for zephctl (written by zephctl from its table of commands)\n"
                        "_zephctl() {\n"
                        "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} opts\n"
                        "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
                        "    COMPREPLY=($(compgen -W \"%1 help --help --version\" -- \"$cur\"))\n"
                        "    return\n"
                        "  fi\n"
                        "  case ${COMP_WORDS[1]} in\n"
                        "    help) COMPREPLY=($(compgen -W \"%1\" -- \"$cur\")); return ;;\n")
             .arg(names.join(u' '));
    s += cases.join(u'\n') + u'\n';
    s += QStringLiteral(
        "    *) return ;;\n"
        "  esac\n"
        "  case $prev in\n"
        "    --out|--to|--unit|--staff|--user|--note|--date|--from|--year|--category|--count|"
        "--equipment|--ledger-months|--start|--kind|--layout)\n"
        "      [ \"$prev\" = --out ] && COMPREPLY=($(compgen -f -- \"$cur\"))\n"
        "      [ \"$prev\" = --layout ] && COMPREPLY=($(compgen -W \"3x8 2x7 60x40\" -- \"$cur\"))\n"
        "      [ \"$prev\" = --kind ] && COMPREPLY=($(compgen -W \"purchase 0 1 2 3 4 5\" -- \"$cur\"))\n"
        "      return ;;\n"
        "  esac\n"
        "  if [[ $cur == -* ]]; then\n"
        "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
        "  else\n"
        "    COMPREPLY=($(compgen -d -- \"$cur\"))\n"
        "  fi\n"
        "}\n"
        "complete -o filenames -F _zephctl zephctl\n");
    return s;
}

CtlParse ParseCtlCommandLine(const QStringList& argv) {
    CtlParse r;
    const auto done = [&](int code) {
        r.exitCode = code;
        return r;
    };
    if (argv.isEmpty()) {
        writeLine(stderr, CtlUsage());
        return done(kExitUsage);
    }
    // --server CONNINFO, anywhere before "--": every command works on that server's data.
    QStringList words = argv;
    for (int i = 0; i < words.size(); ++i) {
        if (words[i] == QLatin1String("--")) break;
        QString value;
        if (words[i] == QLatin1String("--server")) {
            if (i + 1 >= words.size() || words[i + 1].trimmed().isEmpty())
                return done(usageFail(QStringLiteral("选项 --server 缺少值"), nullptr));
            value = words[i + 1];
            words.remove(i, 2);
        } else if (words[i].startsWith(QLatin1String("--server="))) {
            value = words[i].mid(9);
            words.remove(i, 1);
        } else {
            continue;
        }
        if (!r.args.server.isEmpty()) return done(usageFail(QStringLiteral("选项 --server 重复"), nullptr));
        if (value.contains(QLatin1String("password"), Qt::CaseInsensitive))
            return done(usageFail(
                QStringLiteral("连接设置中不能写密码：请用 ~/.pgpass（或 PGPASSFILE）或环境变量 PGPASSWORD。"), nullptr));
        r.args.server = value;
        --i;
    }
    if (words.isEmpty()) {
        writeLine(stderr, CtlUsage());
        return done(kExitUsage);
    }
    const QStringList& args = words;
    const QString first = args.first();
    if (first == QLatin1String("--help") || first == QLatin1String("-h") ||
        (first == QLatin1String("help") && args.size() == 1)) {
        writeLine(stdout, CtlUsage());
        return done(kExitOk);
    }
    if (first == QLatin1String("--version")) {
        writeLine(stdout, version());
        return done(kExitOk);
    }
    if (first == QLatin1String("help")) {
        // Written at build time into the package: the manual page and the completion.
        if (args.size() == 2 && args[1] == QLatin1String("--man")) {
            writeLine(stdout, CtlManPage());
            return done(kExitOk);
        }
        if (args.size() == 2 && args[1] == QLatin1String("--bash-completion")) {
            writeLine(stdout, CtlBashCompletion());
            return done(kExitOk);
        }
        const CtlCommand* c = FindCtlCommand(args[1]);
        if (args.size() > 2) return done(usageFail(QStringLiteral("help 只接受一个命令名。"), nullptr));
        if (!c) return done(usageFail(QStringLiteral("未知命令：") + args[1], nullptr));
        writeLine(stdout, CtlCommandHelp(*c));
        return done(kExitOk);
    }
    if (first.startsWith(u'-')) return done(usageFail(QStringLiteral("未知选项：") + first, nullptr));
    const CtlCommand* c = FindCtlCommand(first);
    if (!c) return done(usageFail(QStringLiteral("未知命令：") + first, nullptr));

    CtlArgs& a = r.args;
    a.command = c->name;
    QStringList positional;
    bool optionsEnd = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString& w = args[i];
        if (optionsEnd || !w.startsWith(QLatin1String("-")) || w == QLatin1String("-")) {
            positional << w;
            continue;
        }
        if (w == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        if (w == QLatin1String("--help") || w == QLatin1String("-h")) {
            writeLine(stdout, CtlCommandHelp(*c));
            return done(kExitOk);
        }
        QString name = w, value;
        bool inlineValue = false;
        if (const qsizetype eq = w.indexOf(u'='); w.startsWith(QLatin1String("--")) && eq > 2) {
            name = w.left(eq);
            value = w.mid(eq + 1);
            inlineValue = true;
        }
        const CtlOption* o = findOption(*c, name);
        if (!o) return done(usageFail(QStringLiteral("%1 没有选项 %2").arg(c->name, name), c));
        if (a.has(name)) return done(usageFail(QStringLiteral("选项 %1 重复").arg(name), c));
        if (o->valueName.isEmpty()) {
            if (inlineValue) return done(usageFail(QStringLiteral("选项 %1 不带值").arg(name), c));
        } else if (!inlineValue) {
            if (i + 1 >= args.size()) return done(usageFail(QStringLiteral("选项 %1 缺少值").arg(name), c));
            value = args[++i];
        }
        a.given.push_back({name, value});
    }
    if (firstIsDir(*c, positional)) {
        a.dir = QDir(positional.takeFirst()).absolutePath();
        a.dirGiven = true;
    } else {
        a.dir = DefaultDataFolder();
    }
    if (positional.size() < c->minArgs) return done(usageFail(QStringLiteral("%1 缺少参数").arg(c->name), c));
    if (c->maxArgs >= 0 && positional.size() > c->maxArgs)
        return done(usageFail(QStringLiteral("%1 的参数太多：%2").arg(c->name, positional.last()), c));
    for (const CtlOption& o : c->options)
        if (o.required && !a.has(o.name))
            return done(usageFail(QStringLiteral("%1 需要选项 %2").arg(c->name, o.name), c));
    a.args = positional;
    return r;
}

void prepareIn(Connection& c, const QString& dir) {
    setAppDir(dir);
    PrepareConnection(c);
}

void openIn(Connection& c, const QString& dir) {
    prepareIn(c, dir);
    c.open();
}

} // namespace zeph
