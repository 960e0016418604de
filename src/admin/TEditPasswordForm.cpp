/*
 * Changes the password of the logged-in user. FormShow looks up the user's row on the first show
 * and opens the boxes when it is found; otherwise they stay disabled and the window can just be
 * closed. BtnOkClick compares the two new entries, leaves the remaining checks and the storing to
 * ChangeUserPassword, and closes on success.
 */
#include "admin/TEditPasswordForm.h"

#include "admin/UserRights.h"
#include "core/AppContext.h"
#include "core/PasswordWindowParts.h"
#include "core/WindowOpener.h"
#include "data/Dataset.h"
#include "gridtools/Messages.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zeph {

TEditPasswordForm::TEditPasswordForm(AppContext& ctx, const WindowRequest&, QWidget* owner)
    : QDialog(owner), m_ctx(ctx) {
    setObjectName(QStringLiteral("EditPasswordForm"));
    setWindowTitle(QStringLiteral("修改密码"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    // the boxes open once the window has read the user's row
    EditOld = MakePasswordBox(this, "EditOld");
    EditNew = MakePasswordBox(this, "EditNew");
    EditConfirm = MakePasswordBox(this, "EditConfirm");
    for (QLineEdit* e : {EditOld, EditNew, EditConfirm})
        e->setEnabled(false);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("输入原密码："), EditOld);
    form->addRow(QStringLiteral("输入新密码："), EditNew);
    form->addRow(QStringLiteral("确认新密码："), EditConfirm);

    QHBoxLayout* buttons = MakeOkCancelRow(this, BtnOk, BtnCancel);
    BtnOk->setEnabled(false);
    connect(BtnOk, &QPushButton::clicked, this, &TEditPasswordForm::BtnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, &TEditPasswordForm::BtnCancelClick);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(14);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

void TEditPasswordForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!m_opened) FormShow();
}

void TEditPasswordForm::FormShow() {
    if (m_opened) return;
    // Set before the query, so a failed read is not tried again when the window is shown once
    // more.
    m_opened = true;
    try {
        Dataset users(m_ctx.connection());
        users.setSql(QStringLiteral("Select * from 用户权限表"));
        users.open();
        // the empty-table login has no row to change
        if (users.isEmpty()) return;
        if (!users.locate(QStringLiteral("用户名称"), m_ctx.CurrentUser)) {
            ShowWarning(QStringLiteral("用户不存在！"));
            return;
        }
        // The spelling in the table, not that of CurrentUser, is what the change is later made
        // with.
        m_user = users.asString(QStringLiteral("用户名称"));
    } catch (const DbError& e) {
        ShowWarning(e.message());
        return;
    }
    EditOld->setEnabled(true);
    EditNew->setEnabled(true);
    EditConfirm->setEnabled(true);
    BtnOk->setEnabled(true);
    EditOld->setFocus();
}

void TEditPasswordForm::BtnOkClick() {
    // An empty m_user means no row was found. The button is disabled then, but this method is
    // public and can be called directly.
    if (m_user.isEmpty()) return;
    if (EditNew->text() != EditConfirm->text()) {
        ShowWarning(QStringLiteral("密码不一致！"));
        EditConfirm->setFocus();
        return;
    }
    try {
        ChangeUserPassword(m_ctx.connection(), m_user, EditOld->text(), EditNew->text());
    } catch (const UserRightsError& e) {
        // The focus goes to the box to correct. The comparison needs the exact text of the
        // exception: if that wording changes, a wrong old password sends the focus to the new one.
        ShowWarning(e.text());
        (e.text() == QStringLiteral("原密码不正确！") ? EditOld : EditNew)->setFocus();
        return;
    } catch (const std::exception&) {
        // The dialog stays open with its entries, so the user can try again.
        ShowWarning(QStringLiteral("保存失败！"));
        return;
    }
    ShowInfo(QStringLiteral("密码修改成功！"));
    accept();
}

void TEditPasswordForm::BtnCancelClick() {
    reject();
}

} // namespace zeph
