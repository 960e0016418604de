/*
 * Shows contact lines beside the program's log in a window of fixed size, and opens the mail and
 * web addresses on a double-click. The constructor places everything by hand in pixels: the
 * contact column comes first, because its width and height decide where the log goes and how tall
 * it is. Double-clicks arrive in eventFilter, pass to the DblClick methods and end in the
 * replaceable urlOpener(). The log is read once at construction, so later entries appear when the
 * window is built again.
 */
#include "admin/TAboutForm.h"

#include "core/SupportLog.h"
#include "core/WindowOpener.h"
#include "gridtools/CommonProcs.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace zeph {

namespace {
constexpr int kLeft = 28;
constexpr int kTop = 24;
constexpr int kLineGap = 10;
constexpr int kLogWidth = 460;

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

// Returns a reference to one shared function object, so an assignment through it changes the
// opener for every later call.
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
        // Just the family is taken over; size and weight stay those of the dialog.
        QFont f = font();
        f.setFamily(owner->window()->font().family());
        setFont(f);
    }

    // Read-only line edits instead of labels let the user select and copy the text. ClickFocus
    // keeps them out of the Tab order.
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
        // This replaces the style sheet set by line(), so the transparent background has to be
        // repeated.
        web->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: blue; }"));
        web->setCursor(Qt::PointingHandCursor);
        web->setToolTip(QStringLiteral("双击打开网页"));
    }
    EditMaker = line(kMaker, "EditMaker");
    // QLineEdit has no double-click signal, hence the event filter on the three lines that open
    // something.
    for (QLineEdit* e : {EditMail, EditWeb1, EditWeb2})
        e->installEventFilter(this);

    // The window is as wide as the longer web line plus its margins, and ends 60 below the maker.
    const auto width = [](QLineEdit* e) { return QFontMetrics(e->font()).horizontalAdvance(e->text()) + 12; };
    // Mail, version and the other lines are not measured; they get the width of the widest of
    // these three. The fonts must be final by now, since the title is bold and larger.
    const int textWidth = std::max({width(EditWeb1), width(EditWeb2), width(EditTitle)});
    int y = kTop;
    // The order of this list is the order on screen. A title 30 high at y 24 puts the next line at
    // 24 + 30 + 10 = 64.
    for (QLineEdit* e : {EditTitle, EditVersion, EditMail, EditMessaging, EditWeb1, EditWeb2, EditMaker}) {
        const int h = e->sizeHint().height();
        e->setGeometry(kLeft, y, textWidth, h);
        y += h + kLineGap;
    }
    const int height = EditMaker->geometry().bottom() + 60;

    // The log beside the contact lines, as tall as they are.
    const int logLeft = textWidth + 2 * kLeft;
    auto* logTitle = new QLabel(QStringLiteral("程序日志（错误和警告）："), this);
    logTitle->setGeometry(logLeft, kTop, kLogWidth, logTitle->sizeHint().height());
    MemoLog = new QPlainTextEdit(this);
    MemoLog->setObjectName(QStringLiteral("MemoLog"));
    MemoLog->setReadOnly(true);
    MemoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    const QString log = ReadSupportLog();
    MemoLog->setPlainText(log.isEmpty() ? QStringLiteral("（日志为空）") : log);
    // Scrolls to the last lines of the log.
    MemoLog->moveCursor(QTextCursor::End);
    MemoLog->setToolTip(SupportLogPath());
    BtnCopyLog = new QPushButton(QStringLiteral("复制日志"), this);
    BtnCopyLog->setObjectName(QStringLiteral("BtnCopyLog"));
    const int buttonHeight = BtnCopyLog->sizeHint().height();
    const int logTop = logTitle->geometry().bottom() + 4;
    // The log ends 10 above the button. With height 300 and a button 25 high, the log stops at 251
    // and the button runs from 261 to 286.
    MemoLog->setGeometry(logLeft, logTop, kLogWidth, height - logTop - buttonHeight - 24);
    BtnCopyLog->setGeometry(logLeft + kLogWidth - 100, height - buttonHeight - 14, 100, buttonHeight);
    connect(BtnCopyLog, &QPushButton::clicked, this, &TAboutForm::BtnCopyLogClick);
    // With a text width of 300 the log starts at 356 and the window is 356 + 460 + 28 = 844 wide.
    setFixedSize(logLeft + kLogWidth + kLeft, height);
}

void TAboutForm::BtnCopyLogClick() {
    QGuiApplication::clipboard()->setText(QStringLiteral("日志文件：") + SupportLogPath() +
                                          QLatin1Char('\n') + MemoLog->toPlainText());
}

// The event is passed on after the address is opened, so the line edit still handles the
// double-click itself.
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

// 0 opens the first address; any other number opens the second.
void TAboutForm::EditWebDblClick(int line) {
    urlOpener()(QUrl(line == 0 ? WebAddress1() : WebAddress2()));
}

} // namespace zeph
