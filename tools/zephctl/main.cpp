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
                               "  zephctl shortcodes DIR")) +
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

int runSql(const QString& dir, const QString& statement) {
    Connection c;
    openIn(c, dir);
    Dataset q(c);
    q.setSql(statement);
    q.open();
    if (q.fieldCount() == 0 || q.isEmpty()) return 0;
    QStringList header;
    for (int i = 0; i < q.fieldCount(); ++i)
        header << field(q.field(i).name);
    QString text = header.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (int r = 0; r < q.rowCount(); ++r) {
        QStringList row;
        for (int i = 0; i < q.fieldCount(); ++i)
            row << field(q.textAt(r, i));
        text += row.join(QLatin1Char('\t')) + QLatin1Char('\n');
        if (text.size() > 1 << 20) {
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
    const QStringList args = app.arguments().mid(1);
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
