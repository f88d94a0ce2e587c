// varno8-dosrun: runs a DOS .COM on an emulated x86 inside the simulated
// PC that varno8-sim uses, chosen by the same VARNO8_SIM setting, so the
// real DOS build can be watched against the simulated card.
//
// Exit status: the program's own; 2 bad usage, setting or file; 3 output
// failed; 4 the program asked for an interrupt or DOS function that is not
// provided; 5 emulation fault.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "../host/host.h"
#include "../sim/machine.h"
#include "dos_emulator.h"

namespace {

using varno8::host::EXIT_BAD_SETUP;
using varno8::host::fail;

// Standard output follows the host's rules (whole writes, a closed pipe
// ends us as a pipe writer, other failures are the runner's). Standard
// error only carries the program's own messages; a lost one is not worth
// stopping for.
void write_out(int fd, const char* data, size_t size)
{
    if (fd == STDOUT_FILENO) {
        varno8::host::write_output(data, size);
        return;
    }
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return;
        data += written;
        size -= (size_t)written;
    }
}

std::vector<uint8_t> read_program(const char* path)
{
    int fd = ::open(path, O_RDONLY);
    if (fd < 0)
        fail(EXIT_BAD_SETUP, "cannot read %s: %s", path, std::strerror(errno));
    // Read one byte past the limit, to tell a full-size program from a larger one.
    std::vector<uint8_t> image(varno8::dosrun::COM_MAX_SIZE + 1);
    size_t size = 0;
    while (size < image.size()) {
        ssize_t got = ::read(fd, image.data() + size, image.size() - size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail(EXIT_BAD_SETUP, "cannot read %s: %s", path, std::strerror(errno));
        if (got == 0)
            break;
        size += (size_t)got;
    }
    struct stat info;
    off_t length = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : (off_t)size;
    ::close(fd);
    if (size > varno8::dosrun::COM_MAX_SIZE)
        fail(EXIT_BAD_SETUP, "%s is %lld bytes, more than the %zu a .COM can have", path, (long long)length,
             varno8::dosrun::COM_MAX_SIZE);
    image.resize(size);
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    varno8::host::set_program_name("varno8-dosrun");
    if (argc < 2)
        fail(EXIT_BAD_SETUP, "usage: varno8-dosrun PROGRAM.COM [ARGUMENTS...]");

    varno8::sim::SimSettings settings;
    std::string error;
    if (!varno8::sim::parse_sim_settings(std::getenv("VARNO8_SIM"), &settings, &error))
        fail(EXIT_BAD_SETUP, "%s", error.c_str());

    std::vector<uint8_t> image = read_program(argv[1]);
    std::string tail;
    if (!varno8::dosrun::build_command_tail(std::vector<std::string>(argv + 2, argv + argc), &tail))
        fail(EXIT_BAD_SETUP, "the command tail is longer than the %zu characters DOS allows",
             varno8::dosrun::COMMAND_TAIL_MAX);

    static varno8::sim::Machine machine;
    varno8::sim::machine_init(&machine, settings);

    varno8::dosrun::DosConsole console;
    console.write = [](int handle, const char* data, size_t size) {
        write_out(handle == 2 ? STDERR_FILENO : STDOUT_FILENO, data, size);
    };
    if (settings.keyboard_scripted()) {
        console.kbhit = [] { return varno8::sim::key_script_kbhit(&machine.keys); };
        console.getch = [] { return varno8::sim::key_script_getch(&machine.keys); };
    } else {
        console.kbhit = varno8::host::console_kbhit;
        console.getch = varno8::host::console_getch;
    }
    // The BIOS wait is microseconds; the host sleeps whole milliseconds, so
    // round up: a wait may be longer, never shorter.
    console.sleep_us = [](uint32_t us) { varno8::host::sleep_ms((unsigned)((us + 999ull) / 1000)); };

    varno8::host::console_open(!settings.keyboard_scripted());
    varno8::dosrun::Outcome outcome = varno8::dosrun::run_com(image, tail, &machine, console);
    if (outcome.ending != varno8::dosrun::Ending::exited)
        fail(outcome.status, "%s", outcome.message.c_str());
    varno8::host::console_restore();
    return outcome.status;
}
