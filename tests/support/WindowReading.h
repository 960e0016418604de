#pragma once
// The row count from which a list is read as a window, set for a test's scope, and one list opened
// both ways.
#include "data/Dataset.h"

#include <QString>

namespace zeph::test {

// Sets the window threshold while it lives and puts the former one back.
struct WindowThreshold {
    explicit WindowThreshold(int rows) : m_old(Dataset::windowThreshold()) { Dataset::setWindowThreshold(rows); }
    ~WindowThreshold() { Dataset::setWindowThreshold(m_old); }
    WindowThreshold(const WindowThreshold&) = delete;
    WindowThreshold& operator=(const WindowThreshold&) = delete;
    int m_old;
};

// Sets how many rows a window reads first while it lives and puts the former number back.
struct WindowFirstRows {
    explicit WindowFirstRows(int rows) : m_old(Dataset::windowFirstRows()) {
        Dataset::setWindowFirstRows(rows);
    }
    ~WindowFirstRows() { Dataset::setWindowFirstRows(m_old); }
    WindowFirstRows(const WindowFirstRows&) = delete;
    WindowFirstRows& operator=(const WindowFirstRows&) = delete;
    int m_old;
};

// The same list read whole (no window at any length) and with a threshold of three rows, which
// windows any longer list that can be windowed. Whether it was is the caller's to check.
inline void openWholeAndWindowed(Dataset& whole, Dataset& window, const QString& sql) {
    {
        WindowThreshold none(0);
        whole.setSql(sql);
        whole.open();
    }
    WindowThreshold three(3);
    window.setSql(sql);
    window.open();
}

} // namespace zeph::test
