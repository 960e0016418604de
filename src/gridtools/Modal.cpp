/*
 * Runs a dialog through the stored runner function, or through its own exec() while that function
 * is empty, as it is initially.
 */
#include "gridtools/Modal.h"

#include <QDialog>

namespace zeph {

namespace {
ModalRunner& runner() {
    static ModalRunner r;
    return r;
}
} // namespace

int ExecModal(QDialog* dialog) {
    if (runner())
        return runner()(dialog);
    return dialog->exec();
}

ModalRunner setModalRunner(ModalRunner r) {
    ModalRunner old = runner();
    runner() = std::move(r);
    return old;
}

} // namespace zeph
