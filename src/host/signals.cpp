// EndingSignals; the output's deferred signals are with the console.
#include "signals.h"

#include <sys/signalfd.h>
#include <unistd.h>

namespace varno8::host {

void EndingSignals::open(bool with_interrupt)
{
    interrupt_ends_ = with_interrupt;
    sigemptyset(&mask_);
    const int ending[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGWINCH};
    for (int s : ending) {
        struct sigaction now;
        // A signal ignored at the start stays out of mask_, and release resets members of mask_
        // only, so it is still ignored afterwards.
        if (sigaction(s, nullptr, &now) == 0 && now.sa_handler == SIG_IGN)
            continue;
        sigaddset(&mask_, s);
    }
    // A signalfd alone does not hold back a signal's default action; blocking does, and keeps the
    // signal pending until next reads it.
    sigprocmask(SIG_BLOCK, &mask_, nullptr);
    fd_ = signalfd(-1, &mask_, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd_ < 0)  // then they act as they would have, unseen
        sigprocmask(SIG_UNBLOCK, &mask_, nullptr);
}

int EndingSignals::next()
{
    struct signalfd_siginfo info;
    if (fd_ >= 0 && read(fd_, &info, sizeof info) == (ssize_t)sizeof info)
        return (int)info.ssi_signo;
    return 0;
}

void EndingSignals::release()
{
    // Actions are set while the signals are still blocked, because a pending one is delivered as
    // soon as the mask is lifted.
    for (int s = 1; s < NSIG; s++)
        if (sigismember(&mask_, s) == 1 && s != SIGWINCH && s != SIGTSTP)
            signal(s, s == SIGINT && !interrupt_ends_ ? SIG_IGN : SIG_DFL);
    sigprocmask(SIG_UNBLOCK, &mask_, nullptr);
}

void EndingSignals::stop_here()
{
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, SIGTSTP);
    signal(SIGTSTP, SIG_DFL);
    // Still blocked, so this only makes SIGTSTP pending; the unblocking below delivers it and the
    // process stops there. Once continued, it blocks the signal again for the signalfd.
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    sigprocmask(SIG_BLOCK, &one, nullptr);
}

}  // namespace varno8::host
