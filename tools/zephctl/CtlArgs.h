#pragma once
// The command line of zephctl: one table of the commands with their options and arguments, one
// parser for all of them, and the help texts, the manual page and the shell completion written
// from that table, so they cannot disagree with what the commands accept.
//
// Exit statuses: 0 success, 1 refused (a check of the data or of the values failed), 2 wrong usage
// (unknown command or option, an option without its value, too many or too few arguments).
#include <QString>
#include <QStringList>
#include <vector>

namespace zeph {

class Connection;

inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;
inline constexpr int kExitUsage = 2;

struct CtlOption {
    QString name;      // "--kind"
    QString valueName; // "K"; empty for a flag
    QString help;
    bool required = false;
};

struct CtlCommand {
    QString name;
    QString arguments; // the words after [DIR], as the usage shows them: "STATEMENT", "CODE..."
    int minArgs = 0;   // arguments after DIR
    int maxArgs = 0;   // -1: any number
    QString summary;   // one line for the list of commands
    QString details;   // what `help CMD` adds below the usage
    std::vector<CtlOption> options;
    QString synopsis() const; // "zephctl move [DIR] --kind K --to UNIT [--date yyyy-mm-dd] ... CODE..."
};

// Every command, in the order the usage lists them.
const std::vector<CtlCommand>& CtlCommands();
const CtlCommand* FindCtlCommand(const QString& name);

// A command line as the parser understood it.
class CtlArgs {
public:
    QString command;
    QString dir; // the data folder, absolute, ending without '/': given or by the rule
    bool dirGiven = false;
    QString server; // --server: a database server's connection settings in place of DIR's data
    QStringList args; // the arguments after DIR, options taken out, in their order

    bool has(const QString& option) const;
    QString value(const QString& option, const QString& fallback = {}) const;

    // Wrong usage found by the command itself (options that exclude each other): the message and
    // the command's usage on stderr; returns kExitUsage.
    int usageError(const QString& message = {}) const;

    struct Given {
        QString name, value;
    };
    std::vector<Given> given;
};

struct CtlParse {
    int exitCode = -1; // -1: run the command; otherwise exit with this status at once
    CtlArgs args;
};

// Parses the arguments after the program's name. Help, version and wrong usage are written here
// (stdout for what was asked, stderr for errors) and give an exit status; otherwise the command
// runs with args. The data folder is decided here and only here: DIR when given, else the
// data-folder rule of the program.
CtlParse ParseCtlCommandLine(const QStringList& argv);

// The usage listing every command (for `zephctl --help`, and on stderr when nothing was given).
QString CtlUsage();
// The help of one command.
QString CtlCommandHelp(const CtlCommand& c);
// The manual page (troff) and the bash completion, written from the same table at build time.
QString CtlManPage();
QString CtlBashCompletion();

// Where every command opens its database: the data folder's file, with its settings.
// prepareIn points the connection there (the next statement opens it); openIn also opens it.
void prepareIn(Connection& c, const QString& dir);
void openIn(Connection& c, const QString& dir);

} // namespace zeph
