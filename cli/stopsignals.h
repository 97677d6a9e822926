#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

// SIGINT and SIGTERM stop the program's work instead of killing it: the
// first one runs `onStop` from the event loop (which also runs inside every
// request); a second one ends the program at once.
class StopSignals : public QObject
{
public:
    explicit StopSignals(std::function<void()> onStop);
    ~StopSignals() override;

    // The signal received, or 0.
    int received() const;

private:
    std::function<void()> onStop_;
    QTimer poll_;
    bool stopped_ = false;
};
