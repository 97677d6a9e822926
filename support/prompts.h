#pragma once

#include <QString>
#include <functional>

// The answers a user can give to the program's message boxes.
enum class Answer { Ok, Yes, No, YesToAll, NoToAll };

// Which buttons a question offers.
enum class QuestionButtons { YesNo, YesToAllYesNoNoToAll };

// Every notice and question goes through this seam, so tests can script the
// user's answers instead of facing real modal boxes.
class Prompts
{
public:
    virtual ~Prompts() = default;
    // An information box with an OK button; `detail`, when there is one,
    // says why in the words of the failure (a portal's time-out, say).
    virtual void notice(const QString &text, const QString &detail = QString()) = 0;
    // A warning box with the given buttons; returns the button pressed.
    virtual Answer question(const QString &text, QuestionButtons buttons) = 0;

    // The same boxes without waiting, for questions asked while a download
    // runs: the call returns at once and `answered` (`acknowledged`) is called
    // with the button pressed once the user has answered, unless the box is
    // withdrawn first.
    virtual void ask(const QString &text, QuestionButtons buttons,
                     std::function<void(Answer)> answered) = 0;
    virtual void tell(const QString &text, const QString &detail,
                      std::function<void()> acknowledged) = 0;
    // Closes the boxes of ask() and tell() still open; they are not answered.
    virtual void withdraw() = 0;
};

// The modal dialog that picks an existing folder, behind the same kind of seam.
class FolderChooser
{
public:
    virtual ~FolderChooser() = default;
    // Returns the chosen folder, or an empty text when the user cancels.
    virtual QString chooseFolder(const QString &caption, const QString &startFolder) = 0;
};

// Opens a folder in the desktop's file manager, behind the same kind of seam.
class FolderOpener
{
public:
    virtual ~FolderOpener() = default;
    virtual void openFolder(const QString &folder) = 0;
};
