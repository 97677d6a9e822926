#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

// SIGINT, SIGTERM and SIGHUP stop the program's work instead of killing it:
// the first one runs `onStop` from the event loop (which also runs inside
// every request); a second one ends the program at once. The window and the
// command line both end this way, then exit with exitCode().
class StopSignals : public QObject
{
public:
    explicit StopSignals(std::function<void()> onStop);
    ~StopSignals() override;

    // The shell's convention once a signal came: 128 and its number;
    // otherwise `code`.
    int exitCode(int code) const;

private:
    std::function<void()> onStop_;
    QTimer poll_;
    bool stopped_ = false;
};
