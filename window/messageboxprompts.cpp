/*
 * Puts questions and notices to the user through message boxes, in two ways. notice() and
 * question() block in exec() until the box closes, while ask() and tell() hand their box to open()
 * and deliver the outcome later through a callback. Both ways share the box builders, and both
 * kinds of question turn the button into an Answer through answerOf(). The open boxes are
 * remembered so that withdraw() can take them down unanswered.
 */
#include "window/messageboxprompts.h"

#include "support/console.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>
#include <memory>
#include <utility>

namespace
{
const QString title = QStringLiteral("提示");

// An information box with an OK button.
QMessageBox *noticeBox(QWidget *parent, const QString &text, const QString &detail)
{
    auto *box = new QMessageBox(QMessageBox::Information, title, withVisibleControls(text, true),
                                QMessageBox::Ok, parent);
    // Shown under the text, not behind a button: it is what the user needs.
    box->setInformativeText(withVisibleControls(detail, true));
    return box;
}

QMessageBox *questionBox(QWidget *parent, const QString &text, QuestionButtons buttons)
{
    const QMessageBox::StandardButtons offered =
        buttons == QuestionButtons::YesNo
            ? QMessageBox::Yes | QMessageBox::No
            : QMessageBox::YesToAll | QMessageBox::Yes | QMessageBox::No | QMessageBox::NoToAll;
    return new QMessageBox(QMessageBox::Warning, title, withVisibleControls(text, true), offered,
                           parent);
}

// Anything but the three named buttons counts as No, so a box that ends without a chosen button
// never passes for consent.
Answer answerOf(int button)
{
    switch (button) {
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
} // namespace

void MessageBoxPrompts::notice(const QString &text, const QString &detail)
{
    const std::unique_ptr<QMessageBox> box(noticeBox(parent_, text, detail));
    box->exec();
}

Answer MessageBoxPrompts::question(const QString &text, QuestionButtons buttons)
{
    const std::unique_ptr<QMessageBox> box(questionBox(parent_, text, buttons));
    return answerOf(box->exec());
}

void MessageBoxPrompts::ask(const QString &text, QuestionButtons buttons,
                            std::function<void(Answer)> answered)
{
    QMessageBox *box = questionBox(parent_, text, buttons);
    // The callback reads the clicked button from the box itself, which still exists then:
    // WA_DeleteOnClose deletes it only later, from the event loop.
    open(box, [box, answered = std::move(answered)] {
        answered(answerOf(box->standardButton(box->clickedButton())));
    });
}

void MessageBoxPrompts::tell(const QString &text, const QString &detail,
                             std::function<void()> acknowledged)
{
    open(noticeBox(parent_, text, detail), std::move(acknowledged));
}

// Window-modal and without a loop of its own: the call returns at once and
// the box goes once it is answered.
void MessageBoxPrompts::open(QMessageBox *box, std::function<void()> answered)
{
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QDialog::finished, box,
                     [answered = std::move(answered)](int) { answered(); });
    open_.append(box);
    box->open();
}

void MessageBoxPrompts::withdraw()
{
    for (const QPointer<QMessageBox> &box : std::as_const(open_)) {
        if (!box)
            continue;
        // Disconnected first, since done() emits finished and would otherwise run the callback as
        // if the user had answered.
        QObject::disconnect(box, &QDialog::finished, nullptr, nullptr);
        // Not close(): a box without an escape button refuses it.
        box->done(QMessageBox::NoButton);
    }
    open_.clear();
}

QString FolderDialogChooser::chooseFolder(const QString &caption, const QString &startFolder)
{
    // A cancelled dialog gives an empty string, which callers must tell apart from a choice.
    return QFileDialog::getExistingDirectory(parent_, caption, startFolder);
}

void DesktopFolderOpener::openFolder(const QString &folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
