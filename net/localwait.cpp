#include "net/localwait.h"

bool LocalWait::exec()
{
    if (!ended_)
        loop_.exec(input_ == Input::Held ? QEventLoop::ExcludeUserInputEvents
                                         : QEventLoop::AllEvents);
    return ended_;
}

void LocalWait::end()
{
    ended_ = true;
    loop_.quit();
}
