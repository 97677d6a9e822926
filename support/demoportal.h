#pragma once

#include <QProcess>
#include <QString>

// The sample portal that `--demo` points a front end at: a program of its
// own, found beside the running one (tools/ in a build tree, ../lib/quorvel/
// once installed), serving the sample videos made at build time on
// 127.0.0.1 for as long as this object lives.
class DemoPortal
{
public:
    explicit DemoPortal(const QString &programDir);
    ~DemoPortal();
    DemoPortal(const DemoPortal &) = delete;
    DemoPortal &operator=(const DemoPortal &) = delete;

    // Starts it and waits until it serves: true with hostPort() set, or false
    // with the reason in error().
    bool start();
    QString hostPort() const { return hostPort_; }
    QString error() const { return error_; }

private:
    QString programDir_;
    QProcess process_;
    QString hostPort_;
    QString error_;
};
