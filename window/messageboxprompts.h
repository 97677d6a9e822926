#pragma once

#include "support/prompts.h"

class QWidget;

// The real seams: modal message boxes titled "提示", the folder dialog, all
// owned by the main window, and the desktop's file manager.
class MessageBoxPrompts : public Prompts
{
public:
    explicit MessageBoxPrompts(QWidget *parent) : parent_(parent) {}
    void notice(const QString &text, const QString &detail = QString()) override;
    Answer question(const QString &text, QuestionButtons buttons) override;

private:
    QWidget *parent_;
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
