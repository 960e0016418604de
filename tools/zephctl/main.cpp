// zephctl: the command-line companion over the same libraries as zeph. Its commands, their
// options and their help are in one table (CtlArgs.cpp); `zephctl --help` lists them.
#include "AuditCommand.h"
#include "CtlArgs.h"
#include "CtlBackup.h"
#include "CtlExport.h"
#include "DemoData.h"
#include "LabelsCommand.h"
#include "LedgerCommand.h"
#include "MigrateCommand.h"
#include "MoveCommand.h"
#include "Renew.h"
#include "ReserveCommand.h"

#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/Schema.h"
#include "data/Startup.h"

#include "gridtools/ChineseFonts.h"
#include "reservations/Reservations.h"
#include "stocktake/StockTakeTables.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

using namespace zeph;

namespace {

void out(const QString& s) {
    const QByteArray b = s.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
}

int fail(const QString& s) {
    const QByteArray b = (s + QLatin1Char('\n')).toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    return 1;
}

// Fields keep to one line: tabs and line breaks inside a value are written as \t, \n, \r.
QString field(QString s) {
    s.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    s.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    s.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return s;
}

// RFC 4180: a field holding a comma, a double quote or a line break is quoted, its quotes
// doubled; everything else as it is. Tabs need nothing.
QString csvField(const QString& s) {
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n')) &&
        !s.contains(QLatin1Char('\r')))
        return s;
    QString q = s;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// A cell as the lists show it: amounts in their shortest form, a date without a midnight time.
// A stored amount beyond what an amount can be is refused, never printed as another number.
QString cellText(const Cursor& row, int i, const ColumnInfo& col) {
    const FieldType type = col.type;
    const auto outOfRange = [&](const QString& stored) {
        return DbError(DbError::Code::BadValue,
                       QStringLiteral("字段“%1”的金额超出范围（%2）").arg(col.name, stored));
    };
    switch (row.kind(i)) {
    case CellKind::Null:
        return {};
    case CellKind::Integer:
        if (type == FieldType::Money) {
            if (const auto m = Money::checkedFromInt(row.integer(i))) return m->toString();
            throw outOfRange(QString::number(row.integer(i)));
        }
        return QString::number(row.integer(i));
    case CellKind::Real:
        if (type == FieldType::Money) {
            if (const auto m = Money::checkedFromDouble(row.real(i))) return m->toString();
            throw outOfRange(Value(row.real(i)).toString());
        }
        return Value(row.real(i)).toString();
    case CellKind::Text:
        break;
    }
    const std::string_view t = row.text(i);
    QString s = QString::fromUtf8(t.data(), qsizetype(t.size()));
    if (type == FieldType::Money) {
        if (const auto m = Money::parse(s)) return m->toString();
    } else if (type == FieldType::Date && s.endsWith(QLatin1String(" 00:00:00"))) {
        s.chop(9);
    }
    return s;
}

// Streams the rows as they are read: memory stays flat however many there are.
int runSql(const QString& dir, const QString& statement, bool csv) {
    Connection c;
    // Each row is read once and written out: a small page cache keeps the memory flat.
    c.setPageCacheKb(2000);
    openIn(c, dir);
    const QChar sep = csv ? QLatin1Char(',') : QLatin1Char('\t');
    const QString eol = csv ? QStringLiteral("\r\n") : QStringLiteral("\n");
    const auto cell = [csv](const QString& s) { return csv ? csvField(s) : field(s); };
    Connection::Query q = c.query(statement);
    const int n = q->columnCount();
    std::vector<ColumnInfo> cols;
    QStringList header;
    for (int i = 0; i < n; ++i) {
        ColumnInfo col = q->column(i);
        col.name = col.ownName();
        header << cell(col.name);
        cols.push_back(std::move(col));
    }
    QString text;
    bool first = true;
    while (q->next()) {
        if (first) text = header.join(sep) + eol;
        first = false;
        for (int i = 0; i < n; ++i) {
            if (i > 0) text += sep;
            text += cell(cellText(*q, i, cols[size_t(i)]));
        }
        text += eol;
        if (text.size() > 1 << 16) {
            out(text);
            text.clear();
        }
    }
    out(text);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Labels are drawn with fonts and printed: that takes a GUI application, on no display.
    const bool drawing = argc > 1 && std::string(argv[1]) == "labels";
    if (drawing && qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> application =
        drawing ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *application;
    if (drawing) InstallChineseFontSubstitutions();
    // Names reach the database and the file system as UTF-8. A name in another encoding (GBK from
    // an old share) would turn into U+FFFD and two different names into one: refuse it instead.
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        if (QString::fromUtf8(raw).toUtf8() != raw)
            return fail(QStringLiteral("第%1个参数不是UTF-8编码的文本，请改用UTF-8编码的名称。").arg(i));
    }
    const CtlParse parsed = ParseCtlCommandLine(app.arguments().mid(1));
    if (parsed.exitCode >= 0) return parsed.exitCode;
    const CtlArgs& a = parsed.args;
    const QString& cmd = a.command;
    const QString& dir = a.dir;
    if (!a.server.isEmpty()) SetServerOverride(a.server);
    try {
        if (cmd == QLatin1String("create")) {
            setAppDir(dir);
            CreateDatabaseIn(dir, a.has(QStringLiteral("--demo")));
            return 0;
        }
        if (cmd == QLatin1String("sql")) return runSql(dir, a.args[0], a.has(QStringLiteral("--csv")));
        if (cmd == QLatin1String("seed")) {
            int equipment = 0, months = 0;
            for (const auto& [name, into] : {std::pair{QStringLiteral("--equipment"), &equipment},
                                             std::pair{QStringLiteral("--ledger-months"), &months}}) {
                if (!a.has(name)) continue;
                bool ok = false;
                *into = a.value(name).toInt(&ok);
                if (!ok || *into < 0)
                    return a.usageError(QStringLiteral("%1 应为非负整数：%2").arg(name, a.value(name)));
            }
            if (!a.has(QStringLiteral("--equipment")) && !a.has(QStringLiteral("--ledger-months")))
                return a.usageError(QStringLiteral("seed 需要 --equipment 或 --ledger-months"));
            Connection c;
            openIn(c, dir);
            if (equipment > 0) SeedEquipment(c, equipment);
            if (months > 0) out(QStringLiteral("%1\n").arg(SeedLedger(c, months)));
            return 0;
        }
        if (cmd == QLatin1String("export")) return RunExport(dir, a);
        if (cmd == QLatin1String("move")) return RunMove(dir, a);
        if (cmd == QLatin1String("backup") || cmd == QLatin1String("restore"))
            return RunBackupRestore(dir, a);
        if (cmd == QLatin1String("migrate")) return RunMigrateCommand(dir, a.value(QStringLiteral("--to")));
        if (cmd == QLatin1String("renew")) return RunRenewCommand(dir, a);
        if (cmd == QLatin1String("ledger")) return RunLedgerCommand(dir, a);
        if (cmd == QLatin1String("labels")) return RunLabelsCommand(dir, a);
        if (cmd == QLatin1String("audit")) return RunAuditCommand(dir, a);
        if (cmd == QLatin1String("reserve")) return RunReserveCommand(dir, a);
        if (cmd == QLatin1String("available")) return RunAvailableCommand(dir, a);
        if (cmd == QLatin1String("upgrade")) {
            Connection c;
            openIn(c, dir);
            // The steps of the subsystems zephctl carries, as the program adds them at its start.
            AddUpgradeStep(EnsureStockTakeTables);
            AddUpgradeStep(UpgradeReservations);
            QStringList warnings;
            int shown = -1;
            UpgradeDatabase(
                c, [&](const QString& w) { warnings << w; },
                [&](const QString& what, qint64 done, qint64 total) {
                    // A line for every tenth of the way.
                    const int percent = total > 0 ? int(done * 100 / total) : 100;
                    if (shown >= 0 && percent < std::min(shown + 10, 100)) return;
                    if (percent == shown) return;
                    shown = percent;
                    std::fprintf(stderr, "%s %d%%\n", qPrintable(what), percent);
                });
            if (!warnings.isEmpty()) return fail(warnings.join(QLatin1Char('\n')));
            return 0;
        }
        if (cmd == QLatin1String("shortcodes")) {
            Connection c;
            openIn(c, dir);
            out(QStringLiteral("%1\n").arg(RecomputeShortCodes(c)));
            return 0;
        }
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    // The table of commands names one that is not handled above.
    return fail(QStringLiteral("命令未实现：") + cmd);
}
