#pragma once
// The program's frame: banner, picture with the eight shortcut buttons, the main menu and the
// login panel. It lays out, logs in and opens windows; the work is done elsewhere.
#include "core/Rights.h"

#include <QMainWindow>
#include <array>

class QAction;
class QToolButton;

namespace zeph {

class AppContext;
class LoginPanel;
class PictureArea;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(AppContext& ctx, QWidget* parent = nullptr);

    // Enables menu items and shows shortcut buttons by a rights string.
    void ApplyRights(const QString& rights);
    // 重新登录: back to the login panel with every business item disabled.
    void ReLoginClick();
    void centreOnScreen();

    LoginPanel* loginPanel() const { return m_login; }

private:
    void buildMenu();
    void buildButtons();
    void FormResize();
    void MenuItemClick(MenuItem item);
    void LoginDone();

    AppContext& m_ctx;
    PictureArea* m_picture = nullptr;
    LoginPanel* m_login = nullptr;
    std::array<QAction*, kMenuItemCount> m_actions{};
    std::array<QToolButton*, 8> m_buttons{};
};

} // namespace zeph
