// Two programs on one file: month-end renewals started together, and a renewal racing a stop-rent
// movement of one of its units. A third connection holds the write lock until both programs wait
// for it, so they meet at the lock every time.
#include "accounting/Renewal.h"
#include "data/AppDir.h"
#include "data/Connection.h"
#include "data/Startup.h"
#include "support/CtlFolderTest.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <optional>

using namespace zeph;

namespace {

// The numbers of nanosleep and clock_nanosleep on this machine; none where unknown.
#if defined(__x86_64__)
constexpr const char* kSleepCalls[] = {"35", "230"};
#elif defined(__aarch64__)
constexpr const char* kSleepCalls[] = {"101", "115"};
#else
constexpr const char* kSleepCalls[] = {nullptr};
#endif

// Whether the process's main thread sleeps in the engine's busy wait, i.e. waits for a lock
// another program holds; empty when the system does not tell.
std::optional<bool> waitsForLock(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!kSleepCalls[0] || !f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray nr = f.readAll().split(' ').value(0).trimmed();
    for (const char* call : kSleepCalls)
        if (nr == call) return true;
    return false;
}

// Waits until every process waits for the lock (or has ended). Where the system does not tell,
// a second is given, well inside the engine's busy timeout.
void waitUntilWaitingForLock(const std::vector<QProcess*>& processes) {
    QElapsedTimer t;
    t.start();
    for (QProcess* p : processes)
        while (p->state() == QProcess::Running && t.elapsed() < 8000) {
            const std::optional<bool> waiting = waitsForLock(p->processId());
            if (!waiting) {
                QThread::msleep(1000);
                return;
            }
            if (*waiting) break;
            QThread::msleep(5);
        }
}

struct Finished {
    int code = -1;
    QString out, err;
};
Finished finish(QProcess& p) {
    p.waitForFinished(180000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

class RenewalConcurrencyTest : public test::CtlFolderTest {
protected:
    static inline std::unique_ptr<QTemporaryDir> demo;

    static void SetUpTestSuite() {
        demo = std::make_unique<QTemporaryDir>();
        const test::CtlRun r = test::zephctl({"create", demo->path() + "/data", "--demo"});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
    }
    static void TearDownTestSuite() { demo.reset(); }

    // A fresh copy of the demo folder as this trial's folder.
    void freshDemo() {
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        const QDir from(demo->path() + "/data");
        for (const QString& name : from.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(from.filePath(name), dir + "/" + name));
    }

    // Holds the write lock of the folder's file, as a third program in the middle of its run would.
    struct LockHolder {
        Connection c;
        std::optional<Connection::Transaction> tx;
        explicit LockHolder(const QString& folder) {
            setAppDir(folder);
            PrepareConnection(c);
            c.open();
            tx.emplace(c);
        }
        ~LockHolder() {
            tx.reset();
            c.close();
            setAppDir(QString());
        }
    };

    QProcess* start(const QStringList& args) {
        auto* p = new QProcess;
        processes.emplace_back(p);
        p->start(QStringLiteral(ZEPHCTL_PATH), args);
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }
    std::vector<std::unique_ptr<QProcess>> processes;

    static QString rentedWhere() {
        return " from 设备资料表 where 所在单位 in (select 单位简称 from 单位资料表 where "
               "单位类型='租赁单位')";
    }
    // A month-end date after every start date and after today, as in the issue (2026-12-31).
    QDate renewalDate() {
        const QDate today = QDate::currentDate();
        QDate d = QDate(today.year(), today.month(), 1).addMonths(1).addDays(-1);
        const QDate last =
            QDate::fromString(sql("select max(起租日期)" + rentedWhere()).left(10), "yyyy-MM-dd");
        if (last.isValid() && last >= d) d = last.addDays(1);
        if (d <= today) d = today.addDays(1);
        return d;
    }
};

} // namespace

// `zephctl renew DIR --date D` twice at once: one bills every rented unit once, the other is refused
// with the window's warning, whichever takes the lock first.
TEST_F(RenewalConcurrencyTest, TwoRenewalsStartedTogetherBillEveryUnitOnce) {
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        freshDemo();
        const int rented = count("select count(*)" + rentedWhere());
        ASSERT_GT(rented, 10);
        const QDate d = renewalDate();
        const QString date = d.toString("yyyy-MM-dd");
        QProcess *a = nullptr, *b = nullptr;
        {
            LockHolder lock(dir);
            a = start({"renew", dir, "--date", date});
            b = start({"renew", dir, "--date", date});
            waitUntilWaitingForLock({a, b});
            // both wait for the lock: neither has written before the other
            EXPECT_EQ(a->state(), QProcess::Running);
            EXPECT_EQ(b->state(), QProcess::Running);
        }
        const Finished ra = finish(*a), rb = finish(*b);
        ASSERT_EQ(ra.code + rb.code, 1) << ra.err.toStdString() << rb.err.toStdString();
        const Finished& done = ra.code == 0 ? ra : rb;
        const Finished& refused = ra.code == 0 ? rb : ra;
        EXPECT_EQ(done.out, renewalDoneText(rented) + "\n");
        EXPECT_TRUE(refused.err.contains("的起租日期比核算日期晚,请正确选择要续租的设备！"))
            << refused.err.toStdString();
        EXPECT_TRUE(refused.out.isEmpty());

        const QString month = QString("租金表%1 where 日期='%2'").arg(d.year()).arg(date.left(7));
        EXPECT_EQ(count("select count(*) from " + month), rented);
        EXPECT_EQ(count("select count(distinct 设备编码) from " + month), rented);
        EXPECT_EQ(count("select count(*) from 历史月份表 where 历史月份='" + date.left(7) + "'"), 1);
    }
}

// A renewal and a stop-rent movement of one of its units meet at the lock: the unit is billed once
// for its period, by whichever goes first, and no unit is left in a warehouse with a start date.
TEST_F(RenewalConcurrencyTest, RenewalAndStopRentOfOneOfItsUnitsBillItOnce) {
    int moveFirst = 0;
    for (int trial = 0; trial < 4; ++trial) {
        SCOPED_TRACE(trial);
        freshDemo();
        const QString code =
            sql("select top 1 设备编码" + rentedWhere() + " and 起租日期 is not null order by 设备编码");
        ASSERT_FALSE(code.isEmpty());
        const QString oldStart =
            sql("select 起租日期 from 设备资料表 where 设备编码='" + code + "'").left(10);
        const QString warehouse =
            sql("select top 1 单位简称 from 单位资料表 where 单位类型='内部仓库' order by 单位简称");
        const int rented = count("select count(*)" + rentedWhere());
        const QString strayStarts =
            "select count(*) from 设备资料表 left join 单位资料表 on 单位简称=所在单位 where "
            "起租日期 is not null and (单位类型 is null or 单位类型<>'租赁单位')";
        const int strayBefore = count(strayStarts);
        const QDate d = renewalDate();
        const QDate today = QDate::currentDate();
        const QString stop =
            std::max(today, QDate::fromString(oldStart, "yyyy-MM-dd")).toString("yyyy-MM-dd");
        ASSERT_LT(stop, d.toString("yyyy-MM-dd"));

        QProcess *renewal = nullptr, *move = nullptr;
        {
            LockHolder lock(dir);
            // The one started second waits with the engine's shorter first delays and mostly
            // takes the lock first: the trials alternate, so both orders come about.
            const QStringList renewArgs{"renew", dir, "--date", d.toString("yyyy-MM-dd")};
            const QStringList moveArgs{"move", dir, "--kind", "1", "--to", warehouse, "--date", stop, code};
            if (trial % 2 == 0) {
                renewal = start(renewArgs);
                waitUntilWaitingForLock({renewal});
                QThread::msleep(300);
                move = start(moveArgs);
            } else {
                move = start(moveArgs);
                waitUntilWaitingForLock({move});
                QThread::msleep(300);
                renewal = start(renewArgs);
            }
            waitUntilWaitingForLock({renewal, move});
            EXPECT_EQ(renewal->state(), QProcess::Running);
            EXPECT_EQ(move->state(), QProcess::Running);
        }
        const Finished rr = finish(*renewal), rm = finish(*move);
        ASSERT_EQ(rr.code, 0) << rr.err.toStdString();

        // The unit's entries of the period that started on its old start date: exactly one.
        QStringList tables{QString("租金表%1").arg(d.year())};
        if (QDate::fromString(stop, "yyyy-MM-dd").year() != d.year()) tables << "租金表" + stop.left(4);
        int billed = 0;
        for (const QString& t : tables)
            billed += count("select count(*) from " + t + " where 设备编码='" + code + "' and 起租日期='" +
                            oldStart + "'");
        EXPECT_EQ(billed, 1);
        const QString holderType = sql("select 单位类型 from 单位资料表 where 单位简称=(select 所在单位 from "
                                       "设备资料表 where 设备编码='" +
                                       code + "')");
        if (rm.code == 0) {
            ++moveFirst;
            // the stop went first: the unit is in the warehouse, the renewal billed the others
            EXPECT_EQ(holderType, "内部仓库");
            EXPECT_TRUE(sql("select 起租日期 from 设备资料表 where 设备编码='" + code + "'").isEmpty());
            EXPECT_EQ(rr.out, renewalDoneText(rented - 1) + "\n");
        } else {
            // the renewal went first: the stop date now lies before the new period, and is refused
            EXPECT_TRUE(rm.err.contains("要停租，请正确选择停租日期(大于起租日期)！"))
                << rm.err.toStdString();
            EXPECT_EQ(holderType, "租赁单位");
            EXPECT_EQ(rr.out, renewalDoneText(rented) + "\n");
        }
        EXPECT_EQ(count(strayStarts), strayBefore);
        const QString month = QString("租金表%1 where 日期='%2'").arg(d.year()).arg(d.toString("yyyy-MM"));
        EXPECT_EQ(count("select count(*) from " + month + " and 核算日期 is not null"),
                  count("select count(distinct 设备编码) from " + month + " and 核算日期 is not null"));
    }
    std::cerr << "the stop-rent went first in " << moveFirst << " of 4 trials\n";
}
