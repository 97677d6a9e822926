#pragma once

#include "support/outcome.h"

#include <QString>
#include <memory>

class QLockFile;

// One program at a time per download root: every lesson fetched there shares
// the cache folder and the record, so a second copy would mix its segments
// with ours and empty them under us. Held from a successful acquire() to
// destruction, for as long as a plan runs; a lock left by a program that is
// gone is taken over.
class RootLock
{
public:
    explicit RootLock(const QString &root);
    ~RootLock();
    RootLock(const RootLock &) = delete;
    RootLock &operator=(const RootLock &) = delete;

    // Takes the lock, making the root when missing. A failure says for the
    // user why the root is not ours.
    Outcome acquire();

    static QString lockPath(const QString &root);

private:
    const QString root_;
    std::unique_ptr<QLockFile> lock_;
};
