#include "download/workerwait.h"

#include "net/localwait.h"
#include "support/worker.h"

bool waitForWorker(Worker &worker)
{
    if (worker.isDone())
        return true;
    LocalWait wait(LocalWait::Input::Passes);
    const QMetaObject::Connection finished =
        QObject::connect(&worker, &Worker::finished, [&wait] { wait.end(); });
    const bool waited = wait.exec();
    QObject::disconnect(finished);
    return waited;
}
