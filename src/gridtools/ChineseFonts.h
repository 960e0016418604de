#pragma once
// The windows ask for the faces 宋体, 黑体 and 楷体; map those names to the installed Chinese faces.
namespace zeph {

// Call once after the QApplication exists.
void InstallChineseFontSubstitutions();

} // namespace zeph
