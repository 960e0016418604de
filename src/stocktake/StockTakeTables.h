#pragma once
// The stock-take's two tables, made by the start-up upgrade (and by the routines that write them,
// for a file no login has upgraded yet). Kept in a header so the upgrade calls it with one line.
#include "data/Connection.h"

namespace zeph {

// 设备盘点表: one row per stock-take. 设备盘点明细表: one row per scanned or missing code.
inline void EnsureStockTakeTables(Connection& c) {
    if (!c.tableExists(QStringLiteral("设备盘点表"))) {
        Connection::Transaction tx(c);
        c.execute(QStringLiteral(
            "Create Table 设备盘点表 (盘点编号 COUNTER null, 单位简称 String(100) null, 盘点日期 Date null, "
            "操作用户 String(50) null, 盘点状态 String(10) null, 保存时间 String(50) null, 修改次数 Long "
            "null)"));
        c.execute(QStringLiteral("Create UNIQUE INDEX 盘点编号 ON 设备盘点表(盘点编号) WITH  PRIMARY"));
        tx.commit();
    }
    if (!c.tableExists(QStringLiteral("设备盘点明细表"))) {
        Connection::Transaction tx(c);
        c.execute(QStringLiteral(
            "Create Table 设备盘点明细表 (ID COUNTER null, 盘点编号 Long null, 序号 Long null, "
            "设备编码 String(50) null, 盘点结果 String(10) null, 所在单位 String(100) null, "
            "设备名称 String(255) null, 规格型号 String(50) null, 扫描时间 String(50) null, 说明 String(50) "
            "null)"));
        c.execute(QStringLiteral("Create UNIQUE INDEX ID ON 设备盘点明细表(ID) WITH  PRIMARY"));
        c.execute(QStringLiteral("Create INDEX 设备盘点明细表_index ON 设备盘点明细表(盘点编号,序号)"));
        tx.commit();
    }
}

} // namespace zeph
