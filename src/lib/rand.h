// The rand state, for tests that run the exerciser more than once in a
// process. The program itself never reseeds.
#ifndef VARNO8_LIB_RAND_H
#define VARNO8_LIB_RAND_H

namespace varno8 {
void rand_restart();
}

#endif
