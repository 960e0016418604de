/*
 * Keeps a window's edit boxes in step with the dataset's current row. Dataset signals lead to
 * Show(), which runs the fill callback; a box change leads through StartUserEdit() to an edit of
 * the row. Both directions share the m_showing flag, which stops one from setting off the other.
 */
#include "gridtools/RecordBinding.h"

#include "data/Dataset.h"
#include "gridtools/Messages.h"

#include <QWidget>

namespace zeph {

bool EditingRow(const Dataset& rows) {
    return rows.state() == Dataset::State::Edit || rows.state() == Dataset::State::Insert;
}

bool EnableSaveCancel(const Dataset& rows, QWidget* save, QWidget* cancel) {
    const bool editing = EditingRow(rows);
    save->setEnabled(editing);
    cancel->setEnabled(editing);
    return editing;
}

RecordBinding::RecordBinding(Dataset& rows, std::function<void()> fill, std::function<void()> updateToolbar)
    : m_rows(rows), m_fill(std::move(fill)), m_updateToolbar(std::move(updateToolbar)) {}

void RecordBinding::Follow(QObject* window) {
    QObject::connect(&m_rows, &Dataset::stateChanged, window, [this] {
        m_updateToolbar();
        Show();
    });
    QObject::connect(&m_rows, &Dataset::currentChanged, window, [this] { Show(); });
    QObject::connect(&m_rows, &Dataset::rowsReset, window, [this] { Show(); });
    QObject::connect(&m_rows, &Dataset::rowChanged, window, [this](int row) {
        // Changes to other rows do not touch the boxes.
        if (row == m_rows.recNo()) Show();
    });
}

void RecordBinding::Unhook(QObject* window) {
    m_rows.disconnect(window);
    m_rows.beforeInsert = nullptr;
    m_rows.afterInsert = nullptr;
    m_rows.beforeEdit = nullptr;
    m_rows.beforePost = nullptr;
    m_rows.afterPost = nullptr;
    m_rows.onPostError = nullptr;
}

void RecordBinding::WithoutShowing(const std::function<void()>& f) {
    // Guarded calls can nest: an inner one puts back true, so the outer one's guard is not lifted
    // early.
    const bool was = m_showing;
    m_showing = true;
    try {
        f();
    } catch (...) {
        m_showing = was;
        throw;
    }
    m_showing = was;
}

void RecordBinding::Show() {
    if (m_showing) return;
    WithoutShowing(m_fill);
}

bool RecordBinding::EnsureEditing() {
    if (!m_rows.isOpen()) return false;
    if (m_rows.state() == Dataset::State::Browse) {
        if (m_rows.isEmpty() || m_rows.recNo() < 0) return false;
        // The boxes already hold the user's change: starting the edit must not show the stored
        // row over it.
        WithoutShowing([this] { m_rows.edit(); });
        // The guard does not hold back the toolbar, which is brought up to date once more after
        // the edit has begun.
        m_updateToolbar();
    }
    // Reports the state reached, not merely that edit() was called.
    return EditingRow(m_rows);
}

bool RecordBinding::StartUserEdit() {
    if (m_showing) return false;
    if (!EnsureEditing()) {
        // No row took the change, so the boxes go back to the stored values.
        Show();
        return false;
    }
    return true;
}

bool RecordBinding::Write(const std::function<void()>& write) {
    try {
        WithoutShowing(write);
    } catch (const DbError& e) {
        ShowWarning(e.message());
        // WithoutShowing has already restored the guard, so this refill runs unless an outer call
        // holds it.
        Show();
        return false;
    }
    return true;
}

} // namespace zeph
