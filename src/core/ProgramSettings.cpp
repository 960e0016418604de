#include "core/ProgramSettings.h"

#include <QEvent>
#include <QWidget>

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
} // namespace

void InstallHintPause(QObject* application) {
    application->installEventFilter(new HintPause(application));
}

void ApplyProgramDateFormats() {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
}

} // namespace zeph
