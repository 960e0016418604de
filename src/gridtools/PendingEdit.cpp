/*
 * Settles what happens to an unsaved row and to errors around it. The close check asks a three-way
 * question, which goes to an installed prompter first and to a message box when there is none.
 * Posting and running a handler turn thrown engine errors into a warning, so their callers see a
 * plain result.
 */
#include "gridtools/PendingEdit.h"

#include "data/Dataset.h"
#include "data/DbError.h"
#include "gridtools/Messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace zeph {

SaveAnswer AskSaveChanges(const QString& text) {
    if (Prompter* p = prompter()) {
        // A prompter with the two-way question alone cannot say "不保存", so its no becomes Cancel:
        // the edit is kept, not dropped.
        if (auto* choice = dynamic_cast<SaveChoicePrompter*>(p))
            return choice->askSave(messageCaption(), text);
        return p->prompt(MessageKind::Question, messageCaption(), text) ? SaveAnswer::Save
                                                                        : SaveAnswer::Cancel;
    }
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(messageCaption());
    box.setText(text);
    box.setIcon(QMessageBox::Question);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QPushButton* save = box.addButton(QStringLiteral("保存"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("不保存"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    // The clicked button decides; whatever is neither save nor discard falls through to Cancel.
    if (box.clickedButton() == save) return SaveAnswer::Save;
    if (box.clickedButton() == discard) return SaveAnswer::Discard;
    return SaveAnswer::Cancel;
}

QString PendingEditQuestion() {
    return QStringLiteral("当前记录已修改，是否保存？");
}

bool ConfirmCloseWithPendingEdit(Dataset& rows, const std::function<bool()>& save) {
    const Dataset::State s = rows.state();
    if (s != Dataset::State::Edit && s != Dataset::State::Insert) return true;
    switch (AskSaveChanges(PendingEditQuestion())) {
    case SaveAnswer::Save:
        return save();
    case SaveAnswer::Discard:
        // The row must leave its edit state here, before the window goes on closing.
        rows.cancel();
        return true;
    case SaveAnswer::Cancel:
        break;
    }
    return false;
}

bool PostPendingEdit(Dataset& rows, const std::function<QString(const DbError&)>& refusal) {
    if (!rows.isOpen() || rows.state() == Dataset::State::Browse) return true;
    // Stays false when post() throws, so a thrown refusal and a returned one look alike to the
    // caller.
    bool ok = false;
    try {
        ok = rows.post();
    } catch (const DbError& e) {
        ShowWarning(refusal(e));
    }
    return ok;
}

void RunGuarded(const QString& lead, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const DbError& e) {
        ShowWarning(lead + e.message());
    } catch (const std::exception& e) {
        ShowWarning(lead + QString::fromLocal8Bit(e.what()));
    }
}

} // namespace zeph
