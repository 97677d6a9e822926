#pragma once

#include "support/prompts.h"

#include <QList>
#include <QPointer>

class QMessageBox;
class QWidget;

// The real seams: message boxes titled "提示" (modal, or window-modal and
// answered later for ask() and tell()), the folder dialog, all owned by the
// main window, and the desktop's file manager.
class MessageBoxPrompts : public Prompts
{
public:
    explicit MessageBoxPrompts(QWidget *parent) : parent_(parent) {}
    void notice(const QString &text, const QString &detail = QString()) override;
    Answer question(const QString &text, QuestionButtons buttons) override;
    void ask(const QString &text, QuestionButtons buttons,
             std::function<void(Answer)> answered) override;
    void tell(const QString &text, const QString &detail,
              std::function<void()> acknowledged) override;
    void withdraw() override;

private:
    void open(QMessageBox *box, std::function<void()> answered);

    QWidget *parent_;
    // The boxes of ask() and tell(); each deletes itself once answered.
    QList<QPointer<QMessageBox>> open_;
};

class FolderDialogChooser : public FolderChooser
{
public:
    explicit FolderDialogChooser(QWidget *parent) : parent_(parent) {}
    QString chooseFolder(const QString &caption, const QString &startFolder) override;

private:
    QWidget *parent_;
};

class DesktopFolderOpener : public FolderOpener
{
public:
    void openFolder(const QString &folder) override;
};
