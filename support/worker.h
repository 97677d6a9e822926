#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QThread;

// Work that would hold up the event loop (reading and writing whole videos),
// run in a thread of its own. finished() is queued to the thread that made
// the worker, like any reply, so the rest of the program goes on meanwhile.
class Worker : public QObject
{
    Q_OBJECT

public:
    // Starts `job` at once.
    explicit Worker(std::function<void()> job);
    // Waits for the job: tell it to stop first.
    ~Worker() override;

    // finished() has come.
    bool isDone() const { return done_; }

signals:
    void finished();

private:
    std::unique_ptr<QThread> thread_;
    bool done_ = false;
};
