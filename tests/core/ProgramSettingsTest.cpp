/*
 * Checks the settings shared by the whole program: the font picked from the locale, the title
 * texts, the date and time formats, and how long hints stay up. Most tests only compare returned
 * values, but the hint test works on the running QApplication, so one must exist before it starts.
 */
#include "core/ProgramSettings.h"

#include <QApplication>
#include <QDateTime>
#include <QHelpEvent>
#include <QWidget>
#include <gtest/gtest.h>

using namespace zeph;

TEST(ProgramSettings, FontRuleFollowsTheSystemCharacterSet) {
    // The language alone does not decide: Chinese gives true for China and Singapore but false for
    // Taiwan and Hong Kong.
    const std::pair<QLocale, bool> cases[] = {
        {QLocale(QLocale::Chinese, QLocale::China), true},
        {QLocale(QLocale::Chinese, QLocale::Singapore), true},
        {QLocale(QLocale::Chinese, QLocale::Taiwan), false},
        {QLocale(QLocale::Chinese, QLocale::HongKong), false},
        {QLocale(QLocale::English, QLocale::UnitedStates), false},
        {QLocale::c(), false},
    };
    for (const auto& [locale, gb] : cases) {
        EXPECT_EQ(IsGb2312Locale(locale), gb) << locale.name().toStdString();
        EXPECT_EQ(MainWindowFont(locale).family(),
                  gb ? QStringLiteral("宋体") : QStringLiteral("Microsoft Sans Serif"));
    }
}

TEST(ProgramSettings, TitlesAndFormats) {
    EXPECT_EQ(ApplicationTitle(), QStringLiteral("ZEPH设备（按台套）租赁管理系统"));
    EXPECT_EQ(MainWindowCaption(), QStringLiteral("ZEPH设备(按台套)租赁管理系统"));
    const QDateTime t(QDate(2013, 5, 7), QTime(4, 5, 9));
    EXPECT_EQ(t.toString(ShortDateFormat()), QStringLiteral("2013-05-07"));
    EXPECT_EQ(t.toString(LongDateFormat()), QStringLiteral("2013年5月 7日"));
    EXPECT_EQ(t.toString(TimeFormat()), QStringLiteral("4:05:09"));
}

TEST(ProgramSettings, HintsStayFifteenSecondsUnlessAWidgetSaysOtherwise) {
    InstallHintPause(QApplication::instance());
    QWidget plain;
    plain.setToolTip(QStringLiteral("提示"));
    QWidget own5s;
    own5s.setToolTip(QStringLiteral("提示"));
    own5s.setToolTipDuration(5000);
    // The pause is hooked on the application, so each widget is sent a tooltip event through it
    // before its duration is read.
    for (QWidget* w : {&plain, &own5s}) {
        QHelpEvent e(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
        QApplication::sendEvent(w, &e);
    }
    EXPECT_EQ(plain.toolTipDuration(), 15000);
    EXPECT_EQ(own5s.toolTipDuration(), 5000);
}
