#pragma once
// Makes the maintenance windows known to the main window's opener.
namespace zeph {

class WindowOpener;

// "设备维护", "单位维护" and "人员维护".
void RegisterMasterDataWindows(WindowOpener& opener);

} // namespace zeph
