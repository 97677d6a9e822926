/*
 * Remembers an end() that comes first, because quit() on an idle loop is lost.
 */
#include "net/localwait.h"

Outcome LocalWait::exec()
{
    if (!ended_)
        loop_.exec(QEventLoop::ExcludeUserInputEvents);
    return ended_ ? Outcome::success() : Outcome::cancellation();
}

void LocalWait::end()
{
    ended_ = true;
    loop_.quit();
}
