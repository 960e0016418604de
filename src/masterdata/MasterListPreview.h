#pragma once
// "预览" of the equipment and unit maintenance windows: the toolbar button and the list report of
// the member grid under the selected category's name.
#include <QString>

class QToolButton;

namespace zeph {

class AppContext;
class TMaintenanceForm;

// Adds the "预览" button (ToolButton3) before "返回" and connects it to PreviewMemberList.
QToolButton* AddPreviewButton(TMaintenanceForm& form, AppContext& ctx, const QString& reportName);

// The list report of the window's grid: title reportName + "（<category>）", document title the
// window caption + reportName ("设备清单表", "单位清单表").
void PreviewMemberList(TMaintenanceForm& form, AppContext& ctx, const QString& reportName);

} // namespace zeph
