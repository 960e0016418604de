/*
 * Lets the user pick a backup or restore path and runs the work on a second thread while the
 * window keeps painting. The radio buttons and file buttons set BackupPath and RestorePath, which
 * the two start buttons read after a confirmation. Both start buttons hide the choices, call
 * runWorking and then put the page back as it was. Warnings and errors are gathered during the
 * work and shown after it, on the user-interface thread.
 */
#include "admin/TBackRestoreForm.h"

#include "admin/BackupRestore.h"
#include "core/AppContext.h"
#include "core/WindowOpener.h"
#include "gridtools/Messages.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>
#include <exception>

namespace zeph {

namespace {

// Starts hidden, so it takes no room in the page's layout until the work begins.
QProgressBar* makeAnimation(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0); // busy indicator
    bar->setTextVisible(false);
    bar->hide();
    return bar;
}

} // namespace

// The chooser is one shared object returned by reference; assigning to it replaces the file
// dialogs for all windows of this class.
TBackRestoreForm::FileChooser& TBackRestoreForm::fileChooser() {
    static FileChooser chooser = [](QWidget* owner, const QString& folder, const QString& proposed,
                                    bool save) {
        // filePath joins folder and name, but returns the name unchanged when it is already an
        // absolute path.
        const QString start = QDir(folder).filePath(proposed);
        return save ? QFileDialog::getSaveFileName(owner, QString(), start)
                    : QFileDialog::getOpenFileName(owner, QString(), start);
    };
    return chooser;
}

TBackRestoreForm::TBackRestoreForm(AppContext& ctx, const WindowRequest&, QWidget* owner)
    : QDialog(owner), m_ctx(ctx) {
    setWindowTitle(QStringLiteral("备份恢复"));
    PageControl1 = new QTabWidget(this);

    auto* backupPage = new QWidget;
    RadioGroupBackup = new QGroupBox(backupPage);
    RadioBackupDefault = new QRadioButton(QStringLiteral("备份成默认文件"), RadioGroupBackup);
    RadioBackupNew = new QRadioButton(QStringLiteral("备份成新文件"), RadioGroupBackup);
    RadioBackupDefault->setChecked(true);
    BtnNewFile = new QPushButton(QStringLiteral("新建文件>>"), backupPage);
    // Hidden to match the default radio button checked above; RadioGroupBackupClick keeps the two
    // in step from here on.
    BtnNewFile->hide();
    LabelBackup = new QLabel(backupPage);
    LabelBackup->setWordWrap(true);
    AnimateBackup = makeAnimation(backupPage);
    BtnBackup = new QPushButton(QStringLiteral("开始备份"), backupPage);
    BtnBackupReturn = new QPushButton(QStringLiteral("返回"), backupPage);
    {
        auto* radios = new QHBoxLayout(RadioGroupBackup);
        radios->addWidget(RadioBackupDefault);
        radios->addWidget(RadioBackupNew);
        auto* choice = new QHBoxLayout;
        choice->addWidget(RadioGroupBackup, 1);
        choice->addWidget(BtnNewFile);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(BtnBackup);
        buttons->addWidget(BtnBackupReturn);
        auto* v = new QVBoxLayout(backupPage);
        v->addLayout(choice);
        v->addWidget(LabelBackup);
        v->addWidget(AnimateBackup);
        v->addStretch();
        v->addLayout(buttons);
    }
    PageControl1->addTab(backupPage, QStringLiteral("  数据备份  "));

    auto* restorePage = new QWidget;
    RadioGroupRestore = new QGroupBox(restorePage);
    RadioRestoreDefault = new QRadioButton(QStringLiteral("恢复默认文件"), RadioGroupRestore);
    RadioRestoreFile = new QRadioButton(QStringLiteral("选择文件恢复"), RadioGroupRestore);
    RadioRestoreDefault->setChecked(true);
    BtnChooseFile = new QPushButton(QStringLiteral("选择文件>>"), restorePage);
    BtnChooseFile->hide();
    LabelRestore = new QLabel(restorePage);
    LabelRestore->setWordWrap(true);
    AnimateRestore = makeAnimation(restorePage);
    BtnRestore = new QPushButton(QStringLiteral("开始恢复"), restorePage);
    BtnRestoreReturn = new QPushButton(QStringLiteral("返回"), restorePage);
    {
        auto* radios = new QHBoxLayout(RadioGroupRestore);
        radios->addWidget(RadioRestoreDefault);
        radios->addWidget(RadioRestoreFile);
        auto* choice = new QHBoxLayout;
        choice->addWidget(RadioGroupRestore, 1);
        choice->addWidget(BtnChooseFile);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(BtnRestore);
        buttons->addWidget(BtnRestoreReturn);
        auto* v = new QVBoxLayout(restorePage);
        v->addLayout(choice);
        v->addWidget(LabelRestore);
        v->addWidget(AnimateRestore);
        v->addStretch();
        v->addLayout(buttons);
    }
    PageControl1->addTab(restorePage, QStringLiteral(" 数据恢复  "));

    auto* top = new QVBoxLayout(this);
    top->addWidget(PageControl1);
    resize(520, 260);

    // clicked comes from the user and is not emitted by setChecked, so code that switches a radio
    // button has to call the handler itself. toggled would also run the handler twice per change,
    // once for each button of the pair.
    connect(RadioBackupDefault, &QRadioButton::clicked, this, [this] { RadioGroupBackupClick(); });
    connect(RadioBackupNew, &QRadioButton::clicked, this, [this] { RadioGroupBackupClick(); });
    connect(RadioRestoreDefault, &QRadioButton::clicked, this, [this] { RadioGroupRestoreClick(); });
    connect(RadioRestoreFile, &QRadioButton::clicked, this, [this] { RadioGroupRestoreClick(); });
    connect(BtnNewFile, &QPushButton::clicked, this, [this] { BtnNewFileClick(); });
    connect(BtnChooseFile, &QPushButton::clicked, this, [this] { BtnChooseFileClick(); });
    connect(BtnBackup, &QPushButton::clicked, this, [this] { BtnBackupClick(); });
    connect(BtnRestore, &QPushButton::clicked, this, [this] { BtnRestoreClick(); });
    connect(BtnBackupReturn, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnRestoreReturn, &QPushButton::clicked, this, &QDialog::reject);

    // Both pages start from the same default file, so a backup followed by a restore with
    // untouched settings uses one path.
    BackupPath = DefaultBackupFile();
    RestorePath = DefaultBackupFile();
    setBackupLabel(QStringLiteral("备份地址：") + QDir::toNativeSeparators(BackupPath));
    setRestoreLabel(QStringLiteral("恢复地址：") + QDir::toNativeSeparators(RestorePath));
}

// A window can be shown more than once; m_shown keeps FormShow from putting the user back on the
// first tab each time.
void TBackRestoreForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TBackRestoreForm::FormShow() {
    PageControl1->setCurrentIndex(0);
    // A missing folder brings a warning and nothing more, since the user can still choose a file
    // elsewhere.
    if (!EnsureBackupFolder()) ShowWarning(QStringLiteral("默认备份地址不存在，并且建立失败！"));
}

// The path is repeated as a tooltip on the group box, so the two texts have to change together.
void TBackRestoreForm::setBackupLabel(const QString& text) {
    LabelBackup->setText(text);
    RadioGroupBackup->setToolTip(text);
}

void TBackRestoreForm::setRestoreLabel(const QString& text) {
    LabelRestore->setText(text);
    RadioGroupRestore->setToolTip(text);
}

// Choosing the new-file option just reveals the button. BackupPath keeps its value until
// BtnNewFileClick gets a file, so starting at once still writes to the path on the label.
void TBackRestoreForm::RadioGroupBackupClick() {
    if (RadioBackupNew->isChecked()) {
        BtnNewFile->show();
        return;
    }
    // Going back to the default discards a path chosen earlier.
    BtnNewFile->hide();
    BackupPath = DefaultBackupFile();
    setBackupLabel(QStringLiteral("备份地址：") + QDir::toNativeSeparators(BackupPath));
}

void TBackRestoreForm::RadioGroupRestoreClick() {
    if (RadioRestoreFile->isChecked()) {
        BtnChooseFile->show();
        return;
    }
    BtnChooseFile->hide();
    RestorePath = DefaultBackupFile();
    setRestoreLabel(QStringLiteral("恢复地址：") + QDir::toNativeSeparators(RestorePath));
}

void TBackRestoreForm::BtnNewFileClick() {
    const QString chosen = fileChooser()(this, BackupFolder(), NewBackupFileName(), true);
    // A cancelled dialog leaves the former path and label in force.
    if (chosen.isEmpty()) return;
    BackupPath = chosen;
    setBackupLabel(QStringLiteral("备份地址：") + QDir::toNativeSeparators(BackupPath));
}

void TBackRestoreForm::BtnChooseFileClick() {
    // The name of the current restore file is proposed, but the dialog starts in BackupFolder()
    // even if that file came from another folder.
    const QString chosen = fileChooser()(this, BackupFolder(), QFileInfo(RestorePath).fileName(), false);
    if (chosen.isEmpty()) return;
    RestorePath = chosen;
    setRestoreLabel(QStringLiteral("恢复地址：") + QDir::toNativeSeparators(RestorePath));
}

// Blocks its caller until the work has ended, so the work may capture the caller's locals by
// reference.
void TBackRestoreForm::runWorking(const std::function<void()>& work) {
    // The window is modal and its buttons are off meanwhile, so no other query runs on the
    // shared connection while the worker uses it.
    std::exception_ptr error;
    QEventLoop loop;
    QThread* thread = QThread::create([&] {
        try {
            work();
        } catch (...) {
            // An exception leaving the thread function would end the program, so it is kept here
            // and thrown again on the calling thread.
            error = std::current_exception();
        }
    });
    // Connected before the start, or a very short job could finish unnoticed and the loop would
    // wait forever. The signal is queued to this thread, so a finish before exec() still ends the
    // loop.
    connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    PageControl1->setEnabled(false);
    thread->start();
    // Repaints and timers go on; mouse and keyboard events are held back.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // finished is emitted shortly before the thread has really ended. Deleting a QThread that
    // still runs crashes, and error may be read just after the worker is done with it.
    thread->wait();
    delete thread;
    // Enabled again before the rethrow, so a failed job does not leave the pages dead.
    PageControl1->setEnabled(true);
    if (error) std::rethrow_exception(error);
}

void TBackRestoreForm::BtnBackupClick() {
    if (!AskOkCancel(QStringLiteral("确定备份当前数据到如下地址\n") + QDir::toNativeSeparators(BackupPath) +
                     QStringLiteral("\n的文件中吗？")))
        return;
    RadioGroupBackup->hide();
    BtnNewFile->hide();
    AnimateBackup->show();
    setBackupLabel(QStringLiteral("正在备份，请等待......"));
    // The callback runs on the worker thread, where no message box may open, so the texts are
    // collected. No lock is needed: this thread reads the list after runWorking has returned.
    QStringList warnings;
    QString failure;
    try {
        runWorking([&] {
            BackupDatabase(m_ctx.connection(), BackupPath, [&](const QString& w) { warnings << w; });
        });
    } catch (const BackupError& e) {
        failure = e.text();
        if (!e.detail().isEmpty()) failure += QLatin1Char('\n') + e.detail();
    }
    AnimateBackup->hide();
    // Puts the path back in place of the progress text; BackupPath itself was not touched by the
    // run.
    setBackupLabel(QStringLiteral("备份地址：") + QDir::toNativeSeparators(BackupPath));
    RadioGroupBackup->show();
    // The file button returns just when its radio button is the checked one.
    BtnNewFile->setVisible(RadioBackupNew->isChecked());
    // Backup warnings appear before the result, and also when the backup failed.
    for (const QString& w : warnings)
        ShowWarning(w);
    if (failure.isEmpty())
        ShowInfo(QStringLiteral("数据备份成功！"));
    else
        ShowWarning(failure);
}

void TBackRestoreForm::BtnRestoreClick() {
    if (!AskOkCancel(QStringLiteral("确定恢复如下地址\n") + QDir::toNativeSeparators(RestorePath) +
                     QStringLiteral("\n的数据到当前系统吗？")))
        return;
    RadioGroupRestore->hide();
    BtnChooseFile->hide();
    AnimateRestore->show();
    setRestoreLabel(QStringLiteral("正在恢复，请等待......"));
    QStringList warnings;
    QString failure;
    try {
        runWorking([&] {
            RestoreDatabase(m_ctx.connection(), RestorePath, [&](const QString& w) { warnings << w; });
        });
    } catch (const BackupError& e) {
        failure = e.text();
        if (!e.detail().isEmpty()) failure += QLatin1Char('\n') + e.detail();
    }
    AnimateRestore->hide();
    setRestoreLabel(QStringLiteral("恢复地址：") + QDir::toNativeSeparators(RestorePath));
    RadioGroupRestore->show();
    BtnChooseFile->setVisible(RadioRestoreFile->isChecked());
    // The shared connection is closed after success and failure alike, before the user sees any
    // message.
    m_ctx.connection().close();
    if (!failure.isEmpty()) {
        ShowWarning(failure);
        return;
    }
    ShowInfo(QStringLiteral("数据恢复成功！"));
    // Restore warnings follow the success message; after a failure the return above leaves them
    // unshown.
    for (const QString& w : warnings)
        ShowWarning(w);
}

} // namespace zeph
