/*
 * Keeps one factory per window id and runs the created dialog modally; adding an id again replaces
 * its factory.
 */
#include "core/WindowOpener.h"

#include "gridtools/Modal.h"

#include <QDialog>
#include <memory>

namespace zeph {

void WindowOpener::add(WindowId id, Factory factory) {
    m_factories[id] = std::move(factory);
}

int WindowOpener::open(WindowId id, AppContext& ctx, const WindowRequest& request, QWidget* owner) const {
    const auto it = m_factories.find(id);
    if (it == m_factories.end()) return -1;
    // Deletes the dialog on return, even though it has an owner.
    std::unique_ptr<QDialog> dialog(it->second(ctx, request, owner));
    if (!dialog) return -1;
    return ExecModal(dialog.get());
}

} // namespace zeph
