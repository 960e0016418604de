// Several workstations on one database at once: clerks moving equipment with `zephctl move` (one
// process and one transaction per batch) while others edit rows of the same equipment in a grid
// (a Dataset edit/post loop, each editor a process of its own), on the file database and on a
// private PostgreSQL server, one after the other. Prints rows moved per second and edits per
// second, then checks what the run left: every row moved out and back exactly once, one log line
// per move, one ledger entry per stop, and no edit lost (the sum of the edited counters equals
// the edits the editors saw saved).
//
//   bench_workstations [--rows N] [--movers M] [--editors E] [--batch B] [--backend file|server|both]
//
// Not a test: it takes a minute or more and its figures depend on the machine.
#include "BenchDb.h"
#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/Startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zeph;

namespace {

const QString kWarehouse = QStringLiteral("一号仓库");
const QString kLessee = QStringLiteral("宏达建筑");
const QString kOutDate = QStringLiteral("2026-11-01");
const QString kBackDate = QStringLiteral("2026-12-01");
const int kEditedRows = 100; // the editors' rows: WS-00000 .. WS-00099, moved as well
const int kEditPauseMs = 5;

struct Options {
    int rows = 1000;
    int movers = 6;
    int editors = 4;
    int batch = 10;
    QString backend = QStringLiteral("both");
};

void say(const QString& s) {
    std::printf("%s\n", s.toUtf8().constData());
    std::fflush(stdout);
}

QString code(int i) {
    return QStringLiteral("WS-%1").arg(i, 5, 10, QLatin1Char('0'));
}

QString zephctlPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/zephctl");
}

// ---- an editor: one process, one grid, edits until the stop file appears ---------------------

int runEditor(const QString& dir, const QString& stopFile, int seed) {
    setAppDir(dir);
    Connection c;
    PrepareConnection(c);
    Dataset d(c);
    d.setSql(
        QStringLiteral("select 设备编码, 规格型号 from 设备资料表 where 设备编码 < :last order by 设备编码"));
    d.setParam(QStringLiteral("last"), code(kEditedRows));
    d.open();
    QRandomGenerator rng{quint32(seed)};
    long edits = 0, conflicts = 0, errors = 0;
    QString lastError;
    while (!QFile::exists(stopFile)) {
        // A clerk's pace, quick as it is: an edit saved, then a few milliseconds to the next.
        QThread::msleep(kEditPauseMs);
        d.moveTo(int(rng.bounded(d.rowCount())));
        try {
            d.edit();
            d.setValue(QStringLiteral("规格型号"),
                       QString::number(d.asString(QStringLiteral("规格型号")).toLongLong() + 1));
            if (d.post()) ++edits;
        } catch (const DbError& e) {
            if (d.state() != Dataset::State::Browse) d.cancel();
            if (e.code() == DbError::Code::Changed || e.code() == DbError::Code::Deleted) {
                ++conflicts; // another editor saved the row first: read it again, as a clerk would
                d.requery();
            } else {
                ++errors;
                lastError = e.message();
            }
        }
    }
    std::printf("edits %ld conflicts %ld errors %ld\n", edits, conflicts, errors);
    if (!lastError.isEmpty()) std::printf("last error %s\n", lastError.toUtf8().constData());
    return 0;
}

// ---- the run ---------------------------------------------------------------------------------

struct PhaseResult {
    double seconds = 0;
    int batchesMoved = 0;
    int batchesRefused = 0;
    int batchesFailed = 0; // refused for anything but another clerk's move
    QString lastFailure;
};

// Movers take batches not yet known to be done, in an order of their own, as clerks picking from
// a list that refreshes after each of their own moves; two may take the same batch at once.
PhaseResult runMovers(const QString& dir, const Options& o, int kind, const QString& to,
                      const QString& date) {
    const int batches = (o.rows + o.batch - 1) / o.batch;
    std::vector<char> done(size_t(batches), 0);
    std::mutex m;
    PhaseResult r;
    QElapsedTimer t;
    t.start();
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < o.movers; ++lane)
        lanes.emplace_back([&, lane] {
            std::vector<int> order(static_cast<size_t>(batches));
            for (int i = 0; i < batches; ++i)
                order[size_t(i)] = i;
            std::shuffle(order.begin(), order.end(), std::mt19937(unsigned(lane * 7919 + kind)));
            for (int b : order) {
                {
                    std::lock_guard<std::mutex> g(m);
                    if (done[size_t(b)]) continue;
                }
                QStringList args{QStringLiteral("move"), dir, QStringLiteral("--kind"), QString::number(kind),
                                 QStringLiteral("--to"), to,  QStringLiteral("--date"), date};
                for (int i = b * o.batch; i < std::min(o.rows, (b + 1) * o.batch); ++i)
                    args << code(i);
                QProcess p;
                p.start(zephctlPath(), args);
                p.waitForFinished(-1);
                const QString err = QString::fromUtf8(p.readAllStandardError());
                std::lock_guard<std::mutex> g(m);
                if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) {
                    ++r.batchesMoved;
                    done[size_t(b)] = 1;
                } else if (err.contains(QStringLiteral("已变为")) || err.contains(QStringLiteral("不能"))) {
                    ++r.batchesRefused; // another clerk moved it first
                    done[size_t(b)] = 1;
                } else {
                    ++r.batchesFailed;
                    r.lastFailure = err.trimmed();
                }
            }
        });
    for (auto& l : lanes)
        l.join();
    r.seconds = double(t.elapsed()) / 1000.0;
    return r;
}

long long scalar(Connection& c, const QString& sql) {
    return c.scalar(sql).toInt();
}

bool runBackend(const Options& o, bool server) {
    const QString name = server ? QStringLiteral("PostgreSQL server") : QStringLiteral("file database");
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/firm");
    QDir().mkpath(dir);
    std::unique_ptr<bench::PrivateServer> pg;
    if (server) {
        pg = std::make_unique<bench::PrivateServer>(QStringLiteral("ws"));
        if (!pg->up()) {
            say(pg->why());
            return false;
        }
        WriteServerSetting(dir + QStringLiteral("/Database.ini"),
                           {pg->host(), {}, QStringLiteral("zeph"), QStringLiteral("postgres"), {}});
    }
    if (QProcess::execute(zephctlPath(), {QStringLiteral("create"), dir, QStringLiteral("--demo")}) != 0) {
        say(QStringLiteral("zephctl create failed"));
        return false;
    }
    setAppDir(dir);
    Connection c;
    PrepareConnection(c);
    {
        Connection::Transaction tx(c);
        for (int i = 0; i < o.rows; ++i)
            c.execute(QStringLiteral(
                          "insert into 设备资料表 (设备编码,设备名称,所在单位,标准租价,规格型号,计量单位) "
                          "values (:c,'脚手架',:u,10,'0','套')"),
                      {{QStringLiteral("c"), code(i)}, {QStringLiteral("u"), kWarehouse}});
        tx.commit();
    }
    c.close();

    const QString stopFile = tmp.path() + QStringLiteral("/stop");
    std::vector<std::unique_ptr<QProcess>> editors;
    for (int e = 0; e < o.editors; ++e) {
        auto p = std::make_unique<QProcess>();
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--edit"), dir, stopFile, QString::number(e + 1)});
        p->waitForStarted(-1);
        editors.push_back(std::move(p));
    }
    QElapsedTimer all;
    all.start();
    const PhaseResult out = runMovers(dir, o, 0, kLessee, kOutDate);
    const PhaseResult back = runMovers(dir, o, 1, kWarehouse, kBackDate);
    const double editSeconds = double(all.elapsed()) / 1000.0;
    QFile(stopFile).open(QIODevice::WriteOnly);
    long long edits = 0, conflicts = 0, editErrors = 0;
    for (auto& p : editors) {
        p->waitForFinished(-1);
        const QString text = QString::fromUtf8(p->readAllStandardOutput());
        const QStringList w = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (w.size() >= 6) {
            edits += w[1].toLongLong();
            conflicts += w[3].toLongLong();
            editErrors += w[5].toLongLong();
        }
        if (text.contains(QStringLiteral("last error"))) say(QStringLiteral("  editor: ") + text.trimmed());
        if (p->exitCode() != 0)
            say(QStringLiteral("  editor failed: ") + QString::fromUtf8(p->readAllStandardError()));
    }

    // What the run left.
    PrepareConnection(c);
    const long long notBack = scalar(
        c, QStringLiteral(
               "select count(*) from 设备资料表 where 设备编码 like 'WS-%' and 所在单位 <> '一号仓库'"));
    const auto perCode = [&](const QString& table, const QString& where) {
        // codes with exactly one such row, and rows in all
        const long long once = scalar(
            c, QStringLiteral("select count(*) from (select 设备编码 from %1 where 设备编码 like 'WS-%' %2 "
                              "group by 设备编码 having count(*) = 1) as t")
                   .arg(table, where));
        const long long rows = scalar(
            c, QStringLiteral("select count(*) from %1 where 设备编码 like 'WS-%' %2").arg(table, where));
        return std::make_pair(once, rows);
    };
    const auto outLines = perCode(QStringLiteral("记录表2026"), QStringLiteral("and 事件类型 = '租赁出库'"));
    const auto backLines = perCode(QStringLiteral("记录表2026"), QStringLiteral("and 事件类型 = '正常停租'"));
    const auto entries = perCode(QStringLiteral("租金表2026"), QString());
    long long counted = 0;
    {
        auto q = c.query(QStringLiteral("select 规格型号 from 设备资料表 where 设备编码 < :last"),
                         {{QStringLiteral("last"), code(kEditedRows)}});
        while (q->next())
            counted += q->value(0).toString().toLongLong();
    }
    c.close();
    setAppDir(QString());

    const int moves = 2 * o.rows;
    say(QStringLiteral("== %1: %2 rows, %3 movers (zephctl move, %4 rows a batch), %5 editors")
            .arg(name)
            .arg(o.rows)
            .arg(o.movers)
            .arg(o.batch)
            .arg(o.editors));
    for (const auto& [label, r] :
         {std::pair{QStringLiteral("租赁出库"), out}, std::pair{QStringLiteral("正常停租"), back}})
        say(QStringLiteral(
                "  %1: %2 rows in %3 s = %4 rows/s; batches moved %5, refused (moved first by another) "
                "%6, failed otherwise %7")
                .arg(label)
                .arg(o.rows)
                .arg(r.seconds, 0, 'f', 2)
                .arg(double(o.rows) / r.seconds, 0, 'f', 1)
                .arg(r.batchesMoved)
                .arg(r.batchesRefused)
                .arg(r.batchesFailed) +
            (r.lastFailure.isEmpty() ? QString() : QStringLiteral("\n    last failure: ") + r.lastFailure));
    say(QStringLiteral(
            "  grid edits: %1 saved in %2 s = %3 edits/s, %4 refused as changed by another (re-read), "
            "%5 other errors")
            .arg(edits)
            .arg(editSeconds, 0, 'f', 2)
            .arg(double(edits) / editSeconds, 0, 'f', 1)
            .arg(conflicts)
            .arg(editErrors));
    const bool ok = notBack == 0 && outLines == std::make_pair<long long, long long>(o.rows, o.rows) &&
                    backLines == std::make_pair<long long, long long>(o.rows, o.rows) &&
                    entries == std::make_pair<long long, long long>(o.rows, o.rows) && counted == edits;
    say(QStringLiteral(
            "  check: rows not back %1; codes with exactly one 租赁出库 line %2 (lines %3), one 正常停租 "
            "line %4 (lines %5), one ledger entry %6 (entries %7) of %8; counters sum %9 = edits saved "
            "%10; lost edits %11 -> %12")
            .arg(notBack)
            .arg(outLines.first)
            .arg(outLines.second)
            .arg(backLines.first)
            .arg(backLines.second)
            .arg(entries.first)
            .arg(entries.second)
            .arg(o.rows)
            .arg(counted)
            .arg(edits)
            .arg(edits - counted)
            .arg(ok ? QStringLiteral("OK") : QStringLiteral("WRONG")));
    Q_UNUSED(moves);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 5 && args[1] == QLatin1String("--edit"))
        return runEditor(args[2], args[3], args[4].toInt());
    Options o;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--rows"))
            o.rows = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--movers"))
            o.movers = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--editors"))
            o.editors = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--batch"))
            o.batch = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--backend"))
            o.backend = args[i + 1];
        else {
            say(QStringLiteral("unknown option ") + args[i]);
            return 2;
        }
    }
    if (o.rows < kEditedRows || o.movers < 1 || o.batch < 1) {
        say(QStringLiteral("--rows must be at least %1, --movers and --batch at least 1").arg(kEditedRows));
        return 2;
    }
    bool ok = true;
    if (o.backend != QLatin1String("server")) ok = runBackend(o, false) && ok;
    if (o.backend != QLatin1String("file")) ok = runBackend(o, true) && ok;
    return ok ? 0 : 1;
}
