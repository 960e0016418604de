/*
 * Builds list prefixes from caption, label and current user, and passes the show event on to the
 * derived FormShow.
 */
#include "movements/MoveWindow.h"

#include "core/AppContext.h"

namespace zeph {

MoveWindow::MoveWindow(AppContext& ctx, QWidget* owner) : QDialog(owner), m_ctx(ctx) {}

QString MoveWindow::FormatPrefix(const QString& listLabel) const {
    return windowTitle() + listLabel + m_ctx.CurrentUser;
}

void MoveWindow::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

} // namespace zeph
