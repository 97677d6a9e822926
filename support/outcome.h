#pragma once

#include <QString>

// How a step of the core ended: every step below the front ends reports with
// this, alone or as the `outcome` of a result that also carries what the step
// made. A failure carries its cause in the user's words, ready to be shown,
// and whether asking again may mend it; a cancelled step has no cause.
enum class Status { Done, Failed, Cancelled };

struct Outcome {
    // Of a failure: whether, and how soon, the same step may succeed if asked again.
    enum class Retry {
        No,     // it would fail the same way
        Later,  // transient (a refused or reset connection, a body cut short,
                // a busy server): ask again after a pause
        AtOnce, // the peer went silent or moved too slowly: a time-out
    };

    Status status = Status::Done;
    QString cause; // of a failure
    Retry retry = Retry::No;

    static Outcome success() { return {}; }
    static Outcome failure(const QString &cause, Retry retry = Retry::No)
    {
        return {Status::Failed, cause, retry};
    }
    static Outcome cancellation() { return {Status::Cancelled, QString(), Retry::No}; }

    bool ok() const { return status == Status::Done; }
    bool failed() const { return status == Status::Failed; }
    bool cancelled() const { return status == Status::Cancelled; }
    bool timedOut() const { return failed() && retry == Retry::AtOnce; }
};

// What a step hands back beside how it ended: `value` is meaningful when the
// step succeeded.
template <class T> struct Result {
    Outcome outcome;
    T value{};
    bool ok() const { return outcome.ok(); }
};
