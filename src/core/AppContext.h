#pragma once
// The one application state object: the shared connection, the program folder and the logged-in
// state. The main window owns it and hands it to every window it opens.
#include "core/WindowOpener.h"
#include "data/Connection.h"

#include <QString>
#include <functional>

namespace zeph {

class Dataset;

class AppContext {
public:
    AppContext() = default;
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    Connection& connection() { return m_connection; }
    WindowOpener& windows() { return m_windows; }
    const WindowOpener& windows() const { return m_windows; }

    // The program's folder (ending in '/') and the database file in it.
    QString AppDir() const;
    QString DatabasePath() const;

    // Logged-in state, kept until the next successful login.
    QString CurrentUser;
    QString CurrentRights;
    QString FirmName;
    QString ScopeWarehouseName, ScopeWarehouseCode;
    QString ScopeLesseeName, ScopeLesseeCode;
    QString ScopeRepairName, ScopeRepairCode;
    QString ScopeScrapName, ScopeScrapCode;

    // Right p (1-based) of CurrentRights.
    bool HasRight(int position) const;

    // Copies the eight scope values from the current row of a 用户权限表 query, each trimmed
    // (a scope stored as a single blank becomes empty).
    void LoadDataScope(const Dataset& userRow);

    // Enables the main window's menus and buttons by a rights string. The main window installs
    // the listener; the user rights window calls this when the logged-in user's row changes.
    void ApplyRights(const QString& rights);
    void setRightsListener(std::function<void(const QString&)> listener) {
        m_rightsListener = std::move(listener);
    }

private:
    Connection m_connection;
    WindowOpener m_windows;
    std::function<void(const QString&)> m_rightsListener;
};

} // namespace zeph
