#include "window/messageboxprompts.h"

#include "support/console.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace
{
const QString title = QStringLiteral("提示");
}

void MessageBoxPrompts::notice(const QString &text, const QString &detail)
{
    QMessageBox box(QMessageBox::Information, title, withVisibleControls(text, true),
                    QMessageBox::Ok, parent_);
    // Shown under the text, not behind a button: it is what the user needs.
    box.setInformativeText(withVisibleControls(detail, true));
    box.exec();
}

Answer MessageBoxPrompts::question(const QString &text, QuestionButtons buttons)
{
    const QMessageBox::StandardButtons offered =
        buttons == QuestionButtons::YesNo
            ? QMessageBox::Yes | QMessageBox::No
            : QMessageBox::YesToAll | QMessageBox::Yes | QMessageBox::No | QMessageBox::NoToAll;
    switch (QMessageBox::warning(parent_, title, withVisibleControls(text, true), offered)) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::YesToAll:
        return Answer::YesToAll;
    case QMessageBox::NoToAll:
        return Answer::NoToAll;
    default:
        return Answer::No;
    }
}

QString FolderDialogChooser::chooseFolder(const QString &caption, const QString &startFolder)
{
    return QFileDialog::getExistingDirectory(parent_, caption, startFolder);
}

void DesktopFolderOpener::openFolder(const QString &folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
