// varno8-diag: the line test of every channel of the card (the UART, the
// plug or cable and its handshake lines, the true bit rate), on the real
// card as varno8 reaches it, or with --sim on the simulated card that
// VARNO8_SIM sets up as for varno8-sim.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "wiring/plug_map.h"
#include "exerciser/exerciser.h"
#include "host/host.h"
#include "linetest/linetest.h"
#include "platform/linux/linux_platform.h"
#include "hw/sim/machine.h"
#include "hw/sim/settings.h"
#include "diag_platform.h"

#ifndef VARNO8_VERSION
#define VARNO8_VERSION ""
#endif

namespace {

const int EXIT_PASS = varno8::DIAG_EXIT_PASS;
const int EXIT_FAULT = varno8::DIAG_EXIT_FAULT;
const int EXIT_USAGE = varno8::DIAG_EXIT_USAGE;

const char USAGE[] =
    "usage: varno8-diag [--plug WIRING] [--json] [--sim]\n"
    "       varno8-diag --help | --version\n"
    "Tests each channel of the card: the UART (scratch, line status, FIFO, internal\n"
    "loopback data and modem lines), the plug or cable (data and handshake lines),\n"
    "and the true bit rate; then leaves the channels as varno8 programs them.\n"
    "  --plug WIRING  what joins the connectors: loopback (the default), pairs,\n"
    "                 open, or a map S:R,... of channels 1 to 8 such as 1:2,2:1\n"
    "  --json         the result as JSON\n"
    "  --sim          the simulated card, set up by VARNO8_SIM as for varno8-sim\n"
    "  --help         this text; --version: the version\n"
    "Exit status: 0 every check passed, 1 a fault found or the card not found,\n"
    "2 bad usage or no access to the card.\n";

const char OPTIONS[] = "the options are --plug, --json, --sim, --help and --version";

int usage_error(const std::string& message)
{
    fprintf(stderr, "varno8-diag: %s\n", message.c_str());
    return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv)
{
    varno8::host::set_program_name("varno8-diag");
    std::string plug = "loopback";
    bool json = false;
    bool simulated = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            fputs(USAGE, stdout);
            return fflush(stdout) == 0 ? EXIT_PASS : EXIT_USAGE;
        } else if (arg == "--version") {
            printf("varno8-diag %s\n", *VARNO8_VERSION ? VARNO8_VERSION : "(unversioned build)");
            return fflush(stdout) == 0 ? EXIT_PASS : EXIT_USAGE;
        } else if (arg == "--plug") {
            if (i + 1 >= argc)
                return usage_error(std::string("--plug needs a value: give ") + varno8::PLUG_FORMS);
            plug = argv[++i];
        } else if (arg.compare(0, 7, "--plug=") == 0) {
            plug = arg.substr(7);
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--sim") {
            simulated = true;
        } else {
            return usage_error("unknown argument '" + arg + "'; " + OPTIONS);
        }
    }
    varno8::Wiring wiring;
    std::string why;
    if (!varno8::parse_plug(plug, &wiring, &why))
        return usage_error("bad --plug '" + plug + "': " + why + "; give " + varno8::PLUG_FORMS);

    static varno8::sim::Machine machine;
    if (simulated) {
        varno8::sim::SimSettings settings;
        std::string error;
        if (!varno8::sim::parse_sim_settings(std::getenv("VARNO8_SIM"), &settings, &error))
            varno8::host::fail(varno8::host::EXIT_BAD_SETUP, "%s", error.c_str());
        varno8::sim::machine_init(&machine, settings);
        varno8::diag_platform_use_sim(&machine);
    } else {
        varno8::linux_platform_configure("/sys", "/dev/port", "/proc");
    }

    varno8::host::console_open(false);
    // Ctrl-C and the other ending signals wait for the end of the test (at
    // most a few seconds, every wait being bounded), so the channels are
    // never left in loopback or half programmed; then the program ends by
    // the signal as it would have.
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&ending, signal_number);
    sigprocmask(SIG_BLOCK, &ending, &before);
    static varno8::CardReport report;
    varno8::run_line_test(wiring, &report);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    int status;
    if (report.card_status != 0) {
        varno8::printf("%s\n", varno8::NO_CARD_TEXT);
        status = EXIT_FAULT;
    } else {
        char text[varno8::WIRING_TEXT_SIZE];
        varno8::wiring_text(wiring, text);
        if (json)
            varno8::print_line_test_json(report, text);
        else
            varno8::print_line_test(report, text);
        status = varno8::line_test_status(report);
    }
    varno8::host::console_restore();
    return status;
}
