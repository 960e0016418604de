#include "core/ProgramSettings.h"

#include "data/DbError.h"
#include "gridtools/ChineseFonts.h"
#include "gridtools/Messages.h"

#include <QDateTimeEdit>
#include <QEvent>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>

#include <cstdio>
#include <exception>

namespace zeph {

QString ApplicationTitle() {
    return QStringLiteral("ZEPH设备（按台套）租赁管理系统");
}
QString MainWindowCaption() {
    return QStringLiteral("ZEPH设备(按台套)租赁管理系统");
}

bool IsGb2312Locale(const QLocale& locale) {
    if (locale.language() != QLocale::Chinese) return false;
    // Traditional script (Taiwan, Hong Kong, Macao) used Big5, not GB2312.
    if (locale.script() == QLocale::TraditionalHanScript) return false;
    const auto t = locale.territory();
    return t != QLocale::Taiwan && t != QLocale::HongKong && t != QLocale::Macao;
}

QFont MainWindowFont(const QLocale& locale) {
    QFont f(IsGb2312Locale(locale) ? QStringLiteral("宋体") : QStringLiteral("Microsoft Sans Serif"));
    f.setPointSize(9);
    return f;
}

QString ShortDateFormat() {
    return QStringLiteral("yyyy-MM-dd");
}
QString LongDateFormat() {
    return QStringLiteral("yyyy'年'M'月 'd'日'");
}
QString TimeFormat() {
    return QStringLiteral("H:mm:ss");
}
QString ProgramDateFormat(QLocale::FormatType type) {
    return type == QLocale::LongFormat ? LongDateFormat() : ShortDateFormat();
}

namespace {
// Qt shows a hint for about ten seconds unless the widget says otherwise; the program's hints
// stay longer. A widget that sets its own duration keeps it.
class HintPause : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->toolTipDuration() < 0) w->setToolTipDuration(kHintPause);
        }
        return false;
    }
};

// Qt gives a new editor the locale's own short format ("yyyy/M/d" for Chinese). The regional
// formats the program stands for cannot be set in a QLocale, so each editor still holding the
// locale's format gets the program's when it is first polished; one that set a format keeps it.
class DateEditorFormats : public QObject {
public:
    explicit DateEditorFormats(QObject* parent) : QObject(parent) {
        const QLocale loc;
        m_date = loc.dateFormat(QLocale::ShortFormat);
        m_time = loc.timeFormat(QLocale::ShortFormat);
        m_dateTime = loc.dateTimeFormat(QLocale::ShortFormat);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Polish) return false;
        auto* edit = qobject_cast<QDateTimeEdit*>(watched);
        if (!edit) return false;
        const QString f = edit->displayFormat();
        if (f == m_dateTime)
            edit->setDisplayFormat(ShortDateFormat() + u' ' + TimeFormat());
        else if (f == m_date)
            edit->setDisplayFormat(ShortDateFormat());
        else if (f == m_time)
            edit->setDisplayFormat(TimeFormat());
        return false;
    }

private:
    QString m_date, m_time, m_dateTime;
};

bool& dateFormatsInstalled() {
    static bool done = false;
    return done;
}
} // namespace

void InstallHintPause(QObject* application) {
    application->installEventFilter(new HintPause(application));
}

void ApplyProgramDateFormats() {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    if (dateFormatsInstalled() || !QCoreApplication::instance()) return;
    dateFormatsInstalled() = true;
    QCoreApplication::instance()->installEventFilter(new DateEditorFormats(QCoreApplication::instance()));
}

bool InstallQtChineseTranslations() {
    auto* app = QCoreApplication::instance();
    if (!app) return false;
    auto* qt = new QTranslator(app);
    if (!qt->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    return true;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (int s : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/zeph/icons/zeph-%1.png").arg(s), QSize(s, s));
    return icon;
}

void PrepareApplication() {
    // The title names the program to the desktop; not the display name, which Qt would append
    // to every window caption.
    QApplication::setApplicationName(ApplicationTitle());
    InstallHintPause(QCoreApplication::instance());
    InstallChineseFontSubstitutions();
    QApplication::setFont(MainWindowFont());
    ApplyProgramDateFormats();
    InstallQtChineseTranslations();
    QApplication::setWindowIcon(ProgramIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("zeph"));
}

bool DeliverShowingErrors(const std::function<bool()>& deliver) {
    QString text;
    try {
        return deliver();
    } catch (const DbError& e) {
        text = e.message();
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("程序内部错误");
    }
    // A box shown from here runs its own event loop; an error escaping that one is only printed,
    // so a failure that repeats with every event cannot stack boxes without end.
    static bool showing = false;
    if (showing) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return false;
    }
    showing = true;
    try {
        ShowWarning(text);
    } catch (...) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
    showing = false;
    return false;
}

ZephApplication::ZephApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool ZephApplication::notify(QObject* receiver, QEvent* event) {
    return DeliverShowingErrors([&] { return QApplication::notify(receiver, event); });
}

} // namespace zeph
