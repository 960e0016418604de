#include "Windows.h"

#include "core/WindowOpener.h"
#include "movements/TShebeiMesssageForm.h"

namespace zeph {

void RegisterWindows(WindowOpener& opener) {
    opener.add<TShebeiMesssageForm>(WindowId::EquipmentHistory);
}

} // namespace zeph
