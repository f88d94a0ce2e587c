// Console, output and timing for the platforms that run on a Linux host.
//
// Exit statuses shared by every host program:
//   0 ended with Esc, 1 card not found (the exerciser's own),
//   2 bad setup (setting, rights, refused port), 3 output failed.
// A signal that ends the program ends it with the signal's own status,
// after the terminal is restored.
#ifndef VARNO8_HOST_HOST_H
#define VARNO8_HOST_HOST_H

namespace varno8::host {

const int EXIT_BAD_SETUP = 2;
const int EXIT_OUTPUT_FAILED = 3;

// The name messages on stderr start with.
void set_program_name(const char* name);
const char* program_name();

// Prints "name: message" on stderr, restores the console and exits.
[[noreturn]] void fail(int status, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Takes over the console: raw keys on a terminal (no echo, no line
// buffering, Ctrl-C still interrupts) and restoration on every way out.
void console_open();
// Puts the terminal back as it was; safe to call more than once.
void console_restore();

// Keys. On a terminal a key that sends an escape sequence (arrows,
// function keys) arrives as 0 then a code, so only a lone Esc is 27.
// From a pipe or file every byte is a key. At end of input no key is ever
// waiting, and console_getch answers Esc at once instead of waiting.
int console_kbhit();
int console_getch();

// Sleeps at least ms milliseconds on the monotonic clock.
void sleep_ms(unsigned ms);

}  // namespace varno8::host

#endif
