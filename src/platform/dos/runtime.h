// What the DOS runtime shows of itself beyond the platform primitives, for
// the runtime's own check program.
#ifndef VARNO8_PLATFORM_DOS_RUNTIME_H
#define VARNO8_PLATFORM_DOS_RUNTIME_H

namespace varno8 {
namespace dos {

// How delay() waits: decided at its first call, from whether INT 15h
// AH=86h works.
enum WaitMethod { WAIT_UNDECIDED, WAIT_BIOS, WAIT_PIT };

WaitMethod delay_method();
void set_delay_method(WaitMethod method);

}  // namespace dos
}  // namespace varno8

#endif
