#pragma once
// "技术支持": the program's title, version and the maker's contact lines, and beside them the
// program's log of errors and warnings, which the user can copy into a mail to support.
#include <QDialog>
#include <QUrl>
#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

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
    // 复制日志: the log as shown, onto the clipboard.
    void BtnCopyLogClick();

    QLineEdit* EditTitle = nullptr;
    QLineEdit* EditVersion = nullptr;
    QLineEdit* EditMail = nullptr;
    QLineEdit* EditMessaging = nullptr;
    QLineEdit* EditWeb1 = nullptr;
    QLineEdit* EditWeb2 = nullptr;
    QLineEdit* EditMaker = nullptr;
    QPlainTextEdit* MemoLog = nullptr;
    QPushButton* BtnCopyLog = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace zeph
