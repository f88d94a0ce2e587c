// varno8-dosrun: runs a DOS .COM on an emulated x86 inside the simulated
// PC that varno8-sim uses, chosen by the same VARNO8_SIM setting, so the
// real DOS build can be watched against the simulated card. Options before
// the program set up the PC around it (for tests, mostly); what follows the
// program is its command tail.
//
// Exit status: the program's own; 2 bad usage, setting or file; 3 output
// failed; 4 the program asked for an interrupt or DOS function that is not
// provided; 5 emulation fault.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/host.h"
#include "hw/sim/machine.h"
#include "dos_emulator.h"

namespace {

using varno8::host::EXIT_BAD_SETUP;
using varno8::host::fail;

const char* const USAGE =
    "usage: varno8-dosrun [OPTION...] PROGRAM.COM [ARGUMENT...]\n"
    "Runs a DOS .COM program on an emulated PC with the simulated card of\n"
    "VARNO8_SIM; the arguments become its command tail.\n"
    "Options, before the program:\n"
    "  --pit=mode3|mode2|none|stuck\n"
    "                          PIT channel 0: counting in mode 3 (the default) or 2\n"
    "                          as a BIOS leaves it, none (delays take the BIOS wait,\n"
    "                          as exact as varno8-sim's), or never moving\n"
    "  --no-bios-wait          INT 15h AH=86h answers \"not supported\"\n"
    "  --memory=KIB            memory DOS gives the program: 4 to 128 in steps of 4\n"
    "                          (64)\n"
    "  --disk-full-after=BYTES standard output takes this many bytes, then writes\n"
    "                          come back short\n"
    "  --break-at=N            Ctrl-Break just before the program's Nth console\n"
    "                          status call\n"
    "  --clobber-registers     every interrupt answered comes back with other upper\n"
    "                          halves of the 32-bit registers and other FS, GS (a\n"
    "                          test of the program)\n"
    "  --drive=DIR             DIR is the program's drive C:, read-only: the files\n"
    "                          it opens and the programs it starts, never anything\n"
    "                          outside DIR\n"
    "  --stack-report          at the end, the lowest SP the program ran with (and\n"
    "                          its code with while a child of its ran), on standard\n"
    "                          error; slower, and a memory fault then names its very\n"
    "                          instruction\n"
    "  --screen                a text screen: handle 1 is the console, INT 10h gives\n"
    "                          the mode and the cursor, video memory at B800h (DOS's\n"
    "                          writes still go to output)\n"
    "  --screen-at-keys        --screen, and before each key read that waits, the\n"
    "                          screen's text on standard error (what the program\n"
    "                          shows while it waits)\n"
    "  --help, --version       this text, or the version, and exit\n";

const char* const SHORT_USAGE = "usage: varno8-dosrun [OPTION...] PROGRAM.COM [ARGUMENT...]";

// A decimal number from min to max, the whole text.
bool parse_number(const std::string& text, unsigned long long min, unsigned long long max, unsigned long long* value)
{
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::stoull(text);
    return *value >= min && *value <= max;
}

struct Options {
    varno8::dosrun::DosMachine pc;
    long long stdout_room = -1;  // -1: no limit
    int program_at = 0;          // argv index of the program
};

// The options before the program; usage errors end the run here.
Options parse_options(int argc, char** argv)
{
    Options options;
    // Every PC's timer counts: channel 0 as a BIOS leaves it.
    options.pc.pit = varno8::dosrun::PitKind::working;
    options.pc.pit_mode = 3;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i++) {
        std::string arg = argv[i];
        size_t equals = arg.find('=');
        std::string name = arg.substr(0, equals);
        std::string value = equals == std::string::npos ? "" : arg.substr(equals + 1);
        bool has_value = equals != std::string::npos;
        unsigned long long number = 0;
        if (arg == "--help") {
            std::fputs(USAGE, stdout);
            std::exit(std::fflush(stdout) == 0 ? 0 : varno8::host::EXIT_OUTPUT_FAILED);
        } else if (arg == "--version") {
            std::printf("varno8-dosrun %s\n", VARNO8_VERSION);
            std::exit(std::fflush(stdout) == 0 ? 0 : varno8::host::EXIT_OUTPUT_FAILED);
        } else if (name == "--pit" && has_value) {
            if (value == "mode3" || value == "mode2") {
                options.pc.pit = varno8::dosrun::PitKind::working;
                options.pc.pit_mode = value == "mode3" ? 3 : 2;
            } else if (value == "stuck") {
                options.pc.pit = varno8::dosrun::PitKind::stuck;
            } else if (value == "none") {
                options.pc.pit = varno8::dosrun::PitKind::absent;
            } else {
                fail(EXIT_BAD_SETUP, "bad --pit '%s': give none, mode3, mode2 or stuck", value.c_str());
            }
        } else if (arg == "--no-bios-wait") {
            options.pc.bios_wait = false;
        } else if (name == "--memory" && has_value) {
            if (!parse_number(value, 4, varno8::dosrun::PROGRAM_MEMORY_MAX / 1024, &number) || number % 4 != 0)
                fail(EXIT_BAD_SETUP, "bad --memory '%s': give 4 to 128 (KiB) in steps of 4", value.c_str());
            options.pc.memory_bytes = (uint32_t)number * 1024;
        } else if (name == "--disk-full-after" && has_value) {
            if (!parse_number(value, 0, 1ull << 62, &number))
                fail(EXIT_BAD_SETUP, "bad --disk-full-after '%s': give a number of bytes", value.c_str());
            options.stdout_room = (long long)number;
        } else if (name == "--break-at" && has_value) {
            if (!parse_number(value, 1, 1ull << 62, &number))
                fail(EXIT_BAD_SETUP, "bad --break-at '%s': give a call number from 1", value.c_str());
            options.pc.break_at_status_call = number;
        } else if (name == "--drive" && has_value) {
            struct stat info;
            if (value.empty() || ::stat(value.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                fail(EXIT_BAD_SETUP, "bad --drive '%s': give a folder", value.c_str());
            options.pc.drive_folder = value;
        } else if (arg == "--screen") {
            options.pc.screen = true;
        } else if (arg == "--screen-at-keys") {
            options.pc.screen = true;
            options.pc.screen_at_keys = true;
        } else if (arg == "--stack-report") {
            options.pc.track_stack = true;
        } else if (arg == "--clobber-registers") {
            options.pc.clobber_registers = true;
        } else {
            fail(EXIT_BAD_SETUP, "unknown option %s; %s", arg.c_str(), SHORT_USAGE);
        }
    }
    if (i >= argc)
        fail(EXIT_BAD_SETUP, "%s", SHORT_USAGE);
    options.program_at = i;
    return options;
}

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
    static Options options = parse_options(argc, argv);
    const char* program = argv[options.program_at];

    varno8::sim::SimSettings settings;
    std::string error;
    if (!varno8::sim::parse_sim_settings(std::getenv("VARNO8_SIM"), &settings, &error))
        fail(EXIT_BAD_SETUP, "%s", error.c_str());

    std::vector<uint8_t> image = read_program(program);
    // Its name on drive C:, for the end of its environment.
    std::string name = program;
    name = name.substr(name.find_last_of('/') + 1);
    for (char& c : name)
        c = (c >= 'a' && c <= 'z') ? (char)(c - 32) : c;
    options.pc.program_name = name;
    if (image.size() > options.pc.memory_bytes - varno8::dosrun::COM_ENTRY)
        fail(EXIT_BAD_SETUP, "%s does not fit in %u KiB of memory", program, options.pc.memory_bytes / 1024);
    std::string tail;
    if (!varno8::dosrun::build_command_tail(std::vector<std::string>(argv + options.program_at + 1, argv + argc),
                                            &tail))
        fail(EXIT_BAD_SETUP, "the command tail is longer than the %zu characters DOS allows",
             varno8::dosrun::COMMAND_TAIL_MAX);

    static varno8::sim::Machine machine;
    varno8::sim::machine_init(&machine, settings);

    varno8::dosrun::DosConsole console;
    // Standard output on a disk that fills up after stdout_room bytes.
    console.write = [](int handle, const char* data, size_t size) -> long {
        if (handle == 1 && options.stdout_room >= 0 && (long long)size > options.stdout_room)
            size = (size_t)options.stdout_room;
        if (handle == 1 && options.stdout_room >= 0)
            options.stdout_room -= (long long)size;
        if (size > 0)
            write_out(handle == 2 ? STDERR_FILENO : STDOUT_FILENO, data, size);
        return (long)size;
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
    varno8::dosrun::Outcome outcome = varno8::dosrun::run_com(image, tail, &machine, console, options.pc);
    if (options.pc.track_stack)
        std::fprintf(stderr, "varno8-dosrun: lowest SP %04Xh, while a child ran %04Xh\n", (unsigned)outcome.lowest_sp,
                     (unsigned)outcome.lowest_sp_in_child);
    if (outcome.ending != varno8::dosrun::Ending::exited)
        fail(outcome.status, "%s", outcome.message.c_str());
    varno8::host::console_restore();
    return outcome.status;
}
