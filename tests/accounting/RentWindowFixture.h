#pragma once
// What the rent windows' tests share: the unit tree with the lessee category 租赁客户 (id 2) and
// its lessee 甲公司, and the administrator logged in with that category as his lessee scope.
#include "core/AppContext.h"
#include "data/Connection.h"

namespace zeph::test {

inline void AddLesseeTree(Connection& c) {
    c.execute("insert into 单位分类表 (类别号,父类号,类名称,分类串,底标识) values (1,0,'全部','-1-',1)");
    c.execute(
        "insert into 单位分类表 (类别号,父类号,类名称,分类串,底标识) values (2,1,'租赁客户','-1-2-',2)");
    c.execute("insert into 单位资料表 (单位简称,单位类型,租金计算,分类编号) values "
              "('甲公司','租赁单位','不含停租日',2)");
}

inline void LogInAdminOverLessees(AppContext& ctx) {
    ctx.CurrentUser = "ADMIN";
    ctx.CurrentRights = QString(17, u'1');
    ctx.ScopeLesseeCode = "2";
    ctx.ScopeLesseeName = "租赁客户";
}

} // namespace zeph::test
