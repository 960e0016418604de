#include "gridtools/ProgressDialog.h"

#include "gridtools/Messages.h"

namespace zeph {

ProgressDialog::ProgressDialog(const QString& label, const QString& cancelText, int minimum, int maximum,
                               QWidget* parent)
    : QProgressDialog(label, cancelText, minimum, maximum, parent) {
    setWindowTitle(messageCaption());
    // The dialog resizes itself to its size hint whenever its label or buttons change; a minimum
    // width holds it open for the caption through every such resize.
    setMinimumWidth(CaptionWidth(windowTitle()));
}

} // namespace zeph
