// A broken invariant in a fuzz target stops the run as a crash would, so
// libFuzzer keeps the input that broke it.
#ifndef VARNO8_FUZZ_INVARIANT_H
#define VARNO8_FUZZ_INVARIANT_H

#define CHECK(condition)          \
    do {                          \
        if (!(condition))         \
            __builtin_trap();     \
    } while (0)

#endif
