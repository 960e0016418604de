#pragma once
// "技术支持": the program's title, version and the maker's contact lines.
#include <QDialog>
#include <QUrl>
#include <functional>

class QLineEdit;

namespace zeph {

class AppContext;
struct WindowRequest;

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    TAboutForm(AppContext& ctx, const WindowRequest& request, QWidget* owner = nullptr);

    // Opens a mail or web address in the desktop's program for it; tests replace it.
    using UrlOpener = std::function<void(const QUrl&)>;
    static UrlOpener& urlOpener();

    static QString MailAddress();
    static QString WebAddress1();
    static QString WebAddress2();

    void EditMailDblClick();
    void EditWebDblClick(int line); // 0 or 1

    QLineEdit* EditTitle = nullptr;
    QLineEdit* EditVersion = nullptr;
    QLineEdit* EditMail = nullptr;
    QLineEdit* EditMessaging = nullptr;
    QLineEdit* EditWeb1 = nullptr;
    QLineEdit* EditWeb2 = nullptr;
    QLineEdit* EditMaker = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace zeph
