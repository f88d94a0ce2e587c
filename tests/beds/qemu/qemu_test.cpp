// VARNO8.IMG on a real PC BIOS: QEMU's PC with SeaBIOS, booted through
// scripts/qemu-boot.sh from copies of the built image that varno8-bootimg
// gives the test settings: QEMU's debug console gets a copy of the screen,
// its exit device the exit status. Programs: VARNO8.COM itself (with no
// card, and on the card front over two looped-back serial cards), the
// runtime's check program, and small hand-assembled ones for the loader's
// DOS calls.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

using testproc::read_file;
using testproc::Scratch;

const char QEMU[] = "/usr/bin/qemu-system-i386";
const int QEMU_TIMEOUT_SECONDS = 60;
// Lines before Esc in a card run with a cut line: the cut channel's last
// letters count as still on their way until enough more of its letters
// follow (up to twice the deepest the run shows, plus some), so its run is
// long enough for a deep one to leave most of them missing all the same.
const int CUT_RUN_LINES = 1000;


struct Boot {
    std::string program = "VARNO8.COM";
    std::string entry;  // not empty: the menu (menu, 1, 2 or 3) instead of the program alone
    std::vector<std::string> files;     // added to the image
    // The image holds only the loader and files, not VARNO8.IMG's programs.
    bool only_files = false;
    std::vector<std::string> settings;  // more varno8-bootimg options
    bool card = false;
    int cut_line = 0;  // with the card: this channel's line goes nowhere (qemu-boot.sh's --cut-line)
    std::string disk = "floppy";  // as qemu-boot.sh's --disk: floppy, ide or usb
    std::function<void(std::string* image)> patch;  // changes the image's bytes before the boot
    bool exit_device = true;  // the loader writes the exit status to QEMU's exit device
    std::vector<std::pair<int, std::string>> keys;  // after so many lines, this key
    // After so many lines and seconds ("1+3"), this key: for a program whose
    // lines do not reach the debug console (V8CHECK /RUN draws them itself).
    std::vector<std::pair<std::string, std::string>> timed_keys;
    // The PC's clocks counted in its instructions (qemu-boot.sh
    // --counted-time), so a busy host cannot stretch its time.
    bool counted_time = false;
};

struct BootRun {
    std::string screen;   // everything shown, as the debug console got it
    int status = -1;      // the exit status the loader reported
    int qemu_status = -1;
    std::string log;      // for failures
};

// The loader's own lines around a program's output.
std::string start_line(const std::string& program)
{
    return "Starting " + program + "\r\n";
}

std::string end_lines(const std::string& program, int status)
{
    return "\r\n" + program + " ended with exit status " + std::to_string(status) +
           ".\r\nPress any key to restart.\r\n";
}

// The exit status in the loader's closing line ("X ended with exit status
// N." or "X was stopped by Ctrl-C: exit status N."), or -1.
int shown_status(const std::string& screen)
{
    const std::string key = " exit status ";
    size_t at = screen.rfind(key);
    if (at == std::string::npos)
        return -1;
    bool ended = at >= 11 && screen.compare(at - 11, 11, " ended with") == 0;
    bool stopped = at >= 22 && screen.compare(at - 22, 22, " was stopped by Ctrl-C:") == 0;
    int status = -1, length = 0;
    if ((!ended && !stopped) || std::sscanf(screen.c_str() + at + key.size(), "%3d%n", &status, &length) != 1 ||
        screen.compare(at + key.size() + length, 3, ".\r\n") != 0)
        return -1;
    return status;
}

BootRun boot(const Boot& setup)
{
    BootRun run;
    if (access(QEMU, X_OK) != 0) {
        ADD_FAILURE() << QEMU << " is missing: the test command installs qemu-system-x86";
        return run;
    }
    Scratch scratch("varno8-qemu-test");
    std::string image = scratch.file("test.img");
    testproc::Options make;
    make.args = {setup.only_files ? "--loader" : "--from", setup.only_files ? VARNO8_BOOT_LOADER : VARNO8_IMG,
                 "--debug-port", "0xE9", "--exit-port", setup.exit_device ? "0xF4" : "0"};
    if (setup.entry.empty())
        make.args.insert(make.args.end(), {"--program", setup.program});
    else
        make.args.insert(make.args.end(), {"--entry", setup.entry});
    make.args.insert(make.args.end(), setup.settings.begin(), setup.settings.end());
    make.args.push_back(image);
    make.args.insert(make.args.end(), setup.files.begin(), setup.files.end());
    testproc::Result made = testproc::run(VARNO8_BOOTIMG_BINARY, make);
    if (made.status != 0) {
        ADD_FAILURE() << "varno8-bootimg: " << made.err;
        return run;
    }

    if (setup.patch) {
        std::string bytes = read_file(image);
        setup.patch(&bytes);
        std::ofstream(image, std::ios::binary | std::ios::trunc) << bytes;
    }

    std::string screen = scratch.file("screen.txt");
    testproc::Options options;
    options.args = {VARNO8_QEMU_BOOT, "--debugcon", screen, "--timeout", std::to_string(QEMU_TIMEOUT_SECONDS),
                    "--disk", setup.disk};
    if (setup.card)
        options.args.push_back("--card");
    if (setup.counted_time)
        options.args.push_back("--counted-time");
    if (setup.cut_line)
        options.args.insert(options.args.end(), {"--cut-line", std::to_string(setup.cut_line)});
    for (const auto& key : setup.keys) {
        options.args.insert(options.args.end(), {"--key-after", std::to_string(key.first), key.second});
    }
    for (const auto& key : setup.timed_keys)
        options.args.insert(options.args.end(), {"--key-after", key.first, key.second});
    options.args.push_back(image);
    options.timeout_ms = (QEMU_TIMEOUT_SECONDS + 15) * 1000;
    testproc::Result result = testproc::run("/bin/bash", options);
    run.screen = read_file(screen);
    run.qemu_status = result.status;
    run.log = result.out + result.err;
    EXPECT_FALSE(result.timed_out);
    EXPECT_NE(result.status, 124) << "QEMU timed out; the screen so far:\n" << run.screen;
    EXPECT_NE(result.status, 2) << "QEMU did not start: " << run.log;
    if (run.screen.empty())
        ADD_FAILURE() << "nothing came out of QEMU's debug console (did QEMU start?): " << run.log;

    // The status as the loader showed it, which the exit device must agree
    // with: QEMU exits with (value << 1 | 1) & 255.
    run.status = shown_status(run.screen);
    if (run.status >= 0 && setup.exit_device) {
        EXPECT_EQ(result.status, ((run.status << 1) | 1) & 0xFF) << run.log;
    }
    return run;
}

// What the program printed: the screen between the loader's start line and
// its closing lines; empty if they are not both there.
std::string program_output(const BootRun& run, const std::string& program)
{
    std::string start = start_line(program);
    size_t end = run.screen.rfind("\r\n" + program + " ended with exit status ");
    if (run.screen.compare(0, start.size(), start) != 0 || end == std::string::npos)
        return "";
    return run.screen.substr(start.size(), end - start.size());
}

// The bytes of a string literal, NULs included.
template <size_t N>
std::string bytes(const char (&literal)[N])
{
    return std::string(literal, N - 1);
}

std::string write_program(const Scratch& scratch, const std::string& name, const std::string& bytes)
{
    std::string path = scratch.file(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(QemuBoot, Varno8ComWithNoCardGivesTheFailureBytesAndStatusOne)
{
    BootRun run = boot({});
    EXPECT_EQ(run.screen, start_line("VARNO8.COM") + "can not find VARNO 8 port card.\r\n" + end_lines("VARNO8.COM", 1))
        << run.log;
    EXPECT_EQ(run.status, 1);
}

// The one image, seen by SeaBIOS as a floppy, as an IDE disk and as a USB
// stick (a hard disk with SeaBIOS's geometry, not the floppy's), read by
// sector number through the INT 13h extensions or, on the IDE disk with
// them left unused, by the geometry INT 13h AH=08h gives. (SeaBIOS's USB
// disk reports 16 heads and 26 sectors a track there, and its reads by
// head 1 do not return the sectors that geometry names: on it only the
// extensions, which it always has, read right.)
struct DiskCase {
    const char* name;
    std::string disk;
    std::vector<std::string> settings;
};

void PrintTo(const DiskCase& c, std::ostream* out)
{
    *out << c.name;
}

class QemuDisk : public testing::TestWithParam<DiskCase> {};

TEST_P(QemuDisk, Varno8ComWithNoCardGivesTheFailureBytesAndStatusOne)
{
    Boot setup;
    setup.disk = GetParam().disk;
    setup.settings = GetParam().settings;
    BootRun run = boot(setup);
    EXPECT_EQ(run.screen, start_line("VARNO8.COM") + "can not find VARNO 8 port card.\r\n" + end_lines("VARNO8.COM", 1))
        << run.log;
    EXPECT_EQ(run.status, 1);
}

// The directory entry of an 8.3 name (11 bytes, FAT style) in an image.
size_t directory_entry(const std::string& image, const std::string& name)
{
    auto get16 = [&](size_t at) { return (size_t)(uint8_t)image[at] | (size_t)(uint8_t)image[at + 1] << 8; };
    size_t root = (get16(14) + (size_t)(uint8_t)image[16] * get16(22)) * 512;
    for (size_t at = root; at < root + get16(17) * 32; at += 32) {
        if (image.compare(at, 11, name) == 0)
            return at;
    }
    ADD_FAILURE() << name << " is not in the image's root folder";
    return 0;
}

// A file whose clusters lie past the end of the disk: the BIOS refuses the
// read, and the loader says so with the BIOS's code instead of calling the
// file missing.
TEST_P(QemuDisk, AReadTheBiosRefusesIsShownWithItsErrorCode)
{
    Boot setup;
    setup.disk = GetParam().disk;
    setup.settings = GetParam().settings;
    setup.patch = [](std::string* image) {
        size_t entry = directory_entry(*image, "VARNO8  COM");
        (*image)[entry + 26] = 0x00;  // cluster F00h: sector 3877 of a 2880-sector disk
        (*image)[entry + 27] = 0x0F;
    };
    BootRun run = boot(setup);
    const std::string message = "VARNO8.COM can not be read from the boot disk: BIOS error ";
    std::string start = start_line("VARNO8.COM") + message;
    ASSERT_EQ(run.screen.substr(0, start.size()), start) << run.screen;
    std::string code = run.screen.substr(start.size(), 2);
    EXPECT_NE(code, "00");
    EXPECT_EQ(code.find_first_not_of("0123456789ABCDEF"), std::string::npos) << code;
    EXPECT_EQ(run.screen.substr(start.size() + 2), "h.\r\nPress any key to restart.\r\n");
    EXPECT_EQ(run.qemu_status, ((255 << 1) | 1) & 0xFF);
}

// A program far from the first track (past 64 KiB of other data: another
// head, on the floppy another cylinder), and the drive its environment
// names: A: from a floppy, C: from a hard disk.
TEST_P(QemuDisk, AProgramPastTheFirstTracksLoadsAndKnowsItsDrive)
{
    Scratch scratch("varno8-qemu-test");
    Boot setup;
    setup.disk = GetParam().disk;
    setup.settings = GetParam().settings;
    setup.program = "STANDIN.COM";
    setup.files = {write_program(scratch, "PADDING.DAT", std::string(64 * 1024, 'x')), VARNO8_STANDIN_COM};
    BootRun run = boot(setup);
    std::string drive = setup.disk == "floppy" ? "A" : "C";
    EXPECT_EQ(run.screen, start_line("STANDIN.COM") + drive + ":\\STANDIN.COM []\r\n" + end_lines("STANDIN.COM", 7))
        << run.log;
}

INSTANTIATE_TEST_SUITE_P(
    FloppyIdeAndUsb, QemuDisk,
    testing::Values(DiskCase{"Floppy", "floppy", {}}, DiskCase{"Ide", "ide", {}}, DiskCase{"Usb", "usb", {}},
                    DiskCase{"IdeByGeometry", "ide", {"--disk-reads", "geometry"}}),
    [](const testing::TestParamInfo<DiskCase>& info) { return std::string(info.param.name); });

// Read by geometry from an IDE disk, a program past the disk's first
// cylinder (more than 16 heads of 63 sectors of other data before it):
// there the count of heads AH=08h gives (its highest head, counted from 0)
// decides which sector is read.
TEST(QemuBoot, AProgramPastTheFirstIdeCylinderLoadsByGeometry)
{
    Scratch scratch("varno8-qemu-test");
    Boot setup;
    setup.disk = "ide";
    setup.only_files = true;
    setup.settings = {"--disk-reads", "geometry"};
    setup.program = "STANDIN.COM";
    setup.files = {write_program(scratch, "PADDING.DAT", std::string(600 * 1024, 'x')), VARNO8_STANDIN_COM};
    BootRun run = boot(setup);
    EXPECT_EQ(run.screen, start_line("STANDIN.COM") + "C:\\STANDIN.COM []\r\n" + end_lines("STANDIN.COM", 7))
        << run.log;
}

// A BIOS that says it has the INT 13h extensions but fails every read by
// sector number (the front FAIL42.BIN, loaded before the program, makes
// SeaBIOS so): the loader's first such read fails, and from then on it
// reads by geometry, the program 64 KiB into the disk included. On the IDE
// disk: SeaBIOS offers the extensions for no floppy, and its USB disk reads
// right only by them (above).
TEST(QemuBoot, ABiosWhoseExtendedReadFailsStillLoadsByGeometry)
{
    const std::string refused = "INT 13h AH=42h refused\r\n";
    {
        Scratch scratch("varno8-qemu-test");
        Boot setup;
        setup.disk = "ide";
        setup.only_files = true;
        setup.program = "STANDIN.COM";
        setup.files = {VARNO8_FAIL42_FRONT, write_program(scratch, "PADDING.DAT", std::string(64 * 1024, 'x')),
                       VARNO8_STANDIN_COM};
        setup.settings = {"--front", "FAIL42.BIN"};
        BootRun run = boot(setup);
        std::string screen = run.screen;
        int refusals = 0;
        for (size_t at; (at = screen.find(refused)) != std::string::npos; refusals++)
            screen.erase(at, refused.size());
        EXPECT_EQ(screen, start_line("STANDIN.COM") + "C:\\STANDIN.COM []\r\n" + end_lines("STANDIN.COM", 7))
            << run.screen;
        EXPECT_EQ(refusals, 1) << run.screen;
    }
}

// A program's last sector read whole or in part: a size of whole sectors
// (1,024 bytes) ends the read on its last sector, as one byte under or
// over does within one.
TEST(QemuBoot, AProgramOfWholeSectorsLoadsAsAnyOther)
{
    const std::string standin = read_file(VARNO8_STANDIN_COM);
    ASSERT_LT(standin.size(), 1023u);
    for (size_t size : {1023u, 1024u, 1025u, 512u}) {
        SCOPED_TRACE(size);
        Scratch scratch("varno8-qemu-test");
        std::string name = "P" + std::to_string(size) + ".COM";
        std::string program = standin + std::string(size - standin.size(), '\0');
        Boot setup;
        setup.only_files = true;
        setup.program = name;
        setup.files = {write_program(scratch, name, program)};
        BootRun run = boot(setup);
        EXPECT_EQ(run.screen, start_line(name) + "A:\\" + name + " []\r\n" + end_lines(name, 7)) << run.log;
    }
}

// The loader's DOS, on small programs (hand-assembled, 16-bit).
TEST(QemuBoot, LoaderGivesProgramsThePspAndTheDosCallsOfDos)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> settings;
        std::string output;
        int status;
        std::string front = "";  // a front of these bytes runs before the program
    };
    // mov ah,40h / mov bx,1 / xor cx,cx / mov cl,[80h] / inc cx /
    // mov dx,81h / int 21h / mov ax,4C07h / int 21h: the tail and its CR.
    const std::string tail_echo =
        bytes("\xB4\x40\xBB\x01\x00\x31\xC9\x8A\x0E\x80\x00\x41\xBA\x81\x00\xCD\x21\xB8\x07\x4C\xCD\x21");
    const Case cases[] = {
        {"command tail",
         tail_echo,
         {"--tail", " /x y"},
         " /x y\r",
         7},
        {"empty command tail",
         tail_echo,
         {},
         "\r",
         7},
        // Handle 2 writes '@' (the byte at 101h); handle 5 has carry set and
        // AX = 6; adc al,10h / mov ah,4Ch / int 21h ends with 6 + 1 + 10h.
        {"handles",
         bytes("\xB4\x40\xBB\x02\x00\xB9\x01\x00\xBA\x01\x01\xCD\x21"
                     "\xB4\x40\xBB\x05\x00\xB9\x01\x00\xBA\x01\x01\xCD\x21\x14\x10\xB4\x4C\xCD\x21"),
         {},
         "@",
         0x17},
        // mov al,[3] / mov ah,4Ch / int 21h: the high byte of the memory top
        // at PSP offset 2, SeaBIOS's 639 KiB being segment 9FC0h.
        {"memory top", bytes("\xA0\x03\x00\xB4\x4C\xCD\x21"), {}, "", 0x9F},
        // The same after a front that keeps 64 KiB at the top for itself (push
        // ds / xor ax,ax / mov ds,ax / sub word [413h],64 / pop ds / xor
        // ax,ax / retf): 575 KiB, segment 8FC0h.
        {"memory top after a front that lowers it",
         bytes("\xA0\x03\x00\xB4\x4C\xCD\x21"),
         {"--front", "LOWMEM.BIN"},
         "",
         0x8F,
         bytes("\x1E\x31\xC0\x8E\xD8\x83\x2E\x13\x04\x40\x1F\x31\xC0\xCB")},
        // Sets vector 60h to DS:1234h, reads it back: 0 when equal.
        {"vectors",
         bytes("\xB8\x60\x25\xBA\x34\x12\xCD\x21\xB8\x60\x35\xCD\x21\x81\xFB\x34\x12\x75\x0D"
                     "\x8C\xC0\x8C\xD9\x39\xC8\x75\x05\xB8\x00\x4C\xCD\x21\xB8\x01\x4C\xCD\x21"),
         {},
         "",
         0},
        // ret: to the INT 20h at PSP:0 through the zero word on the stack.
        {"return", bytes("\xC3"), {}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch("varno8-qemu-test");
        Boot setup;
        setup.program = "TINY.COM";
        setup.files = {write_program(scratch, "TINY.COM", c.bytes)};
        if (!c.front.empty())
            setup.files.push_back(write_program(scratch, "LOWMEM.BIN", c.front));
        setup.settings = c.settings;
        BootRun run = boot(setup);
        EXPECT_EQ(run.screen, start_line("TINY.COM") + c.output + end_lines("TINY.COM", c.status)) << run.log;
    }
}

// A parent as V8CHECK.COM /RUN is one: it resizes its memory, hooks INT
// 21h, starts a child from the boot disk with a command tail, sees every
// byte the child writes through its hook, and gets the child's status.
TEST(QemuBoot, LoaderRunsAChildForAParentThatWatchesItsOutput)
{
    Boot setup;
    setup.program = "EXECPAR.COM";
    setup.files = {VARNO8_EXEC_PARENT_COM, VARNO8_STANDIN_COM};
    BootRun run = boot(setup);
    // The child's environment names it; its 25 bytes went through the hook.
    EXPECT_EQ(run.screen, start_line("EXECPAR.COM") + "A:\\STANDIN.COM [ hello]\r\nchild 07\r\n" +
                              end_lines("EXECPAR.COM", 25))
        << run.log;
}

// What a parent is told: the DOS error of an EXEC that could not start,
// and a child ended by Ctrl-C (the loader's INT 23h ends the child only).
TEST(QemuBoot, LoaderTellsTheParentWhyAndHowItsChildEnded)
{
    Scratch scratch("varno8-qemu-test");
    // The child as STANDIN.COM: mov ah,0Bh / int 21h / jmp back, for ever.
    std::string polling = write_program(scratch, "STANDIN.COM", bytes("\xB4\x0B\xCD\x21\xEB\xFA"));
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::string tail;
        std::vector<std::pair<int, std::string>> keys;
        std::string output;
        int status;
    };
    const Case cases[] = {
        {"no such child: error 2", {VARNO8_EXEC_PARENT_COM}, "", {}, "", 92},
        {"the parent keeps all memory: error 8", {VARNO8_EXEC_PARENT_COM, VARNO8_STANDIN_COM}, " KEEP", {}, "", 98},
        {"Ctrl-C in the child", {VARNO8_EXEC_PARENT_COM, polling}, "", {{1, "ctrl-c"}}, "^C\r\nchild 10\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Boot setup;
        setup.program = "EXECPAR.COM";
        setup.files = c.files;
        if (!c.tail.empty())
            setup.settings = {"--tail", c.tail};
        setup.keys = c.keys;
        BootRun run = boot(setup);
        EXPECT_EQ(run.screen, start_line("EXECPAR.COM") + c.output + end_lines("EXECPAR.COM", c.status)) << run.log;
    }
}

// The boot menu, with STANDIN.COM as each of its programs: what runs, in
// which order, with which tail.
std::vector<std::string> menu_programs(const Scratch& scratch, const std::vector<std::string>& names)
{
    std::string standin = read_file(VARNO8_STANDIN_COM);
    std::vector<std::string> paths;
    for (const std::string& name : names)
        paths.push_back(write_program(scratch, name, standin));
    return paths;
}

std::string standin_run(const std::string& name, const std::string& tail)
{
    return start_line(name) + "A:\\" + name + " [" + tail + "]\r\n\r\n" + name + " ended with exit status 7.\r\n";
}

// V8DIAG's prompt between two pages of its table on a screen.
const char V8DIAG_PAGE_PROMPT[] = "-- more: a key goes on (or it goes on in 30 s) --";

const char MENU_TEXT[] =
    "VARNO8 boot disk\r\n"
    "  1  the line test, then the exerciser\r\n"
    "  2  the line test only\r\n"
    "  3  the exerciser only\r\n"
    "Press 1, 2 or 3 (without a key, 1 starts in 5 seconds): ";

// After a line test that failed (the stand-in's 7), entry 1 waits for a
// key before the exerciser; at the end each result again, and the status.
const char FAULTS_WAIT[] =
    "The line test found faults. Press a key to start the exerciser\r\n"
    "(it starts by itself in 60 seconds).\r\n";

std::string both_results(const std::string& line_test, const std::string& exerciser, int status)
{
    return "\r\nline test: " + line_test + "\r\nexerciser: " + exerciser + "\r\nThe run ended with exit status " +
           std::to_string(status) + ".\r\n";
}

TEST(QemuMenu, EachEntryRunsItsProgramsAndMissingOnesAreLeftOut)
{
    const std::string diag = standin_run("V8DIAG.COM", "");
    const std::string check = standin_run("V8CHECK.COM", " /RUN");
    const std::string varno8 = standin_run("VARNO8.COM", "");
    const std::string restart = "Press any key to restart.\r\n";
    const std::string ends = both_results("exit status 7", "exit status 7", 7);
    struct Case {
        const char* what;
        std::vector<std::string> programs;
        std::string entry;
        std::vector<std::pair<int, std::string>> keys;
        std::string screen;
    };
    const std::vector<std::string> all = {"VARNO8.COM", "V8CHECK.COM", "V8DIAG.COM"};
    // A key once the prompt after the line test's faults is on the screen:
    // its second line is the 6th, or the 11th after the menu's five.
    const Case cases[] = {
        {"entry 1", all, "1", {{6, "spc"}}, diag + FAULTS_WAIT + check + ends + restart},
        {"entry 2", all, "2", {}, diag + restart},
        {"entry 3", all, "3", {}, check + restart},
        {"entry 1 without V8CHECK.COM", {"VARNO8.COM", "V8DIAG.COM"}, "1", {{6, "ret"}},
         diag + FAULTS_WAIT + varno8 + ends + restart},
        {"no line test: no menu", {"VARNO8.COM", "V8CHECK.COM"}, "menu", {}, check + restart},
        {"only VARNO8.COM", {"VARNO8.COM"}, "menu", {}, varno8 + restart},
        {"the key 2", all, "menu", {{4, "2"}}, MENU_TEXT + std::string("2\r\n") + diag + restart},
        {"no key: the default", all, "menu", {{11, "x"}},
         MENU_TEXT + std::string("1\r\n") + diag + FAULTS_WAIT + check + ends + restart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch("varno8-qemu-test");
        Boot setup;
        setup.entry = c.entry;
        setup.only_files = true;  // the programs of the case and no others
        setup.files = menu_programs(scratch, c.programs);
        setup.keys = c.keys;
        BootRun run = boot(setup);
        EXPECT_EQ(run.screen, c.screen) << run.log;
        EXPECT_EQ(run.qemu_status, ((7 << 1) | 1) & 0xFF);
    }
}

// Keys that are no entry of the menu, 0 and 4 (either side of 1 to 3), and
// a letter, are passed over: the next key that is one chooses.
TEST(QemuMenu, AKeyThatIsNoEntryIsIgnored)
{
    const std::string diag = standin_run("V8DIAG.COM", "");
    const std::string check = standin_run("V8CHECK.COM", " /RUN");
    for (const char* key : {"0", "4", "a"}) {
        SCOPED_TRACE(key);
        Scratch scratch("varno8-qemu-test");
        Boot setup;
        setup.entry = "menu";
        setup.only_files = true;
        setup.files = menu_programs(scratch, {"VARNO8.COM", "V8CHECK.COM", "V8DIAG.COM"});
        setup.keys = {{4, key}, {4, "3"}};
        BootRun run = boot(setup);
        EXPECT_EQ(run.screen, MENU_TEXT + std::string("3\r\n") + check + "Press any key to restart.\r\n") << run.log;
    }
}

#ifdef VARNO8_V8CHECK_COM
// The real V8CHECK.COM as the menu's exerciser: it starts VARNO8.COM from
// the boot disk through the loader's DOS, watches it find no card, and
// ends with the failing verdict's status.
TEST(QemuMenu, TheExerciserRunsUnderV8checkAndItsVerdictIsTheStatus)
{
    Boot setup;
    setup.entry = "3";
    setup.files = {VARNO8_V8CHECK_COM};
    BootRun run = boot(setup);
    EXPECT_EQ(run.screen.rfind(start_line("V8CHECK.COM"), 0), 0u) << run.screen;
    EXPECT_NE(run.screen.find("verdict: FAIL"), std::string::npos) << run.screen;
    EXPECT_EQ(run.status, 1) << run.screen;
    EXPECT_NE(run.screen.find(end_lines("V8CHECK.COM", 1)), std::string::npos) << run.screen;
}
#endif

TEST(QemuBoot, LoaderStopsOnADosCallItDoesNotProvide)
{
    Scratch scratch("varno8-qemu-test");
    Boot setup;
    setup.program = "TINY.COM";
    setup.files = {write_program(scratch, "TINY.COM", bytes("\xB4\x30\xCD\x21"))};  // get the DOS version
    BootRun run = boot(setup);
    EXPECT_EQ(run.screen, start_line("TINY.COM") +
                              "\r\nTINY.COM asked for DOS function 30h, which this boot disk does not provide.\r\n"
                              "Press any key to restart.\r\n");
    EXPECT_EQ(run.qemu_status, ((255 << 1) | 1) & 0xFF);
}

// Without the exit device the loader waits at its prompt, and a key
// restarts the PC (which ends QEMU, started with -no-reboot, with 0).
TEST(QemuBoot, AKeyAtThePromptRestartsThePc)
{
    Scratch scratch("varno8-qemu-test");
    Boot setup;
    setup.program = "TINY.COM";
    setup.files = {write_program(scratch, "TINY.COM", bytes("\xC3"))};
    setup.exit_device = false;
    setup.keys = {{4, "spc"}};
    BootRun run = boot(setup);
    EXPECT_EQ(run.screen, start_line("TINY.COM") + end_lines("TINY.COM", 0));
    EXPECT_EQ(run.qemu_status, 0) << run.log;
}

// Ctrl-C and Ctrl-Break, seen by the DOS calls that check for a break
// (here 0Bh, polled for ever), as DOS sees them: ^C shown, then INT 23h.
TEST(QemuBoot, CtrlCAndCtrlBreakRaiseInt23hAsInDos)
{
    // mov ah,0Bh / int 21h / jmp back
    const std::string poll = bytes("\xB4\x0B\xCD\x21\xEB\xFA");
    // mov ax,2523h / mov dx,10Eh / int 21h, then the poll; at 10Eh the
    // handler: mov ax,4C82h / int 21h (exit status 130 from inside INT 23h).
    const std::string own_handler = bytes("\xB8\x23\x25\xBA\x0E\x01\xCD\x21\xB4\x0B\xCD\x21\xEB\xFA\xB8\x82\x4C\xCD\x21");
    struct Case {
        const char* what;
        std::string bytes;
        std::string key;
        std::string closing;
    };
    const Case cases[] = {
        {"Ctrl-C, DOS's default handler", poll, "ctrl-c",
         "\r\nTINY.COM was stopped by Ctrl-C: exit status 0.\r\nPress any key to restart.\r\n"},
        {"Ctrl-Break, DOS's default handler", poll, "ctrl-pause",
         "\r\nTINY.COM was stopped by Ctrl-C: exit status 0.\r\nPress any key to restart.\r\n"},
        {"Ctrl-C, the program's handler", own_handler, "ctrl-c", end_lines("TINY.COM", 130)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch("varno8-qemu-test");
        Boot setup;
        setup.program = "TINY.COM";
        setup.files = {write_program(scratch, "TINY.COM", c.bytes)};
        setup.keys = {{1, c.key}};
        BootRun run = boot(setup);
        EXPECT_EQ(run.screen, start_line("TINY.COM") + "^C\r\n" + c.closing) << run.log;
    }
}

// VARNO8.COM on two of QEMU's four-port serial cards shown as the card by
// the front, every channel looped back (but for a cut line), ended by a key
// after so many lines.
BootRun card_run(const std::string& key, int cut_line = 0, int lines = 400)
{
    Boot setup;
    setup.card = true;
    setup.cut_line = cut_line;
    setup.files = {VARNO8_CARD_FRONT};
    setup.settings = {"--front", "CARDFRNT.BIN"};
    setup.keys = {{lines, key}};
    return boot(setup);
}

// The exerciser's lines of a card run, LF-ended, without the loader's
// `^C` line.
std::string card_lines(const BootRun& run)
{
    std::string output;
    for (char c : program_output(run, "VARNO8.COM")) {
        if (c != '\r')
            output += c;
    }
    if (output.size() >= 3 && output.compare(output.size() - 3, 3, "^C\n") == 0)
        output.resize(output.size() - 3);
    return output;
}

// varno8-check on the lines, with this plug.
testproc::Result check_lines(const std::string& lines, const std::string& plug)
{
    Scratch scratch("varno8-qemu-test");
    std::string log = scratch.file("run.log");
    std::ofstream(log, std::ios::binary) << lines;
    testproc::Options check;
    check.args = {"--plug", plug, log};
    return testproc::run(VARNO8_CHECK_BINARY, check);
}

// Checks the lines with varno8-check: true when they pass with this plug.
bool lines_pass(const std::string& lines, const std::string& plug, std::string* verdict)
{
    testproc::Result result = check_lines(lines, plug);
    *verdict = result.out + result.err;
    EXPECT_TRUE(result.status == 0 || result.status == 1) << *verdict;
    return result.status == 0 && result.out.find("verdict: PASS") != std::string::npos;
}

// A row of a checker's channel table, as varno8-check and V8CHECK.COM
// print it: the same ten numbers in the same order.
struct ChannelRow {
    unsigned channel, to, from, sent, received, matched, missing, timeouts, unexpected, in_flight;
};

// The rows of the last channel table in a report (CR LF or LF lines).
std::vector<ChannelRow> channel_rows(const std::string& report)
{
    std::vector<ChannelRow> rows;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        ChannelRow r;
        int length = 0;
        if (std::sscanf(line.c_str(), " %u %u %u %u %u %u %u %u %u %u %n", &r.channel, &r.to, &r.from, &r.sent,
                        &r.received, &r.matched, &r.missing, &r.timeouts, &r.unexpected, &r.in_flight,
                        &length) == 10 &&
            line.find_first_not_of(" \r", length) == std::string::npos) {
            if (r.channel == 1)
                rows.clear();
            rows.push_back(r);
        }
    }
    return rows;
}

// One channel's line going nowhere, the others looped back: that channel
// sent letters and none came back, and nothing else is wrong anywhere.
void expect_only_the_cut_channel_fails(const std::vector<ChannelRow>& rows, unsigned cut)
{
    ASSERT_EQ(rows.size(), 8u);
    for (unsigned c = 1; c <= 8; c++) {
        SCOPED_TRACE("channel " + std::to_string(c));
        const ChannelRow& r = rows[c - 1];
        EXPECT_EQ(r.channel, c);
        EXPECT_EQ(r.to, c);
        EXPECT_EQ(r.from, c);
        EXPECT_EQ(r.unexpected, 0u);
        if (c == cut) {
            EXPECT_EQ(r.received, 0u);
            EXPECT_EQ(r.matched, 0u);
            EXPECT_GT(r.missing, 0u);
            EXPECT_EQ(r.missing + r.in_flight, r.sent);
        } else {
            EXPECT_EQ(r.missing, 0u);
            EXPECT_EQ(r.timeouts, 0u);
            EXPECT_EQ(r.matched + r.in_flight, r.sent);
            EXPECT_GE(r.matched, 8u) << "too few letters back to call the channel clean";
        }
    }
}

// The lines of a report from the one starting with `from` up to the one
// starting with `to` (or the end), both left out, without their CRs.
std::vector<std::string> report_lines(const std::string& report, const std::string& from, const std::string& to)
{
    std::vector<std::string> lines;
    std::istringstream in(report);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!inside) {
            inside = line.compare(0, from.size(), from) == 0;
            continue;
        }
        if (!to.empty() && line.compare(0, to.size(), to) == 0)
            break;
        lines.push_back(line);
    }
    return lines;
}

// A report's first verdict line, without its CR.
std::string verdict_line(const std::string& report)
{
    size_t at = report.find("verdict: ");
    if (at == std::string::npos)
        return "(no verdict line)";
    return report.substr(at, report.find_first_of("\r\n", at) - at);
}

// Ended by Esc, its lines must pass the checker. QEMU's UARTs send at once,
// so the verdict counts, not the timing of the lines.
TEST(QemuCard, Varno8ComOnTheCardFrontPassesTheLoopbackCheck)
{
    BootRun run = card_run("esc");
    EXPECT_EQ(run.status, 0) << run.screen;
    std::string output = card_lines(run);

    // The report line, read and written again: the same text if its form
    // is right.
    unsigned address = 0, vector = 0;
    int irq = -1;
    ASSERT_EQ(std::sscanf(output.c_str(), "I/O address: %4X   IRQ: %d   Vector: %4X\n", &address, &irq, &vector), 3)
        << output.substr(0, 200);
    char report[64];
    std::snprintf(report, sizeof report, "I/O address: %04X   IRQ: %d   Vector: %04X\n", address, irq, vector);
    EXPECT_EQ(output.substr(0, output.find('\n') + 1), report);
    EXPECT_NE(address, 0u);
    EXPECT_EQ(vector, address + 0x40);
    size_t received = 0;
    for (size_t at = output.find("\nRx channel "); at != std::string::npos; at = output.find("\nRx channel ", at + 1))
        ++received;
    EXPECT_GE(received, 150u) << "too few characters came back to say anything";

    std::string verdict;
    EXPECT_TRUE(lines_pass(output, "loopback", &verdict)) << verdict;
    // The same lines are no run of a card with pairs plugged in.
    EXPECT_FALSE(lines_pass(output, "pairs", &verdict)) << verdict;
}

// The same run with channel 6's line going nowhere (on the second of QEMU's
// cards): the checker fails that channel, for letters that never came
// back, and no other.
TEST(QemuCard, Varno8ComWithOneLineCutFailsTheLoopbackCheckForThatChannelOnly)
{
    const unsigned cut = 6;
    BootRun run = card_run("esc", cut, CUT_RUN_LINES);
    EXPECT_EQ(run.status, 0) << run.screen;
    testproc::Result check = check_lines(card_lines(run), "loopback");
    EXPECT_EQ(check.status, 1) << check.out << check.err;
    expect_only_the_cut_channel_fails(channel_rows(check.out), cut);

    // The verdict and its one fault line (a longer one goes on indented).
    std::vector<std::string> faults;
    std::cout << "[ verdict  ] " << verdict_line(check.out) << "\n";
    for (const std::string& line : report_lines(check.out, "verdict: FAIL", "notes:")) {
        std::cout << "[ verdict  ] " << line << "\n";
        if (line.compare(0, 4, "    ") == 0 && !faults.empty())
            faults.back() += line.substr(3);
        else
            faults.push_back(line);
    }
    ASSERT_EQ(faults.size(), 1u) << check.out;
    const std::string channel = "channel " + std::to_string(cut);
    EXPECT_EQ(faults[0].compare(0, channel.size() + 4, "  " + channel + ": "), 0) << faults[0];
    EXPECT_NE(faults[0].find(" characters sent but never arrived at " + channel + " ("), std::string::npos)
        << faults[0];
}

// Ctrl-C: the loader raises INT 23h at the next status call, and the
// runtime's handler ends the run with 130; no line before it is lost.
TEST(QemuCard, CtrlCEndsVarno8ComWithStatus130)
{
    BootRun run = card_run("ctrl-c");
    EXPECT_EQ(run.status, 130) << run.screen;
    EXPECT_NE(run.screen.find("^C\r\n" + end_lines("VARNO8.COM", 130)), std::string::npos) << run.screen;
    std::string verdict;
    EXPECT_TRUE(lines_pass(card_lines(run), "loopback", &verdict)) << verdict;
}

// V8DIAG.COM on a card front, its lines without CR.
std::vector<std::string> diag_lines(const std::string& front, BootRun* run)
{
    Boot setup;
    setup.program = "V8DIAG.COM";
    setup.card = true;
    setup.files = {front, VARNO8_DIAG_COM};
    setup.settings = {"--front", front.substr(front.rfind('/') + 1)};
    // On the screen the table comes 19 lines a page: a key after each.
    setup.keys = {{21, "spc"}, {41, "spc"}};
    *run = boot(setup);
    std::vector<std::string> lines;
    std::vector<size_t> prompts;
    std::istringstream in(program_output(*run, "V8DIAG.COM"));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == V8DIAG_PAGE_PROMPT)
            prompts.push_back(lines.size());
        else
            lines.push_back(line);
    }
    EXPECT_EQ(prompts, (std::vector<size_t>{19, 38})) << run->screen;
    return lines;
}

// V8DIAG.COM on the same card front. QEMU's 16550s are real enough for
// the UART checks: scratch, FIFO and internal loopback (data and the
// modem lines, which QEMU maps as a 16550 does) all pass, and so does the
// interrupt: each channel's through SeaBIOS's PICs on the line it reports.
// Behind each UART is a host pipe, not a line: the bytes come back, but
// there are no handshake lines (QEMU shows CTS, DSR and DCD on whatever the
// outputs do) and no line time (a burst leaves at once). So the external
// line checks and the rate fail, and say why.
TEST(QemuCard, V8DiagOnTheCardFrontPassesTheUartAndSaysWhatQemuCannotShow)
{
    BootRun run;
    std::vector<std::string> lines = diag_lines(VARNO8_CARD_FRONT, &run);
    EXPECT_EQ(run.status, 1) << run.screen;
    ASSERT_EQ(lines.size(), 3u + 8 + 1 + 8 * 4 + 1) << run.screen;
    EXPECT_EQ(lines[0].compare(0, 29, "Line test of the card at I/O "), 0) << lines[0];
    for (int c = 1; c <= 8; c++) {
        std::istringstream row(lines[2 + c]);
        std::vector<std::string> words;
        for (std::string word; row >> word;)
            words.push_back(word);
        std::vector<std::string> wanted = {std::to_string(c), "pass", "16", "pass", "pass", std::to_string(c),
                                           "pass", "FAIL", "no", "time"};
        EXPECT_EQ(words, wanted) << lines[2 + c];
        std::string channel = "channel " + std::to_string(c);
        EXPECT_EQ(lines[8 + 4 * c], channel + ", plug: CTS on with RTS off (DB9 8, DB25 5)");
        EXPECT_EQ(lines[9 + 4 * c], channel + ", plug: DSR on with DTR off (DB9 6, DB25 6)");
        EXPECT_EQ(lines[10 + 4 * c], channel + ", plug: DCD on with DTR off (DB9 1, DB25 8)");
        EXPECT_EQ(lines[11 + 4 * c], channel + ", UART: sends with no line time (an emulated UART): no rate");
    }
    EXPECT_TRUE(std::regex_match(lines[11], std::regex("interrupt \\(the PICs\\): IRQ 1[01] from 8 of 8 channels; "
                                                       "[0-9A-F]{4} read 0x[0-9A-F]{2}, ch 1 pending")))
        << lines[11];
    EXPECT_EQ(lines.back().compare(0, 17, "FAIL: 32 faults ("), 0) << lines.back();
}

// The card's interrupt broken on QEMU: the Interrupt Disable bit set (QEMU
// then holds INTA# back), or the front reporting the line next to the
// cards'. Each gives its one fault line after the UARTs' and the plugs'.
TEST(QemuCard, V8DiagNamesTheCardsInterruptFaults)
{
    struct Case {
        const char* front;
        std::string summary;  // regular expressions
        std::string fault;
    };
    const Case cases[] = {
        {VARNO8_CARD_FRONT_DISABLED, "interrupt \\(the PICs\\): not raised, the card's Interrupt Disable bit is set",
         "the card's Interrupt Disable bit is set \\(PCI command bit 10\\): clear it"},
        {VARNO8_CARD_FRONT_OTHER_LINE, "interrupt \\(the PICs\\): IRQ (10|11) from 0 of 8 channels; .*",
         "the card interrupts on IRQ (10, the BIOS reports 11|11, the BIOS reports 10): a BIOS or routing fault"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.front);
        BootRun run;
        std::vector<std::string> lines = diag_lines(c.front, &run);
        EXPECT_EQ(run.status, 1) << run.screen;
        ASSERT_EQ(lines.size(), 3u + 8 + 1 + 8 * 4 + 1 + 1) << run.screen;
        EXPECT_TRUE(std::regex_match(lines[11], std::regex(c.summary))) << lines[11];
        EXPECT_TRUE(std::regex_match(lines[lines.size() - 2], std::regex(c.fault))) << lines[lines.size() - 2];
        EXPECT_EQ(lines.back().compare(0, 17, "FAIL: 33 faults ("), 0) << lines.back();
    }
}

#ifdef VARNO8_V8CHECK_COM
// The boot floppy's default, entry 1, on the card front: the line test
// fails (QEMU shows no handshake lines), waits for a key with its faults on
// the screen, then V8CHECK /RUN passes; after Esc the end screen holds
// both results, the line test's first, and the status is the worse.
TEST(QemuCard, EntryOneShowsTheLineTestsResultAndTheExercisersAndEndsWithTheWorse)
{
    Boot setup;
    setup.entry = "1";
    setup.card = true;
    setup.files = {VARNO8_CARD_FRONT, VARNO8_DIAG_COM, VARNO8_V8CHECK_COM};
    setup.settings = {"--front", "CARDFRNT.BIN"};
    // The line test's 45 lines in pages of 19, after the loader's start
    // line; its end lines and the prompt after faults; then V8CHECK's start
    // line, and Esc a few seconds on.
    setup.keys = {{21, "spc"}, {41, "spc"}, {52, "spc"}};
    setup.timed_keys = {{"53+3", "esc"}};
    BootRun run = boot(setup);
    EXPECT_EQ(run.status, 1) << run.screen;
    const std::string waited = "\r\nV8DIAG.COM ended with exit status 1.\r\n"
                               "The line test found faults. Press a key to start the exerciser\r\n"
                               "(it starts by itself in 60 seconds).\r\nStarting V8CHECK.COM\r\n";
    EXPECT_NE(run.screen.find(waited), std::string::npos) << run.screen;
    EXPECT_TRUE(std::regex_search(run.screen, std::regex("\r\nverdict: PASS\r\n\r\nV8CHECK.COM ended with exit "
                                                         "status 0\\.\r\n\r\nline test: FAIL: 32 faults \\(\\d+\\.\\d\\d s\\)\r\n"
                                                         "exerciser: verdict: PASS\r\nThe run ended with exit status "
                                                         "1\\.\r\nPress any key to restart\\.\r\n$")))
        << run.screen;
}
#endif

// V8CHECK /RUN on the loader's DOS and the card front: it starts
// VARNO8.COM, draws its lines itself (so they do not reach the debug
// console), and after Esc its verdict stays on the screen: every channel's
// letters back, PASS, status 0. Ctrl-C ends both with 130.
BootRun v8check_card_run(const std::string& key, int cut_line = 0, const std::string& after = "1+2")
{
    Boot setup;
    setup.card = true;
    setup.cut_line = cut_line;
    setup.program = "V8CHECK.COM";
    setup.files = {VARNO8_CARD_FRONT};
    setup.settings = {"--front", "CARDFRNT.BIN", "--tail", " /RUN"};
    setup.timed_keys = {{after, key}};
    return boot(setup);
}

TEST(QemuCard, V8checkRunOnTheCardFrontShowsAPassVerdictAfterEsc)
{
    BootRun run = v8check_card_run("esc");
    EXPECT_EQ(run.status, 0) << run.screen;
    std::string shown = run.screen;
    EXPECT_NE(shown.find("Starting V8CHECK.COM\r\nplug: loopback, at most 384 characters in flight per channel\r\n"
                         "card: I/O address "),
              std::string::npos)
        << shown;
    // The verdict, its lines and notes under it, then the loader's end.
    const size_t verdict = shown.find("\r\nverdict: PASS\r\n");
    ASSERT_NE(verdict, std::string::npos) << shown;
    EXPECT_NE(shown.find(end_lines("V8CHECK.COM", 0), verdict), std::string::npos) << shown;
    // Each channel's row: letters sent, and as many back or still on their way.
    std::vector<ChannelRow> rows = channel_rows(shown);
    for (const ChannelRow& r : rows) {
        EXPECT_EQ(r.to, r.channel);
        EXPECT_GE(r.sent, 50u) << "channel " << r.channel;
        EXPECT_EQ(r.matched + r.in_flight, r.sent) << "channel " << r.channel;
        EXPECT_EQ(r.missing + r.unexpected, 0u) << "channel " << r.channel;
    }
    EXPECT_EQ(rows.size(), 8u) << shown;
}

// The same with channel 6's line going nowhere: V8CHECK's verdict fails
// that channel alone, and its errorlevel is 1.
TEST(QemuCard, V8checkRunWithOneLineCutShowsAFailVerdictForThatChannelOnly)
{
    const unsigned cut = 6;
    BootRun run = v8check_card_run("esc", cut);
    EXPECT_EQ(run.status, 1) << run.screen;
    std::string shown = run.screen;
    // The verdict, its lines and notes under it, then the loader's end.
    const size_t verdict = shown.find("\r\nverdict: FAIL\r\n");
    ASSERT_NE(verdict, std::string::npos) << shown;
    EXPECT_NE(shown.find(end_lines("V8CHECK.COM", 1), verdict), std::string::npos) << shown;
    size_t table = shown.rfind("\r\nch to from ");
    ASSERT_NE(table, std::string::npos) << shown;
    expect_only_the_cut_channel_fails(channel_rows(shown.substr(table)), cut);

    // Under the verdict: the faults, every one of them the cut channel's (a
    // stall of QEMU itself may add its time-outs), one of them its letters
    // lost, each a line that may go on indented; then the notes.
    const std::string channel = "channel " + std::to_string(cut);
    std::vector<std::string> faults;
    for (const std::string& line : report_lines(shown.substr(table), "verdict: FAIL", "notes:")) {
        std::cout << "[ verdict  ] " << line << "\n";
        if (line.compare(0, 4, "    ") == 0 && !faults.empty())
            faults.back() += line.substr(3);
        else if (line.compare(0, 2, "  ") == 0)
            faults.push_back(line);
        else
            break;
    }
    int lost = 0;
    for (const std::string& fault : faults) {
        EXPECT_EQ(fault.compare(0, channel.size() + 4, "  " + channel + ": "), 0) << fault;
        if (fault.find(" characters sent but never arrived at " + channel + " (") != std::string::npos)
            lost++;
    }
    EXPECT_EQ(lost, 1) << shown;
    std::cout << "[ verdict  ] " << verdict_line(shown.substr(table)) << ", exit status " << run.status << "\n";
}

TEST(QemuCard, CtrlCEndsV8checkRunAndVarno8ComWith130)
{
    BootRun run = v8check_card_run("ctrl-c");
    EXPECT_EQ(run.status, 130) << run.screen;
    EXPECT_NE(run.screen.find("VARNO8.COM was stopped by Ctrl-C: exit status 130.\r\n"), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("verdict: "), std::string::npos) << run.screen;
}

// Without QEMU's serial cards the front has nothing to show: the loader
// says so and stops before any program.
TEST(QemuCard, FrontWithoutTheSerialCardsStopsTheBoot)
{
    Boot setup;
    setup.files = {VARNO8_CARD_FRONT};
    setup.settings = {"--front", "CARDFRNT.BIN"};
    BootRun run = boot(setup);
    EXPECT_EQ(run.screen, "CARDFRNT.BIN did not start: status 1.\r\nPress any key to restart.\r\n");
    EXPECT_EQ(run.qemu_status, ((255 << 1) | 1) & 0xFF);
}

// The runtime's check program on SeaBIOS, through the loader's DOS.
TEST(QemuRuntime, CheckProgramRunsOnTheLoadersDos)
{
    Boot setup;
    setup.program = "RTCHECK.COM";
    setup.files = {VARNO8_DOS_CHECK_COM};
    BootRun run = boot(setup);
    EXPECT_EQ(run.status, 42) << run.screen;
    std::string output = program_output(run, "RTCHECK.COM");
    for (const char* line : {
             "\nint86 21h/19h: ax=1900 bx=1234 cx=5678 dx=9ABC si=DEF0 di=0FED cflag=0 carry-in-flags=0 ret=1900\r\n",
             "\nint86 21h/3Dh: ax=0002 cflag=1 carry-in-flags=1 ret=0002\r\n",
             "\nint86 12h: ax=027F ret=027F in.ax=0000 in.cflag=7777\r\n",
             "\nkbhit: 0\r\n",
             "\nkbhit with keys: 1\r\n",
             // 'a'; F1 as 0 and its scan code 59 from the loader's AH=07h; Esc.
             "\ngetch: 97 0 59 27\r\n",
             "\nkbhit after reading: 0\r\n",
             "\n== end\r\n",
         }) {
        EXPECT_NE(output.find(line), std::string::npos) << line << "in\n" << output;
    }
}

// RTCHECK's BREAK: a Ctrl-C put in the keyboard buffer is seen at the next
// DOS call that checks for one, and the runtime's handler ends with 130. As
// in MS-DOS, that is the write of its "break: stuffed" line, which a break
// stops before it is shown.
TEST(QemuRuntime, CtrlCInTheKeyboardBufferReachesTheRuntimesHandler)
{
    Boot setup;
    setup.program = "RTCHECK.COM";
    setup.files = {VARNO8_DOS_CHECK_COM};
    setup.settings = {"--tail", " BREAK"};
    BootRun run = boot(setup);
    EXPECT_EQ(run.screen, start_line("RTCHECK.COM") + "^C\r\n" + end_lines("RTCHECK.COM", 130));
}

// 1000 x delay(1) in BIOS ticks (18.2 a second) on SeaBIOS, which leaves
// PIT channel 0 in mode 2; the loader can put it in mode 3 (as most BIOSes
// have it) and hide INT 15h AH=86h. One second is 18.2 ticks: 17 to 20.
struct TimingCase {
    const char* name;
    std::vector<std::string> settings;
    int pit_mode;  // the mode the runtime must find channel 0 in
};

void PrintTo(const TimingCase& c, std::ostream* out)
{
    *out << c.name;
}

class QemuTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(QemuTiming, ThousandOneMillisecondDelaysTakeOneSecond)
{
    Boot setup;
    setup.program = "RTCHECK.COM";
    setup.files = {VARNO8_DOS_CHECK_COM};
    setup.settings = GetParam().settings;
    setup.settings.insert(setup.settings.end(), {"--tail", " TIME"});
    // With the host's clock a loaded host stretches every wait; this
    // measures the program's waits, not the host.
    setup.counted_time = true;
    BootRun run = boot(setup);
    EXPECT_EQ(run.status, 42) << run.screen;
    std::string output = program_output(run, "RTCHECK.COM");
    size_t at = output.find("delay: method=");
    int method = -1, ticks = -1;
    unsigned found = 0, set = 0;
    ASSERT_TRUE(at != std::string::npos &&
                std::sscanf(output.c_str() + at, "delay: method=%d found=%2X set=%2X ticks=%d\r\n", &method, &found,
                            &set, &ticks) == 4)
        << "no timing figure in:\n" << testing::PrintToString(output.substr(0, 300));
    std::cout << "[ figure   ] " << GetParam().name << ": " << output.substr(at, output.find('\r', at) - at) << "\n";
    // The read-back status: bits 3 to 1 the mode (6 and 7 are 2 and 3
    // again); bit 7, the output, toggles in mode 3.
    EXPECT_EQ((int)((found >> 1) & 3), GetParam().pit_mode);
    EXPECT_EQ(method, 2) << "timed from the PIT";
    EXPECT_GE(ticks, 17);
    EXPECT_LE(ticks, 20);
}

// The loader's hidden wait as the chosen method: its INT 15h hook answers
// AH=86h with carry set in the flags it returns past, so delay() finds no
// wait and does not wait (a carry put elsewhere in that frame sends the
// program to another segment).
TEST(QemuRuntime, TheLoadersHiddenBiosWaitReadsAsNoWait)
{
    Boot setup;
    setup.program = "RTCHECK.COM";
    setup.files = {VARNO8_DOS_CHECK_COM};
    setup.settings = {"--bios-wait", "missing", "--tail", " TIME BIOSWAIT"};
    BootRun run = boot(setup);
    EXPECT_EQ(run.status, 42) << run.screen;
    std::string output = program_output(run, "RTCHECK.COM");
    int method = -1, ticks = -1;
    unsigned found = 0, set = 0;
    size_t at = output.find("delay BIOSWAIT: ");
    ASSERT_TRUE(at != std::string::npos &&
                std::sscanf(output.c_str() + at, "delay BIOSWAIT: method=%d found=%2X set=%2X ticks=%d", &method,
                            &found, &set, &ticks) == 4)
        << testing::PrintToString(output.substr(0, 300));
    EXPECT_EQ(method, 3) << "no way to wait";
    EXPECT_LE(ticks, 1);
}

INSTANTIATE_TEST_SUITE_P(
    PitModesAndBiosWait, QemuTiming,
    testing::Values(TimingCase{"Mode2BiosWaitPresent", {}, 2},
                    TimingCase{"Mode2BiosWaitMissing", {"--bios-wait", "missing"}, 2},
                    TimingCase{"Mode3BiosWaitPresent", {"--pit-mode", "3"}, 3},
                    TimingCase{"Mode3BiosWaitMissing", {"--pit-mode", "3", "--bios-wait", "missing"}, 3}),
    [](const testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

}  // namespace
