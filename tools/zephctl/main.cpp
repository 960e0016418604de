// zephctl: the command-line companion over the same libraries as zeph.
//   zephctl create DIR [--demo]         make DIR/MainData.mdb (fixed tables, row 0000[, demo data])
//   zephctl sql DIR STATEMENT           run one statement; rows as tab-separated lines after a header
//   zephctl seed DIR [--equipment N] [--ledger-months M]
//                                       add N synthetic equipment rows, then M months of ledger
//                                       entries (one per unit on hire) for load tests
//   zephctl shortcodes DIR              recompute 名称简码 of every equipment, unit and staff row
#include "AuditCommand.h"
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
#include "stocktake/StockTakeTables.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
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

int usage() {
    return fail(QStringLiteral("用法：\n"
                               "  zephctl create DIR [--demo]\n"
                               "  zephctl sql DIR STATEMENT\n"
                               "  zephctl seed DIR [--equipment N] [--ledger-months M]\n"
                               "  zephctl shortcodes DIR\n"
                               "  zephctl migrate DIR --to \"host=... dbname=... user=...\"\n"
                               "  zephctl --server \"host=... dbname=... user=...\" CMD DIR ...")) +
           1;
}

// Fields keep to one line: tabs and line breaks inside a value are written as \t, \n, \r.
QString field(QString s) {
    s.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    s.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    s.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return s;
}

void openIn(Connection& c, const QString& dir) {
    setAppDir(dir);
    PrepareConnection(c);
    c.open();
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
int runSql(const QString& dir, const QString& statement) {
    Connection c;
    openIn(c, dir);
    Connection::Query q = c.query(statement);
    const int n = q->columnCount();
    std::vector<ColumnInfo> cols;
    QStringList header;
    for (int i = 0; i < n; ++i) {
        ColumnInfo col = q->column(i);
        // A bracketed join numbers the columns that share a name ("名称简码:1"); the system knows
        // them by their own names.
        const int colon = col.name.lastIndexOf(QLatin1Char(':'));
        if (colon > 0 && col.name.left(colon).compare(col.column, Qt::CaseInsensitive) == 0)
            col.name = col.column;
        header << field(col.name);
        cols.push_back(std::move(col));
    }
    QString text;
    bool first = true;
    while (q->next()) {
        if (first) text = header.join(QLatin1Char('\t')) + QLatin1Char('\n');
        first = false;
        for (int i = 0; i < n; ++i) {
            if (i > 0) text += QLatin1Char('\t');
            text += field(cellText(*q, i, cols[size_t(i)]));
        }
        text += QLatin1Char('\n');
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
    QStringList args = app.arguments().mid(1);
    // --server "host=... dbname=... user=...": the commands work on that server's database in
    // place of DIR's (DIR still holds the option files). The password is libpq's affair (password
    // file or PGPASSWORD), never an argument.
    if (const qsizetype at = args.indexOf(QStringLiteral("--server")); at >= 0) {
        if (at + 1 >= args.size() || args[at + 1].trimmed().isEmpty()) return usage();
        if (args[at + 1].contains(QLatin1String("password"), Qt::CaseInsensitive))
            return fail(QStringLiteral(
                "连接设置中不能写密码：请用 ~/.pgpass（或 PGPASSFILE）或环境变量 PGPASSWORD。")) + 1;
        SetServerOverride(args[at + 1]);
        args.remove(at, 2);
    }
    if (args.size() < 2) return usage();
    const QString cmd = args[0];
    const QString dir = QDir(args[1]).absolutePath();
    try {
        if (cmd == QLatin1String("create")) {
            const bool demo = args.mid(2).contains(QStringLiteral("--demo"));
            if (args.size() > 3 || (args.size() == 3 && !demo)) return usage();
            setAppDir(dir);
            // The demo rows go in before the file gets its real name: all of it or nothing.
            // A new file has the stock-take's tables already, as the start-up upgrade would add them.
            CreateDeliveredDatabase(dir, DatabasePassword(), [demo](Connection& c) {
                EnsureStockTakeTables(c);
                if (demo) FillDemoData(c);
            });
            return 0;
        }
        if (cmd == QLatin1String("sql")) {
            if (args.size() != 3) return usage();
            return runSql(dir, args[2]);
        }
        if (cmd == QLatin1String("seed")) {
            int equipment = -1, months = -1;
            for (int i = 2; i < args.size(); i += 2) {
                bool ok = false;
                const int n = i + 1 < args.size() ? args[i + 1].toInt(&ok) : -1;
                if (!ok || n < 0) return usage();
                if (args[i] == QLatin1String("--equipment") && equipment < 0)
                    equipment = n;
                else if (args[i] == QLatin1String("--ledger-months") && months < 0)
                    months = n;
                else
                    return usage();
            }
            if (equipment < 0 && months < 0) return usage();
            Connection c;
            openIn(c, dir);
            if (equipment > 0) SeedEquipment(c, equipment);
            if (months > 0) out(QStringLiteral("%1\n").arg(SeedLedger(c, months)));
            return 0;
        }
        if (cmd == QLatin1String("export")) return RunExport(args);
        if (cmd == QLatin1String("move")) return RunMove(dir, args.mid(2));
        if (cmd == QLatin1String("backup") || cmd == QLatin1String("restore")) return RunBackupRestore(args);
        if (cmd == QLatin1String("migrate")) return RunMigrateCommand(dir, args.mid(2));
        if (cmd == QLatin1String("renew")) return RunRenewCommand(dir, args.mid(2));
        if (cmd == QLatin1String("ledger")) return RunLedgerCommand(dir, args.mid(2));
        if (cmd == QLatin1String("labels")) return RunLabelsCommand(dir, args.mid(2));
        if (cmd == QLatin1String("audit")) return RunAuditCommand(dir, args.mid(2));
        if (cmd == QLatin1String("reserve")) return RunReserveCommand(dir, args.mid(2));
        if (cmd == QLatin1String("available")) return RunAvailableCommand(dir, args.mid(2));
        if (cmd == QLatin1String("shortcodes")) {
            if (args.size() != 2) return usage();
            Connection c;
            openIn(c, dir);
            out(QStringLiteral("%1\n").arg(RecomputeShortCodes(c)));
            return 0;
        }
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    return usage();
}
