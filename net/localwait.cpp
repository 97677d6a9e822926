#include "net/localwait.h"

bool LocalWait::exec()
{
    if (!ended_)
        loop_.exec(QEventLoop::ExcludeUserInputEvents);
    return ended_;
}

void LocalWait::end()
{
    ended_ = true;
    loop_.quit();
}
