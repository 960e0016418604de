// ZEPH equipment rental: the desktop program.
#include "TMainForm.h"
#include "Windows.h"
#include "core/AppContext.h"
#include "core/ProgramSettings.h"
#include "gridtools/ChineseFonts.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The title names the program to the desktop; not the display name, which Qt would append
    // to every window caption.
    QApplication::setApplicationName(zeph::ApplicationTitle());
    zeph::InstallHintPause(&app);
    zeph::InstallChineseFontSubstitutions();
    QApplication::setFont(zeph::MainWindowFont());
    zeph::ApplyProgramDateFormats();

    zeph::AppContext ctx;
    zeph::RegisterWindows(ctx.windows());
    zeph::TMainForm form(ctx);
    form.centreOnScreen();
    form.show();
    return app.exec();
}
