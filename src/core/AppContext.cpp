/*
 * Fills and answers from the logged-in state: a user row's scope columns become fields, single
 * rights are tested against CurrentRights, and a rights string is handed on to a listener.
 */
#include "core/AppContext.h"

#include "core/Rights.h"
#include "data/AppDir.h"
#include "data/Dataset.h"

namespace zeph {

QString AppContext::AppDir() const {
    return appDir();
}
QString AppContext::DatabasePath() const {
    return databasePath();
}

bool AppContext::HasRight(int position) const {
    return zeph::HasRight(CurrentRights, position);
}

void AppContext::LoadDataScope(const Dataset& row) {
    const auto text = [&row](const char* column) {
        return row.asString(QString::fromUtf8(column)).trimmed();
    };
    ScopeWarehouseName = text("内部仓库");
    ScopeWarehouseCode = text("内部仓库代码");
    ScopeLesseeName = text("租赁单位");
    ScopeLesseeCode = text("租赁单位代码");
    ScopeRepairName = text("维修单位");
    ScopeRepairCode = text("维修单位代码");
    ScopeScrapName = text("报废账目");
    ScopeScrapCode = text("报废账目代码");
}

void AppContext::ApplyRights(const QString& rights) {
    // Without a listener nothing happens. CurrentRights is not touched here, so HasRight keeps
    // answering from the old string.
    if (m_rightsListener) m_rightsListener(rights);
}

} // namespace zeph
