#pragma once
// The drawn parts of the main window: the title banner and the background picture.
#include <QWidget>

namespace zeph {

// "ZEPH" and "设备租赁管理系统", each drawn twice a pixel apart (white under blue, white under red).
class BannerWidget : public QWidget {
    Q_OBJECT
public:
    explicit BannerWidget(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A calm background in the program's colours; it carries the shortcut buttons and the login panel.
class PictureArea : public QWidget {
    Q_OBJECT
public:
    explicit PictureArea(QWidget* parent = nullptr);

Q_SIGNALS:
    void resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

} // namespace zeph
