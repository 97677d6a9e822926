/*
 * Runs a job on a thread of its own and reports its end through the maker's event loop.
 */
#include "support/worker.h"

#include <QThread>

Worker::Worker(std::function<void()> job) : thread_(QThread::create(std::move(job)))
{
    connect(thread_.get(), &QThread::finished, this, [this] {
        done_ = true;
        emit finished();
    });
    thread_->start();
}

Worker::~Worker()
{
    thread_->wait();
}
