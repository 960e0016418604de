#pragma once
// The movement tests' units, with a few pieces at 北区仓库 (expected there), one at 华东建设
// (held elsewhere) and one not yet in stock, and ways to read a saved stock-take back.
#include "movements/MovementFixture.h"
#include "stocktake/StockTake.h"

#include <QStringList>

namespace zeph::test {

class StockTakeFixture : public MovementFixture {
protected:
    StockTakeFixture() {
        for (const char* code : {"BQ-001", "BQ-002", "BQ-003", "BQ-004"})
            addEquipment(QString::fromLatin1(code), QStringLiteral("北区仓库"));
        addEquipment(QStringLiteral("HD-001"), QStringLiteral("华东建设"), QStringLiteral("2026-11-01"));
        addEquipment(QStringLiteral("NEW-01"), QString());
    }

    // The saved rows of a stock-take as "code:result:holder", in their order.
    QStringList savedRows(Connection& c, int id) {
        Dataset d(c);
        d.setSql(QStringLiteral(
            "select 设备编码,盘点结果,所在单位 from 设备盘点明细表 where 盘点编号=:id order by 序号"));
        d.setParam(QStringLiteral("id"), id);
        d.open();
        QStringList out;
        for (int r = 0; r < d.rowCount(); ++r)
            out << d.textAt(r, 0) + u':' + d.textAt(r, 1) + u':' + d.textAt(r, 2);
        return out;
    }
    static QStringList codesOf(const std::vector<StockTakeRow>& rows) {
        QStringList out;
        for (const StockTakeRow& r : rows)
            out << r.code;
        return out;
    }
};

} // namespace zeph::test
