// Signals for the host programs, two ways.
//
// Between the console and the output (handlers): a fatal signal that
// arrives while a line is being written waits until the line is out, so
// the output never ends in half a line.
//
// Read as input (EndingSignals, no handler at all): a program that must
// still write what it has when a signal ends it (varno8-check's verdict)
// blocks them and reads them from a signalfd in its input loop.
#ifndef VARNO8_HOST_SIGNALS_H
#define VARNO8_HOST_SIGNALS_H

#include <csignal>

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

// The signals that end a program early (SIGTERM, SIGHUP, SIGINT, SIGQUIT)
// and those it acts on itself (SIGTSTP, SIGWINCH), blocked and read from a
// signalfd (fd(), to poll with the input): the program ends itself by the
// signal once it has done what it must. A signal ignored when the program
// started stays ignored. Without a signalfd they act as they would have,
// unseen.
class EndingSignals {
public:
    // SIGINT ends the program, or (with_interrupt false: reading another
    // program's pipe, where Ctrl-C is meant for that program) is only
    // noted, and ignored once released.
    void open(bool with_interrupt);
    // The descriptor to poll, or -1.
    int fd() const { return fd_; }
    bool interrupt_ends() const { return interrupt_ends_; }
    // The next signal that came, or 0.
    int next();
    // From here on the signals act as they would have: output half
    // written to a reader that stopped reading can still be ended.
    void release();
    // Stops as SIGTSTP would have (not at all in an orphaned process
    // group, where the system discards it); SIGCONT goes on here.
    void stop_here();

private:
    int fd_ = -1;
    sigset_t mask_;
    bool interrupt_ends_ = true;
};

}  // namespace varno8::host

#endif
