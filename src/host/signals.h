// Between the console and the output: a fatal signal that arrives while a
// line is being written waits until the line is out, so the output never
// ends in half a line.
#ifndef VARNO8_HOST_SIGNALS_H
#define VARNO8_HOST_SIGNALS_H

namespace varno8::host {

// Brackets one line's write. output_end returns the fatal signal that came
// in the meantime, or 0.
void output_begin();
int output_end();
// Is a fatal signal waiting for the current line?
int output_deferred_signal();

// Restores the terminal and ends the process by signal_number with its
// default action.
[[noreturn]] void die_of_signal(int signal_number);

}  // namespace varno8::host

#endif
