#pragma once

#include "support/console.h"
#include "support/prompts.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <functional>

// Records every notice and question and answers questions from a queue.
// An unscripted question is answered No and noted, so a test sees it. The
// boxes of ask() and tell() are answered at once, or, while `hold` is set,
// stay open until the test answers them.
class ScriptedPrompts : public Prompts
{
public:
    struct Shared {
        QStringList notices;
        QStringList noticeDetails; // each notice's detail, empty when it had none
        QList<QPair<QString, QuestionButtons>> questions;
        QList<Answer> answers;
        int unscripted = 0;
        std::function<void()> onNotice; // runs while a notice is "open"
        bool hold = false;
        QList<std::function<void()>> held; // each answers one open box
        int withdrawn = 0;                 // boxes closed unanswered
    };
    explicit ScriptedPrompts(Shared &shared) : shared_(shared) {}
    void notice(const QString &text, const QString &detail = QString()) override
    {
        shared_.notices << text;
        shared_.noticeDetails << detail;
        if (shared_.onNotice)
            shared_.onNotice();
    }
    Answer question(const QString &text, QuestionButtons buttons) override
    {
        shared_.questions.append({text, buttons});
        if (shared_.answers.isEmpty()) {
            ++shared_.unscripted;
            return Answer::No;
        }
        return shared_.answers.takeFirst();
    }
    void ask(const QString &text, QuestionButtons buttons,
             std::function<void(Answer)> answered) override
    {
        const Answer answer = question(text, buttons);
        open([answered, answer] { answered(answer); });
    }
    void tell(const QString &text, const QString &detail,
              std::function<void()> acknowledged) override
    {
        notice(text, detail);
        open(acknowledged);
    }
    void withdraw() override
    {
        shared_.withdrawn += shared_.held.size();
        shared_.held.clear();
    }

private:
    void open(const std::function<void()> &answer)
    {
        if (shared_.hold)
            shared_.held.append(answer);
        else
            answer();
    }

    Shared &shared_;
};

// Answers the folder dialog from a queue (an empty text is a cancel) and
// records the caption and start folder of each opening.
class ScriptedFolderChooser : public FolderChooser
{
public:
    struct Shared {
        QStringList answers;
        QList<QPair<QString, QString>> openings; // caption, start folder
    };
    explicit ScriptedFolderChooser(Shared &shared) : shared_(shared) {}
    QString chooseFolder(const QString &caption, const QString &startFolder) override
    {
        shared_.openings.append({caption, startFolder});
        return shared_.answers.isEmpty() ? QString() : shared_.answers.takeFirst();
    }

private:
    Shared &shared_;
};

// Collects the console lines written while it lives, as the console shows
// them, and what each is about.
class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        setConsoleSink([this](const ConsoleEvent &event) {
            events << event;
            if (!(event.kind == ConsoleKind::Retry && event.text.isEmpty()))
                lines << event.text;
        });
    }
    ~ConsoleCapture() { setConsoleSink(nullptr); }
    QStringList lines;
    QList<ConsoleEvent> events;
};
