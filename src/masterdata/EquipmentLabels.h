#pragma once
// "打印标签..." of the equipment window's grid: labels of the chosen rows, or of every row of the
// category shown when none is chosen.
#include "printing/LabelSheet.h"

#include <vector>

class QAction;

namespace zeph {

class AppContext;
class TMaintenanceForm;

// Adds the item to the grid's popup menu and connects it to PrintEquipmentLabels.
QAction* AddLabelItem(TMaintenanceForm& form, AppContext& ctx);

// The rows the labels are for: the chosen rows in the order chosen, otherwise every row listed.
std::vector<EquipmentLabel> LabelsOfWindow(TMaintenanceForm& form);

// Asks for the label stock and the first label, then shows the labels in the preview window.
void PrintEquipmentLabels(TMaintenanceForm& form, AppContext& ctx);

} // namespace zeph
