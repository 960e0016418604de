#include "admin/TAboutForm.h"

#include "core/WindowOpener.h"
#include "gridtools/CommonProcs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>

namespace zeph {

namespace {
constexpr int kLeft = 28;
constexpr int kTop = 24;
constexpr int kLineGap = 10;

const QString kMessaging = QStringLiteral("QQ：800061852");
const QString kMaker = QStringLiteral("泽丰软件工作室");
} // namespace

QString TAboutForm::MailAddress() {
    return QStringLiteral("support@zeph-soft.cn");
}
QString TAboutForm::WebAddress1() {
    return QStringLiteral("http://www.zeph-soft.cn");
}
QString TAboutForm::WebAddress2() {
    return QStringLiteral("http://www.zeph-soft.cn/rental/support.html");
}

TAboutForm::UrlOpener& TAboutForm::urlOpener() {
    static UrlOpener opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

TAboutForm::TAboutForm(AppContext&, const WindowRequest&, QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("技术支持"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // the face of the main window's font
    if (owner) {
        QFont f = font();
        f.setFamily(owner->window()->font().family());
        setFont(f);
    }

    const auto line = [this](const QString& text, const char* name) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(true);
        e->setFrame(false);
        e->setFocusPolicy(Qt::ClickFocus);
        e->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
        return e;
    };
    EditTitle = line(QStringLiteral("ZEPH设备(按台套)租赁管理系统"), "EditTitle");
    QFont bold = EditTitle->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 3);
    EditTitle->setFont(bold);
    EditTitle->setAlignment(Qt::AlignCenter);
    EditVersion = line(QStringLiteral("Version:") + GetVersionString(QCoreApplication::applicationFilePath(),
                                                                     QStringLiteral("FileVersion")),
                       "EditVersion");
    EditMail = line(QStringLiteral("Email:") + MailAddress(), "EditMail");
    EditMail->setToolTip(QStringLiteral("双击发送邮件"));
    EditMessaging = line(kMessaging, "EditMessaging");
    EditWeb1 = line(WebAddress1(), "EditWeb1");
    EditWeb2 = line(WebAddress2(), "EditWeb2");
    for (QLineEdit* web : {EditWeb1, EditWeb2}) {
        QFont f = web->font();
        f.setUnderline(true);
        web->setFont(f);
        web->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: blue; }"));
        web->setCursor(Qt::PointingHandCursor);
        web->setToolTip(QStringLiteral("双击打开网页"));
    }
    EditMaker = line(kMaker, "EditMaker");
    for (QLineEdit* e : {EditMail, EditWeb1, EditWeb2})
        e->installEventFilter(this);

    // The window is as wide as the longer web line plus its margins, and ends 60 below the maker.
    const auto width = [](QLineEdit* e) { return QFontMetrics(e->font()).horizontalAdvance(e->text()) + 12; };
    const int textWidth = std::max({width(EditWeb1), width(EditWeb2), width(EditTitle)});
    int y = kTop;
    for (QLineEdit* e : {EditTitle, EditVersion, EditMail, EditMessaging, EditWeb1, EditWeb2, EditMaker}) {
        const int h = e->sizeHint().height();
        e->setGeometry(kLeft, y, textWidth, h);
        y += h + kLineGap;
    }
    setFixedSize(textWidth + 2 * kLeft, EditMaker->geometry().bottom() + 60);
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == EditMail) EditMailDblClick();
        if (watched == EditWeb1) EditWebDblClick(0);
        if (watched == EditWeb2) EditWebDblClick(1);
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutForm::EditMailDblClick() {
    urlOpener()(QUrl(QStringLiteral("mailto:") + MailAddress()));
}

void TAboutForm::EditWebDblClick(int line) {
    urlOpener()(QUrl(line == 0 ? WebAddress1() : WebAddress2()));
}

} // namespace zeph
