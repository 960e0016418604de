#pragma once
// What every window that edits rows does around its handlers and before it closes:
//  - RunGuarded: an engine error thrown by a signal handler is shown, never let into the event
//    loop (where it would end the program);
//  - ConfirmCloseWithPendingEdit: a window closing with a row being edited asks "保存" /
//    "不保存" / "取消" first.
// A window uses the second from its done():
//     void TXxxForm::done(int r) {
//         if (!ConfirmCloseWithPendingEdit(*ADOQuery1, [this] { return ToolButton4Click(); })) return;
//         QDialog::done(r);
//     }
// QDialog sends "返回" (reject), the close box and Esc through done(), so that covers them all.
#include <QString>
#include <functional>

namespace zeph {

class Dataset;
class DbError;

enum class SaveAnswer { Save, Discard, Cancel };

// A prompter (Messages.h) may also implement this to answer the three-way question. One that
// does not is asked an OK/Cancel question instead: OK saves, Cancel keeps the window open.
class SaveChoicePrompter {
public:
    virtual ~SaveChoicePrompter() = default;
    virtual SaveAnswer askSave(const QString& caption, const QString& text) = 0;
};

// Question box with the buttons "保存", "不保存" and "取消" and the program caption; closing the
// box counts as "取消".
SaveAnswer AskSaveChanges(const QString& text);

// The question of a window closing with an unsaved row.
QString PendingEditQuestion();

// True when the window may close: no row is being edited or inserted; or the user chose "保存"
// and `save` (the window's own save, with its checks and messages) succeeded; or the user chose
// "不保存" (the edit is cancelled). "取消" or a refused save keep the window open.
bool ConfirmCloseWithPendingEdit(Dataset& rows, const std::function<bool()>& save);

// Posts the row being edited or inserted, if any; false (the edit kept) when it was refused. An
// engine error is shown as `refusal` words it; the window's own checks show their refusals.
bool PostPendingEdit(Dataset& rows, const std::function<QString(const DbError&)>& refusal);

// Runs a signal handler; an error it throws is shown after the leading text ("保存失败:", the
// operation's own text) instead of escaping into the event loop.
void RunGuarded(const QString& lead, const std::function<void()>& handler);

} // namespace zeph
