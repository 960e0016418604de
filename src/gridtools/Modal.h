#pragma once
// Every modal window is shown through ExecModal, so tests can replace the loop and drive the
// window's handlers directly instead of blocking in exec().
#include <functional>

class QDialog;

namespace zeph {

using ModalRunner = std::function<int(QDialog*)>;

// Shows the dialog modally (or hands it to the installed runner) and returns its result code.
int ExecModal(QDialog* dialog);
// Installs a runner; an empty function restores QDialog::exec. Returns the previous runner.
ModalRunner setModalRunner(ModalRunner runner);

} // namespace zeph
