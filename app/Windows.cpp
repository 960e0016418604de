#include "Windows.h"

#include "core/WindowOpener.h"
#include "masterdata/RegisterMasterData.h"
#include "movements/TShebeiMesssageForm.h"

namespace zeph {

void RegisterWindows(WindowOpener& opener) {
    opener.add<TShebeiMesssageForm>(WindowId::EquipmentHistory);
    RegisterMasterDataWindows(opener);
}

} // namespace zeph
