// Preloaded (LD_PRELOAD) into a program under test: raises a signal in it
// right after it opens a given file, to put a signal at an exact point of
// its start that no timing could hit reliably. VARNO8_RAISE_AT_OPEN is the
// path exactly as the program opens it, VARNO8_RAISE_SIGNAL the signal's
// number; it is raised once, at the first such open that succeeds.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <signal.h>

namespace {

const int CREATES = 0100 | 020000000;  // O_CREAT, O_TMPFILE: a mode follows

bool raised = false;

void after_open(const char* path, int result)
{
    const char* wanted = getenv("VARNO8_RAISE_AT_OPEN");
    const char* signal_number = getenv("VARNO8_RAISE_SIGNAL");
    if (raised || result < 0 || !wanted || !signal_number || strcmp(path, wanted) != 0)
        return;
    raised = true;
    raise(atoi(signal_number));
}

using OpenFunction = int (*)(const char*, int, ...);

// Opens with the C library's function `name`; args holds the mode when the
// flags say one follows.
int forward(const char* name, const char* path, int flags, va_list args)
{
    unsigned mode = (flags & CREATES) ? va_arg(args, unsigned) : 0;
    OpenFunction real = (OpenFunction)dlsym(RTLD_NEXT, name);
    int result = real(path, flags, mode);
    after_open(path, result);
    return result;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    int result = forward("open", path, flags, args);
    va_end(args);
    return result;
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    int result = forward("open64", path, flags, args);
    va_end(args);
    return result;
}

}
