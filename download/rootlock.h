#pragma once

#include <QString>
#include <memory>

class QLockFile;

// One program at a time per download root: every lesson fetched there shares
// the cache folder and the record, so a second copy would mix its segments
// with ours and empty them under us. Held from construction to destruction,
// for as long as a plan runs; a lock left by a program that is gone is taken
// over.
class RootLock
{
public:
    explicit RootLock(const QString &root);
    ~RootLock();
    RootLock(const RootLock &) = delete;
    RootLock &operator=(const RootLock &) = delete;

    bool held() const { return refusal_.isEmpty(); }
    // Why the root is not ours, for the user; empty when it is.
    QString refusal() const { return refusal_; }

    static QString lockPath(const QString &root);

private:
    std::unique_ptr<QLockFile> lock_;
    QString refusal_;
};
