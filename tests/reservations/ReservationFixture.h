#pragma once
// The movement tests' small unit tree and register, with a second equipment category, the
// administrator's user row (every right, every scope) and helpers to book and read bookings.
#include "movements/MovementFixture.h"
#include "reservations/Reservations.h"

namespace zeph::test {

inline const QString kAllRights20 = QStringLiteral("11111111111111111111");

class ReservationFixture : public MovementFixture {
protected:
    ReservationFixture() {
        ctx.CurrentRights = kAllRights20;
        db.conn().execute(QStringLiteral(
            "insert into 设备分类表 (类别号,父类号,类名称,分类串,底标识) values (3,1,'水泵','-1-3-',2)"));
        db.conn().execute(
            QStringLiteral("insert into 用户权限表 (用户名称,权限字串,内部仓库代码,租赁单位代码,"
                           "维修单位代码,报废账目代码) values ('ADMIN',:r,'1','1','1','1')"),
            {{QStringLiteral("r"), kAllRights20}});
        EnsureReservationTables(db.conn());
    }
    // Day n from today.
    static QDate day(int n) { return QDate::currentDate().addDays(n); }
    static QDate today() { return QDate::currentDate(); }

    ReservationRequest booking(const QString& lessee, int from, int to, const QStringList& codes,
                               std::vector<std::pair<int, int>> counts = {}) {
        ReservationRequest r;
        r.lessee = lessee;
        r.from = day(from);
        r.to = day(to);
        r.codes = codes;
        r.counts = std::move(counts);
        r.user = QStringLiteral("ADMIN");
        r.lesseeScope = QStringLiteral("1");
        return r;
    }
    // Books; the refusal's text, or empty when it was stored.
    QString book(const ReservationRequest& r, int* id = nullptr) {
        try {
            const int made = SaveReservation(db.conn(), r, today());
            if (id) *id = made;
            return {};
        } catch (const ReservationRefused& e) {
            return e.text();
        }
    }
    int bookings() { return count(QStringLiteral("select count(*) from 设备预订表")); }
    QString stateOf(int id) {
        return text(QStringLiteral("select 预订状态 from 设备预订表 where 预订编号=:i"),
                    {{QStringLiteral("i"), id}});
    }
    void addPump(const QString& code, const QString& holder) {
        addEquipment(code, holder);
        db.conn().execute(QStringLiteral("update 设备资料表 set 分类编号=3 where 设备编码=:c"),
                          {{QStringLiteral("c"), code}});
    }
};

} // namespace zeph::test
