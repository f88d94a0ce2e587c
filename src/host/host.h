// Console, output and timing for the platforms that run on a Linux host.
//
// Exit statuses shared by every host program:
//   0 ended with Esc, 1 card not found (the exerciser's own),
//   2 bad setup (setting, rights, refused port, the card in use or not
//   decoding its ports), 3 output failed.
// A signal that ends the program ends it with the signal's own status,
// after the terminal is restored. A closed output pipe (| head) ends it
// quietly with SIGPIPE's status; any other write error prints one line on
// stderr and gives status 3.
#ifndef VARNO8_HOST_HOST_H
#define VARNO8_HOST_HOST_H

#include <cstddef>

namespace varno8::host {

const int EXIT_BAD_SETUP = 2;
const int EXIT_OUTPUT_FAILED = 3;

// The name messages on stderr start with.
void set_program_name(const char* name);
const char* program_name();

// Prints "name: message" on stderr, restores the console and exits.
[[noreturn]] void fail(int status, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Prints "name: message" on stderr and goes on.
void note(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Takes over the console. Always: output errors come back from write, the
// fatal signals (INT, TERM, HUP, QUIT) let a line being written finish, and
// short sleeps get a fine timer. With take_keys and a terminal on standard
// input: raw keys (no echo, no line buffering, no flow control; Ctrl-C,
// Ctrl-\ and Ctrl-Z still act), and the terminal put back on every way out,
// given back while stopped and taken again on continue. A program whose
// keys come from elsewhere passes false and leaves the terminal alone.
// Signals the parent set to be ignored stay ignored.
void console_open(bool take_keys = true);
// Puts the terminal back as it was; safe to call more than once.
void console_restore();

// Keys. On a terminal a key that sends an escape sequence (arrows,
// function keys) arrives as 0 then a code, and so does Esc followed at once
// by another key (Alt); only a lone Esc is 27. From a pipe or file every
// byte is a key, Esc included. At end of input no key is ever waiting
// (console_kbhit is 0 for ever) and console_getch answers Esc at once
// instead of waiting, so neither a loop nor a pause can hang on it.
int console_kbhit();
int console_getch();

// Writes to standard output whole, by the rules above: a fatal signal
// waits for the write under way, a closed pipe ends by SIGPIPE, any other
// failure is status 3.
void write_output(const char* data, size_t size);

// write(2) to fd until all of data is written, EINTR retried and a
// descriptor left non-blocking waited for: false with errno on an error.
// For a program that words its own write errors.
bool write_all(int fd, const char* data, size_t size);

// The monotonic clock, in nanoseconds.
long long monotonic_ns();

// Sleeps at least ms milliseconds on the monotonic clock and ends within
// microseconds of it: it wakes a little early (learnt from how late the
// host wakes sleepers) and spins the rest.
void sleep_ms(unsigned ms);

}  // namespace varno8::host

#endif
