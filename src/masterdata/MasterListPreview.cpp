/*
 * Adds a preview button to a maintenance window and turns the window's current state into a list
 * report. The click handler collects grid, dataset, firm and user when it runs, so the report
 * follows whichever category is selected at that moment.
 */
#include "masterdata/MasterListPreview.h"

#include "core/AppContext.h"
#include "masterdata/ListReport.h"
#include "masterdata/MaintenanceForm.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

namespace zeph {

QToolButton* AddPreviewButton(TMaintenanceForm& form, AppContext& ctx, const QString& reportName) {
    auto* b = new QToolButton(form.PanelToolbar);
    b->setObjectName(QStringLiteral("ToolButton3"));
    b->setText(QStringLiteral("预览"));
    b->setIcon(form.style()->standardIcon(QStyle::SP_FileDialogInfoView));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setMinimumWidth(52);
    // Between "筛选" and "返回", as the toolbar is designed.
    if (auto* bar = qobject_cast<QHBoxLayout*>(form.PanelToolbar->layout())) {
        // indexOf gives -1 when ToolButton11 is not in this layout; the button then goes to the
        // end.
        const int at = bar->indexOf(form.ToolButton11);
        bar->insertWidget(at < 0 ? bar->count() : at, b);
    }
    // reportName is captured by value because the handler outlives this call. With form as the
    // context object, the connection ends when the window is destroyed.
    QObject::connect(b, &QToolButton::clicked, &form,
                     [&form, &ctx, reportName] { PreviewMemberList(form, ctx, reportName); });
    return b;
}

void PreviewMemberList(TMaintenanceForm& form, AppContext& ctx, const QString& reportName) {
    ListReport report;
    report.grid = form.DBGridEhCar;
    report.data = form.ADOQuery1;
    report.firmName = ctx.FirmName;
    report.currentUser = ctx.CurrentUser;
    report.title = reportName + QStringLiteral("（") + form.SelectedClassName() + QStringLiteral("）");
    PreviewListReport(&form, report, form.windowTitle() + reportName);
}

} // namespace zeph
