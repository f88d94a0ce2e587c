// The exerciser's fixed pseudo-random rule, the same on every platform so
// that every run sends the same channels and letters.
#include "platform.h"
#include "rand.h"

namespace varno8 {

static uint32 rand_state = 1;

int rand()
{
    rand_state = rand_state * 22695477u + 1u;
    return (int)((rand_state >> 16) & 0x7FFF);
}

void rand_restart()
{
    rand_state = 1;
}
}  // namespace varno8
