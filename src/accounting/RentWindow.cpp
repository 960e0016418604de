/*
 * Holds the behaviour around one detail query that two rent windows share: its row message, saved
 * grid formats, and the ways an edit ends. The constructor makes only the two data sets; the
 * widget pointers stay null until the derived window fills them, so the other methods need its
 * layout first. Hooks set on the detail query are taken off again in Unhook.
 */
#include "accounting/RentWindow.h"

#include "core/AppContext.h"
#include "data/Dataset.h"
#include "data/DbError.h"
#include "gridtools/DataGrid.h"
#include "gridtools/GridFormat.h"
#include "gridtools/Messages.h"
#include "gridtools/PendingEdit.h"
#include "gridtools/RecordBinding.h"

#include <QApplication>
#include <QLabel>

namespace zeph {

RentWindow::RentWindow(AppContext& ctx, QWidget* owner) : QDialog(owner), m_ctx(ctx) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    ADOQuery1 = new Dataset(ctx.connection(), this);
    ADOQuery2 = new Dataset(ctx.connection(), this);
}

RentWindow::~RentWindow() = default;

// A signal or hook that fired after the derived destructor had run would reach members that no
// longer exist, so the hooks go first and the grids are detached after them.
void RentWindow::Unhook() {
    ADOQuery2->disconnect(this);
    ADOQuery2->beforePost = nullptr;
    ADOQuery2->onPostError = nullptr;
    DBGridEh2->onDrawColumnCell = nullptr;
    DBGridEh2->setDataset(nullptr);
    DBGridEh1->setDataset(nullptr);
}

void RentWindow::ShowRowMessage() {
    const QString text = getErrorSBmessage();
    LabelMessage->setText(text.isEmpty() ? QString() : QStringLiteral("错误信息:") + text);
}

void RentWindow::DetailsClick() {
    if (!ADOQuery2->isOpen() || ADOQuery2->isEmpty()) return;
    WindowRequest r;
    r.code = ADOQuery2->asString(QStringLiteral("设备编码"));
    m_ctx.windows().open(WindowId::EquipmentHistory, m_ctx, r, this);
}

void RentWindow::CloseDetailRows() {
    // The edit is dropped without asking, so a caller that wants it kept must save the row first.
    if (EditingRow(*ADOQuery2)) ADOQuery2->cancel();
    DBGridEh2->clearRowSelection();
    ADOQuery2->close();
    ADOQuery2->clearParams();
}

void RentWindow::CommitOpenEditor() {
    // the delegate commits an editor that loses the focus
    QWidget* fw = QApplication::focusWidget();
    // Only a child widget of the grid, such as a cell editor, loses the focus here; when the grid
    // itself, its viewport or a widget elsewhere has it, there is no open text to hand over.
    if (fw && fw != DBGridEh2 && DBGridEh2->isAncestorOf(fw) && fw != DBGridEh2->viewport())
        DBGridEh2->setFocus();
}

QString RentWindow::GridPrefix(const QString& list) const {
    // The title is read at each call, so a format saved under one window title is not found under
    // another.
    return windowTitle() + list + m_ctx.CurrentUser;
}

void RentWindow::ShowPostErrors() {
    ADOQuery2->onPostError = [](Dataset&, const DbError& e) {
        ShowWarning(QStringLiteral("保存失败:") + e.message());
        return Dataset::PostErrorAction::Abort;
    };
}

void RentWindow::SaveFormatClick(DataGrid* grid, const QString& prefix) {
    if (AskOkCancel(QStringLiteral("确认将当前表的显示格式保存为默认吗？"))) SaveGridFormat(prefix, *grid);
}

void RentWindow::done(int result) {
    // QDialog routes accept, reject and the title bar's close through done, so returning early
    // here keeps the window open in each case.
    if (!ConfirmCloseWithPendingEdit(*ADOQuery2, [this] { return SaveEditedRow(); })) return;
    QDialog::done(result);
}

} // namespace zeph
