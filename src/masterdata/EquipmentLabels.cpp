/*
 * Turns the equipment rows of a maintenance window into labels and leads them through the options
 * dialog to the preview. The labels are collected first, because the dialog is given their number
 * and is not opened when there are none.
 */
#include "masterdata/EquipmentLabels.h"

#include "core/AppContext.h"
#include "data/Dataset.h"
#include "gridtools/DataGrid.h"
#include "gridtools/Messages.h"
#include "gridtools/Modal.h"
#include "gridtools/PendingEdit.h"
#include "masterdata/MaintenanceForm.h"
#include "printing/LabelOptionsForm.h"

#include <QAction>
#include <QMenu>

namespace zeph {

QAction* AddLabelItem(TMaintenanceForm& form, AppContext& ctx) {
    QAction* a = new QAction(QStringLiteral("打印标签..."), &form);
    a->setObjectName(QStringLiteral("NLabels"));
    const QList<QAction*> items = form.PopupMenu1->actions();
    // Before the separator that closes the menu with "保存格式".
    form.PopupMenu1->insertAction(items.size() > 1 ? items.at(1) : nullptr, a);
    // The form is the context object, so the connection ends with it; ctx is held by reference and
    // must outlive the form.
    QObject::connect(a, &QAction::triggered, &form, [&form, &ctx] {
        RunGuarded(QStringLiteral("打印标签失败："), [&form, &ctx] { PrintEquipmentLabels(form, ctx); });
    });
    return a;
}

std::vector<EquipmentLabel> LabelsOfWindow(TMaintenanceForm& form) {
    std::vector<EquipmentLabel> out;
    Dataset& ds = *form.ADOQuery1;
    // A closed list gives no labels, which the caller reports as nothing to print.
    if (!ds.isOpen()) return out;
    const int code = ds.fieldIndex(QStringLiteral("设备编码"));
    const int name = ds.fieldIndex(QStringLiteral("设备名称"));
    const int spec = ds.fieldIndex(QStringLiteral("规格型号"));
    const auto labelAt = [&](int row) {
        return EquipmentLabel{ds.valueAt(row, code).toString(), ds.valueAt(row, name).toString(),
                              ds.valueAt(row, spec).toString()};
    };
    const auto& chosen = form.DBGridEhCar->selectedBookmarks();
    // Selected rows take precedence; without a selection the whole list is used. A bookmark that
    // no longer has a row is left out, so a selection whose rows have all gone yields nothing
    // rather than everything.
    if (!chosen.empty()) {
        for (Dataset::Bookmark b : chosen)
            if (const int row = ds.rowOfBookmark(b); row >= 0) out.push_back(labelAt(row));
    } else {
        for (int r = 0; r < ds.rowCount(); ++r)
            out.push_back(labelAt(r));
    }
    return out;
}

void PrintEquipmentLabels(TMaintenanceForm& form, AppContext& ctx) {
    LabelJob job;
    job.labels = LabelsOfWindow(form);
    if (job.labels.empty()) {
        ShowWarning(QStringLiteral("没有可打印标签的设备！"));
        return;
    }
    TLabelOptionsForm options(&form, int(job.labels.size()));
    // Cancelling the dialog ends here, before the preview.
    if (ExecModal(&options) != QDialog::Accepted) return;
    job.layout = options.Layout();
    job.startAt = options.StartAt();
    job.firmName = ctx.FirmName;
    PreviewLabels(&form, job);
}

} // namespace zeph
