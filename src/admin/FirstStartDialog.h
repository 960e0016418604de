#pragma once
// The first start in a data folder without a database: instead of failing at the login, the
// program offers to make an empty database (the first login then sets ADMIN's password) or one
// with the demo data, or to quit.
#include <QDialog>

class QLabel;
class QPushButton;

namespace zeph {

class FirstStartDialog : public QDialog {
    Q_OBJECT
public:
    explicit FirstStartDialog(const QString& folder, QWidget* parent = nullptr);

    // 新建空数据库 / 新建演示数据库: makes folder/MainData.mdb and closes with Accepted; on a failure
    // the reason is shown and the dialog stays for another choice.
    void BtnEmptyClick();
    void BtnDemoClick();

    QLabel* LabelText = nullptr;
    QPushButton* BtnEmpty = nullptr;
    QPushButton* BtnDemo = nullptr;
    QPushButton* BtnQuit = nullptr;

private:
    void create(bool demo);
    QString m_folder;
};

// Before the main window: when AppDir holds no MainData.mdb, offers to make one. False when the
// user chose to quit.
bool OfferFirstDatabase(QWidget* parent = nullptr);

} // namespace zeph
