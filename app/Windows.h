#pragma once
// Every window the executable can open by name. Each subsystem's windows are registered here,
// one line each, as they come.
namespace zeph {
class WindowOpener;
void RegisterWindows(WindowOpener& opener);
} // namespace zeph
