/*
 * Decides, before the login, whether a database has to be made first, and makes it.
 * OfferFirstDatabase opens the dialog just when neither a database file nor server settings are
 * found. Both create buttons lead to create(), which closes the dialog with Accepted on success
 * and leaves it open after an error, so exec() ends in either a new database or a refusal.
 */
#include "admin/FirstStartDialog.h"

#include "data/Startup.h"

#include "DemoData.h"
#include "core/ProgramSettings.h"
#include "data/AppDir.h"
#include "gridtools/Messages.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zeph {

FirstStartDialog::FirstStartDialog(const QString& folder, QWidget* parent)
    : QDialog(parent), m_folder(QDir::cleanPath(folder)) {
    setObjectName(QStringLiteral("FirstStartDialog"));
    setWindowTitle(ApplicationTitle());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(16);
    // Both values go in through one arg() call, so a percent sign with a digit inside the title is
    // not taken for the folder's placeholder.
    LabelText = new QLabel(QStringLiteral("欢迎使用%1。\n\n数据文件夹 %2 中还没有数据库。\n"
                                          "可以新建一个空数据库（第一次登录时设置 ADMIN 的密码），\n"
                                          "或者新建一个带演示数据的数据库（用户 ADMIN，密码 admin123）。")
                               .arg(ApplicationTitle(), QDir::toNativeSeparators(m_folder)),
                           this);
    LabelText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(LabelText);
    auto* buttons = new QHBoxLayout;
    BtnEmpty = new QPushButton(QStringLiteral("新建空数据库"), this);
    BtnDemo = new QPushButton(QStringLiteral("新建演示数据库"), this);
    BtnQuit = new QPushButton(QStringLiteral("退出"), this);
    BtnEmpty->setObjectName(QStringLiteral("BtnEmpty"));
    BtnDemo->setObjectName(QStringLiteral("BtnDemo"));
    BtnQuit->setObjectName(QStringLiteral("BtnQuit"));
    // Enter takes the demo database: the button has the focus as well as being the default.
    BtnDemo->setDefault(true);
    BtnDemo->setFocus();
    buttons->addStretch(1);
    for (QPushButton* b : {BtnEmpty, BtnDemo, BtnQuit})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(BtnEmpty, &QPushButton::clicked, this, &FirstStartDialog::BtnEmptyClick);
    connect(BtnDemo, &QPushButton::clicked, this, &FirstStartDialog::BtnDemoClick);
    connect(BtnQuit, &QPushButton::clicked, this, &QDialog::reject);
}

void FirstStartDialog::BtnEmptyClick() {
    create(false);
}
void FirstStartDialog::BtnDemoClick() {
    create(true);
}

void FirstStartDialog::create(bool demo) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    try {
        CreateDatabaseIn(m_folder, demo);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // Restored before any message appears, or the warning would open under the wait cursor. The
    // catch above brings a failed creation here as well.
    QApplication::restoreOverrideCursor();
    if (!error.isEmpty()) {
        ShowWarning(QStringLiteral("新建数据库失败：") + error);
        return;
    }
    accept();
}

// True means the start may go on to the login. Escape and the window's close button reject the
// dialog, so they count as quitting too.
bool OfferFirstDatabase(QWidget* parent) {
    // Data on a database server (Database.ini) is there or not: the login says which.
    if (QFileInfo::exists(databasePath()) || !ServerConnInfo().isEmpty()) return true;
    // The test above looks at databasePath() and the creation works in appDir(); both have to mean
    // the same folder.
    FirstStartDialog dialog(appDir(), parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace zeph
