/*
 * Runs a small modal dialog that takes a new password twice and returns it to the caller without
 * storing it. ask() opens the dialog, and accept() is reached only after both checks in
 * BtnOkClick, so a returned password has met the password rule and matched its repetition.
 */
#include "core/FirstPasswordForm.h"

#include "core/Login.h"
#include "core/PasswordWindowParts.h"
#include "gridtools/Messages.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zeph {

FirstPasswordForm::FirstPasswordForm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FirstPasswordForm"));
    setWindowTitle(QStringLiteral("设置管理员密码"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto* intro = new QLabel(QStringLiteral("系统中还没有用户。请设置管理员 %1 的登录密码，\n"
                                            "以后用它登录，并在“用户权限”中建立其他用户。")
                                 .arg(FirstUserName()),
                             this);
    EditNew = MakePasswordBox(this, "EditNew");
    EditConfirm = MakePasswordBox(this, "EditConfirm");
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("输入新密码："), EditNew);
    form->addRow(QStringLiteral("确认新密码："), EditConfirm);

    // BtnOk and BtnCancel are still null here; this call has to set them before the connects below
    // use them.
    QHBoxLayout* buttons = MakeOkCancelRow(this, BtnOk, BtnCancel);
    connect(BtnOk, &QPushButton::clicked, this, &FirstPasswordForm::BtnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(14);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addLayout(buttons);
    EditNew->setFocus();
}

void FirstPasswordForm::BtnOkClick() {
    // Checked before the comparison: two empty boxes are equal and would otherwise pass.
    const QString problem = NewPasswordProblem(EditNew->text());
    if (!problem.isEmpty()) {
        ShowWarning(problem);
        EditNew->setFocus();
        return;
    }
    if (EditNew->text() != EditConfirm->text()) {
        ShowWarning(QStringLiteral("密码不一致！"));
        EditConfirm->setFocus();
        return;
    }
    accept();
}

std::optional<QString> FirstPasswordForm::ask(QWidget* owner) {
    FirstPasswordForm f(owner);
    // Closing the window by its title bar rejects the dialog too, so it counts as giving up, like
    // the cancel button.
    if (f.exec() != QDialog::Accepted) return std::nullopt;
    return f.EditNew->text();
}

} // namespace zeph
