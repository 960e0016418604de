#pragma once
// "备份恢复": backs the database up to a file and restores it from one. The work itself is
// BackupDatabase / RestoreDatabase; this window gathers the paths, asks, and reports.
#include <QDialog>
#include <QString>
#include <functional>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace zeph {

class AppContext;
struct WindowRequest;

class TBackRestoreForm : public QDialog {
    Q_OBJECT
public:
    TBackRestoreForm(AppContext& ctx, const WindowRequest& request, QWidget* owner = nullptr);

    // The file dialogs: (owner, folder, proposed file, save?) -> chosen path, empty on cancel.
    // Tests replace it.
    using FileChooser = std::function<QString(QWidget*, const QString&, const QString&, bool)>;
    static FileChooser& fileChooser();

    QString BackupPath;
    QString RestorePath;

    void FormShow();
    void RadioGroupBackupClick();  // "备份成默认文件" / "备份成新文件"
    void RadioGroupRestoreClick(); // "恢复默认文件" / "选择文件恢复"
    void BtnNewFileClick();        // "新建文件>>"
    void BtnChooseFileClick();     // "选择文件>>"
    void BtnBackupClick();         // "开始备份"
    void BtnRestoreClick();        // "开始恢复"

    QTabWidget* PageControl1 = nullptr;
    QGroupBox* RadioGroupBackup = nullptr;
    QRadioButton* RadioBackupDefault = nullptr;
    QRadioButton* RadioBackupNew = nullptr;
    QPushButton* BtnNewFile = nullptr;
    QLabel* LabelBackup = nullptr;
    QProgressBar* AnimateBackup = nullptr;
    QPushButton* BtnBackup = nullptr;
    QPushButton* BtnBackupReturn = nullptr;
    QGroupBox* RadioGroupRestore = nullptr;
    QRadioButton* RadioRestoreDefault = nullptr;
    QRadioButton* RadioRestoreFile = nullptr;
    QPushButton* BtnChooseFile = nullptr;
    QLabel* LabelRestore = nullptr;
    QProgressBar* AnimateRestore = nullptr;
    QPushButton* BtnRestore = nullptr;
    QPushButton* BtnRestoreReturn = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    // Runs work off the user-interface thread while the window stays painted; rethrows its error.
    void runWorking(const std::function<void()>& work);
    void setBackupLabel(const QString& text);
    void setRestoreLabel(const QString& text);

    AppContext& m_ctx;
    bool m_shown = false;
};

} // namespace zeph
