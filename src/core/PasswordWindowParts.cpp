/*
 * Builds the shared widgets of the password windows and hands them to the caller, who does the
 * layout and connects the buttons.
 */
#include "core/PasswordWindowParts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace zeph {

QLineEdit* MakePasswordBox(QWidget* parent, const char* objectName) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(objectName));
    e->setEchoMode(QLineEdit::Password);
    e->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    e->setMinimumWidth(200);
    return e;
}

// The buttons belong to parent, but the returned row has no parent yet, so the caller must add it
// to a layout.
QHBoxLayout* MakeOkCancelRow(QWidget* parent, QPushButton*& ok, QPushButton*& cancel) {
    ok = new QPushButton(QStringLiteral("确定"), parent);
    ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("取消"), parent);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(cancel);
    row->addStretch(1);
    return row;
}

} // namespace zeph
