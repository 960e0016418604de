#pragma once
// The progress window of long runs: the program's caption, and wide enough to show it whole (a
// plain QProgressDialog sizes itself to its label alone, and the title bar then cuts the caption
// to "ZEPH设… 理系统").
#include <QProgressDialog>

namespace zeph {

class ProgressDialog : public QProgressDialog {
    Q_OBJECT
public:
    // cancelText empty: no cancel button.
    ProgressDialog(const QString& label, const QString& cancelText, int minimum, int maximum,
                   QWidget* parent = nullptr);
};

} // namespace zeph
