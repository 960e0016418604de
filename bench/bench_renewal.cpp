// The rent accounting window and the month-end renewal over the 100,000-row seeded file, brought
// to 30,000 rented units in the set-up: opening the window on "全部", "计算" over every listed row,
// renewing 10,000 selected units in the window and through `zephctl renew`, and selecting a
// category or a unit. The runs that write work on a copy of the prepared file.
#include "BenchDb.h"
#include "BenchMain.h"
#include "accounting/Renewal.h"
#include "accounting/TXuZuForm.h"
#include "core/AppContext.h"
#include "data/Dataset.h"
#include "gridtools/DataGrid.h"
#include "gridtools/DateBox.h"
#include "gridtools/Messages.h"
#include "masterdata/CategoryTreeView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace zeph;

namespace {

constexpr int kRented = 30000;
constexpr int kMonthEndUnits = 10000;
const QString kMonthEndUnit = QStringLiteral("月结单位");

QString preparedDir() {
    return QDir::tempPath() + QStringLiteral("/zeph_bench_renewal");
}

// The seeded file with 30,000 rows at lessees, every one with a start date, 10,000 of them held by
// one lessee ("月结单位") so that a unit's month-end run has exactly 10,000 units. Made once.
void prepare() {
    const QString dir = preparedDir();
    if (QFile::exists(dir + QStringLiteral("/MainData.mdb"))) return;
    bench::openBenchDb(100000).reset();
    QDir().mkpath(dir);
    for (const char* name : {"MainData.mdb", "DBOption.ini"})
        QFile::copy(bench::benchDir(100000) + u'/' + QString::fromLatin1(name),
                    dir + u'/' + QString::fromLatin1(name));
    setAppDir(dir);
    Connection c;
    PrepareConnection(c);
    c.open();
    Connection::Transaction tx(c);
    const QString lessees = QStringLiteral("select 单位简称 from 单位资料表 where 单位类型='租赁单位'");
    const QString warehouse =
        c.scalar(QStringLiteral("select top 1 单位简称 from 单位资料表 where 单位类型='内部仓库'"))
            .toString();
    const QString firstStart =
        c.scalar(QStringLiteral("select min(起租日期) from 设备资料表 where 所在单位 in (") + lessees +
                 QStringLiteral(")"))
            .toString();
    const int category = int(
        c.scalar(QStringLiteral("select top 1 分类编号 from 单位资料表 where 单位类型='租赁单位'")).toInt());
    c.execute(QStringLiteral("insert into 单位资料表 (单位简称,单位类型,租金计算,分类编号) values "
                             "(:n,'租赁单位','不含停租日',:c)"),
              {{QStringLiteral("n"), kMonthEndUnit}, {QStringLiteral("c"), category}});
    // Rented rows in code order: the first 10,000 go to 月结单位, the next 20,000 stay, the rest
    // are returned to a warehouse.
    Dataset rented(c);
    rented.setSql(QStringLiteral("select 设备编码 from 设备资料表 where 所在单位 in (") + lessees +
                  QStringLiteral(") and 所在单位<>:n order by 设备编码"));
    rented.setParam(QStringLiteral("n"), kMonthEndUnit);
    rented.open();
    for (int r = 0; r < rented.rowCount(); ++r) {
        const QString code = rented.valueAt(r, 0).toString();
        if (r < kMonthEndUnits)
            c.execute(QStringLiteral("update 设备资料表 set 所在单位=:u where 设备编码=:c"),
                      {{QStringLiteral("u"), kMonthEndUnit}, {QStringLiteral("c"), code}});
        else if (r >= kRented)
            c.execute(QStringLiteral("update 设备资料表 set 所在单位=:u, 起租日期=null where 设备编码=:c"),
                      {{QStringLiteral("u"), warehouse}, {QStringLiteral("c"), code}});
    }
    // The seeded file has rented rows without a start date; renewal refuses those.
    c.execute(QStringLiteral("update 设备资料表 set 起租日期=:d where 起租日期 is null and 所在单位 in (") +
                  lessees + QStringLiteral(")"),
              {{QStringLiteral("d"), Value::parseDate(firstStart)}});
    tx.commit();
}

// The day after the latest start date: every rented unit may be renewed then.
QDate accountingDay(Connection& c) {
    return c.scalar(QStringLiteral("select max(起租日期) from 设备资料表")).toDate().addDays(1);
}

// A copy of the prepared file as AppDir, with an application state on it: ADMIN over "全部".
struct Scratch {
    QTemporaryDir dir;
    std::unique_ptr<AppContext> ctx;
    explicit Scratch(bool copy = true) {
        const QString source = preparedDir();
        const QString path = copy ? dir.path() : source;
        if (copy)
            for (const char* name : {"MainData.mdb", "DBOption.ini"})
                QFile::copy(source + u'/' + QString::fromLatin1(name),
                            path + u'/' + QString::fromLatin1(name));
        setAppDir(path);
        ctx = std::make_unique<AppContext>();
        PrepareConnection(ctx->connection());
        // zephctl acts for a user of the file: ADMIN, every right, every unit.
        Connection& c = ctx->connection();
        if (copy &&
            c.scalar(QStringLiteral("select count(*) from 用户权限表 where 用户名称='ADMIN'")).toInt() == 0)
            c.execute(
                QStringLiteral("insert into 用户权限表 (用户名称,权限字串,租赁单位,租赁单位代码) select "
                               "'ADMIN','11111111111111111','全部',类别号 from 单位分类表 where 父类号=0"));
        ctx->CurrentUser = QStringLiteral("ADMIN");
        ctx->CurrentRights = QStringLiteral("11111111111111111");
        ctx->ScopeLesseeCode = QStringLiteral("1"); // the root: the window opens on "全部"
        ctx->ScopeLesseeName = QStringLiteral("全部");
    }
};

std::unique_ptr<TXuZuForm> openWindow(AppContext& ctx) {
    auto f = std::make_unique<TXuZuForm>(ctx);
    f->FormShow();
    f->DateTimePickerHS->showDate(accountingDay(ctx.connection()));
    return f;
}

void BM_OpenOnAll(benchmark::State& state) {
    Scratch s(false);
    ScriptedPrompter prompter;
    int rows = 0;
    for (auto _ : state) {
        TXuZuForm f(*s.ctx);
        f.FormShow();
        rows = f.ADOQuery2->rowCount();
        state.PauseTiming();
        if (f.SelectionName() != QStringLiteral("全部")) state.SkipWithError("not opened on 全部");
        f.ADOQuery2->close();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_OpenOnAll)->Unit(benchmark::kMillisecond)->Iterations(3);

// "计算" on "全部": every listed row computed and saved.
// Times one click on "计算" of a prepared window (timing paused on entry), checks that the run
// finished without a message, and frees the window and its scratch file untimed.
void timeComputeClick(benchmark::State& state, std::unique_ptr<TXuZuForm>& f, std::unique_ptr<Scratch>& s,
                      const ScriptedPrompter& prompter) {
    state.ResumeTiming();
    f->ToolButtonCalClick();
    state.PauseTiming();
    if (f->NeedsComputing() || !prompter.messages().empty()) state.SkipWithError("计算 did not finish");
    f.reset();
    s.reset();
    state.ResumeTiming();
}

void BM_ComputeAllListed(benchmark::State& state) {
    ScriptedPrompter prompter;
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Scratch>();
        auto f = openWindow(*s->ctx);
        rows = f->ADOQuery2->rowCount();
        timeComputeClick(state, f, s, prompter);
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_ComputeAllListed)->Unit(benchmark::kMillisecond)->Iterations(3);

// Renewal of 10,000 selected units in the window. `afterCompute`: on "全部" after "计算" (the
// click renews alone); otherwise the user selects the unit, Ctrl+A and "续租" on a fresh window,
// so the click computes the unit's 10,000 listed rows first.
void renewInWindow(benchmark::State& state, bool afterCompute) {
    ScriptedPrompter prompter;
    prompter.setDefaultAnswer(true);
    int entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Scratch>();
        auto f = openWindow(*s->ctx);
        Dataset& q = *f->ADOQuery2;
        if (afterCompute) {
            f->ToolButtonCalClick();
            std::vector<Dataset::Bookmark> marks;
            const int holder = q.fieldIndex(QStringLiteral("所在单位"));
            for (int r = 0; r < q.rowCount(); ++r)
                if (q.valueAt(r, holder).toString() == kMonthEndUnit) marks.push_back(q.bookmarkAt(r));
            f->DBGridEh2->setSelectedBookmarks(marks);
        } else {
            f->ADOQuery1->locate(QStringLiteral("单位简称"), kMonthEndUnit);
            f->DBGridEh1DblClick();
            SelectAllRows(*f->DBGridEh2, q);
        }
        if (f->DBGridEh2->selectedBookmarks().size() != size_t(kMonthEndUnits)) {
            state.SkipWithError("not 10,000 rows selected");
            break;
        }
        prompter.clear();
        state.ResumeTiming();

        f->ToolButtonXuZuClick();

        state.PauseTiming();
        if (prompter.last() != QStringLiteral("续租处理完毕(10000个设备生成租金账并续租)！")) {
            state.SkipWithError(prompter.last().toUtf8().constData());
            break;
        }
        const QDate d = f->AccountingDate();
        entries = int(s->ctx->connection()
                          .scalar(QStringLiteral("select count(*) from 租金表%1").arg(d.year()))
                          .toInt());
        f.reset();
        s.reset();
        state.ResumeTiming();
    }
    state.counters["entries"] = entries;
}
void BM_Renew10000UnitClick(benchmark::State& state) {
    renewInWindow(state, false);
}
BENCHMARK(BM_Renew10000UnitClick)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_Renew10000AfterCompute(benchmark::State& state) {
    renewInWindow(state, true);
}
BENCHMARK(BM_Renew10000AfterCompute)->Unit(benchmark::kMillisecond)->Iterations(3);

// `zephctl renew DIR --date D --unit 月结单位`, the whole process.
void BM_Renew10000Zephctl(benchmark::State& state) {
    const QString zephctl = QCoreApplication::applicationDirPath() + QStringLiteral("/zephctl");
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Scratch>();
        const QString day = accountingDay(s->ctx->connection()).toString(QStringLiteral("yyyy-MM-dd"));
        s->ctx->connection().close();
        QProcess p;
        state.ResumeTiming();

        p.start(zephctl, {QStringLiteral("renew"), s->dir.path(), QStringLiteral("--date"), day,
                          QStringLiteral("--unit"), kMonthEndUnit});
        p.waitForFinished(120000);

        state.PauseTiming();
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        if (p.exitCode() != 0 || !out.contains(QStringLiteral("10000个设备")))
            state.SkipWithError((out + QString::fromUtf8(p.readAllStandardError())).toUtf8().constData());
        s.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Renew10000Zephctl)->Unit(benchmark::kMillisecond)->Iterations(3);

CategoryNode* lesseeNode(TXuZuForm& f) {
    for (int i = 0; i < f.TreeView1->rootNode()->childCount(); ++i)
        if (CategoryNode* n = CategoryTreeView::nodeOf(f.TreeView1->rootNode()->child(i));
            n && n->rec.ClassName == QStringLiteral("租赁单位"))
            return n;
    return nullptr;
}

// "计算" in the shown window on the "租赁单位" category (30,000 rows), and the routine alone over the
// same rows: the window's part is the progress dialog and the one re-read of the list after it.
void BM_ComputeLesseeCategoryWindow(benchmark::State& state) {
    ScriptedPrompter prompter;
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Scratch>();
        auto f = openWindow(*s->ctx);
        CategoryNode* lessees = lesseeNode(*f);
        if (!lessees) {
            state.SkipWithError("no 租赁单位 category");
            break;
        }
        f->TreeView1DblClick(lessees);
        rows = f->ADOQuery2->rowCount();
        // on screen, as the user sees it: painting during the run counts
        f->show();
        QApplication::processEvents();
        timeComputeClick(state, f, s, prompter);
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_ComputeLesseeCategoryWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ComputeLesseeCategoryRoutine(benchmark::State& state) {
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Scratch>();
        Connection& c = s->ctx->connection();
        const qint64 category =
            c.scalar(QStringLiteral("select 类别号 from 单位分类表 where 类名称='租赁单位'")).toInt();
        const QDate d = accountingDay(c);
        state.ResumeTiming();

        const RunResult r = ComputeAllRows(c, EquipmentScope::ofCategory(category), d);

        state.PauseTiming();
        if (!r.complete) state.SkipWithError(r.warning.toUtf8().constData());
        rows = r.done;
        s.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_ComputeLesseeCategoryRoutine)->Unit(benchmark::kMillisecond)->Iterations(3);

// Double clicks on the tree's "租赁单位" (30,000 rows) and on a unit (10,000 rows).
void BM_SelectCategory(benchmark::State& state) {
    Scratch s(false);
    ScriptedPrompter prompter;
    auto f = openWindow(*s.ctx);
    CategoryNode* lessees = nullptr;
    for (int i = 0; i < f->TreeView1->rootNode()->childCount(); ++i)
        if (CategoryNode* n = CategoryTreeView::nodeOf(f->TreeView1->rootNode()->child(i));
            n && n->rec.ClassName == QStringLiteral("租赁单位"))
            lessees = n;
    if (!lessees) {
        state.SkipWithError("no 租赁单位 category");
        return;
    }
    int rows = 0;
    for (auto _ : state) {
        f->TreeView1DblClick(lessees);
        rows = f->ADOQuery2->rowCount();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_SelectCategory)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SelectUnit(benchmark::State& state) {
    Scratch s(false);
    ScriptedPrompter prompter;
    auto f = openWindow(*s.ctx);
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f->ADOQuery1->locate(QStringLiteral("单位简称"), kMonthEndUnit);
        state.ResumeTiming();
        f->DBGridEh1DblClick();
        rows = f->ADOQuery2->rowCount();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_SelectUnit)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    return zeph::bench::RunWidgetBenchmarks(argc, argv, [] { prepare(); });
}
