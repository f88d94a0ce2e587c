// varno8-dosrun as a process, on small hand-made programs: exit statuses,
// the messages it stops with, its usage errors, the command tail and the
// console keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/dosrun_com.h"
#include "support/process.h"

namespace {

using testcom::AX;
using testcom::BX;
using testcom::Com;
using testcom::CX;
using testcom::DATA;
using testcom::DX;
using testcom::SI;

// Every test here starts this binary as a child process and sees only its exit status, standard
// output and standard error. A test usually assembles a small .COM with Com, has save() put it in
// the fixture's directory and passes the path to run(). Low statuses tell the runner's own endings
// apart: 2 for usage and file errors, 3 for output that cannot be written, 4 for an unsupported
// interrupt, 5 for an emulation fault. Programs that must prove they ended by themselves therefore
// exit with other numbers, such as 42 or 99.
const char* const DOSRUN = VARNO8_DOSRUN_BINARY;

// Each test gets a directory of its own, so programs from tests running side by side cannot
// overwrite each other.
class DosrunProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/varno8-dosrun-test-XXXXXX";
        // A failure here skips the test body, but TearDown still runs, with dir and files both
        // empty.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        for (const std::string& file : files)
            unlink(file.c_str());
        // rmdir removes only an empty directory. A file made in dir other than through save() is
        // not in files and would leave the directory behind.
        rmdir(dir.c_str());
    }

    std::string save(const std::vector<uint8_t>& bytes, const std::string& name = "")
    {
        // Without a name the file is numbered by how many were saved before it, named ones
        // included: P0.COM, then P1.COM. A loop can so save one program per case without clashes.
        std::string path = dir + "/" + (name.empty() ? "P" + std::to_string(files.size()) + ".COM" : name);
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before a runner can open it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   (std::streamsize)bytes.size());
        files.push_back(path);
        return path;
    }

    // runner_options go before the program, args after it.
    testproc::Result run(const std::string& path, const std::string& setting = "clock=virtual",
                         std::vector<std::string> args = {}, const std::string& stdin_data = "",
                         std::vector<std::string> runner_options = {})
    {
        testproc::Options options;
        options.args = runner_options;
        options.args.push_back(path);
        options.args.insert(options.args.end(), args.begin(), args.end());
        // The simulator setting travels in the environment, not on the command line. Callers pass
        // an empty string to run with no setting.
        options.env["VARNO8_SIM"] = setting;
        options.stdin_data = stdin_data;
        options.timeout_ms = 10000;
        return testproc::run(DOSRUN, options);
    }

    std::string dir;
    // Paths in the order saved. Its size numbers the unnamed programs, and TearDown deletes what
    // it lists.
    std::vector<std::string> files;
};

TEST_F(DosrunProcess, ExitCodesPassThrough)
{
    struct Case {
        const char* name;
        Com program;
        int status;
    };
    // The last two cases load AL with 5 and still expect 0, since neither INT 20h nor RET carries
    // an exit code. RET works because a .COM starts with a zero word on its stack, which leads to
    // the INT 20h at the start of the PSP.
    const Case cases[] = {
        {"4Ch with 0", Com().exit(0), 0},
        {"4Ch with 1", Com().exit(1), 1},
        {"4Ch with 7", Com().exit(7), 7},
        {"4Ch with 255", Com().exit(255), 255},
        {"INT 20h", Com().mov(AX, 0x4C05).int_(0x20), 0},
        {"RET", Com().mov(AX, 0x4C05).ret(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testproc::Result r = run(save(c.program.bytes));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(DosrunProcess, StopsWithAMessageNamingWhatWasMissingOrWrong)
{
    struct Case {
        const char* name;
        Com program;
        // Without the "varno8-dosrun: " prefix and the newline, which the checks add.
        std::string message;
        int status;
        // Where it differs, the message when every instruction is watched
        // (--stack-report): only then is a data fault's own instruction
        // known, not just where the instructions translated with it begin.
        std::string watched_message = "";
    };
    // Each program writes "so far" first: what was written before the stop
    // stays written.
    auto after_output = [](Com body) {
        Com program;
        program.write_text(1, DATA, "so far\r\n");
        // The body was assembled as if it started at 0100h but lands behind the write, so it may
        // hold only code that does not depend on its own address.
        program.bytes.insert(program.bytes.end(), body.bytes.begin(), body.bytes.end());
        return program;
    };
    // Offset of the body's first byte: the load address 100h plus the length of the write before
    // it. The text must be the same as in after_output, or the addresses in all the messages
    // shift.
    const uint16_t at = (uint16_t)(0x100 + Com().write_text(1, DATA, "so far\r\n").bytes.size());
    char where[16];
    std::snprintf(where, sizeof where, "1000:%04X", at);
    const std::string here = where;
    // Gives the address `offset` bytes into the body. An INT after a three-byte mov ax,imm16 is at
    // offset 3, after a two-byte mov ah,imm8 at offset 2.
    auto two_later = [&](int offset) {
        char text[16];
        std::snprintf(text, sizeof text, "1000:%04X", at + offset);
        return std::string(text);
    };
    // Interrupts are reported at the INT itself, not at the instruction after it; a bad jump is
    // reported at its target. Linear addresses are segment * 16 + offset: DS=0040h with offset 10h
    // gives 00410h. The breakpoint shows AH=00h because the write before it returned its byte
    // count, 8, in AX.
    const Case cases[] = {
        {"video BIOS", after_output(Com().mov(AX, 0x0E41).int_(0x10)),
         "unsupported INT 10h AH=0Eh at " + two_later(3), 4},
        {"file create", after_output(Com().mov(AX, 0x3C00).int_(0x21)),
         "unsupported INT 21h AH=3Ch at " + two_later(3), 4},
        {"DOS version", after_output(Com().mov_ah(0x30).int_(0x21)), "unsupported INT 21h AH=30h at " + two_later(2),
         4},
        {"extended memory size", after_output(Com().mov_ah(0x88).int_(0x15)),
         "unsupported INT 15h AH=88h at " + two_later(2), 4},
        {"write to handle 4", after_output(Com().write(4, DATA, 1)),
         "unsupported INT 21h AH=40h on handle 4 at " + two_later(11), 4},
        {"breakpoint", after_output(Com().raw({0xCC})), "unsupported INT 03h AH=00h at " + here, 4},
        {"invalid instruction", after_output(Com().raw({0x0F, 0x0B})),
         "emulation fault at " + here + ": invalid instruction", 5},
        {"memory outside the segment",
         after_output(Com().raw({0x31, 0xC0, 0x8E, 0xD8, 0xA0, 0x00, 0x04})),  // xor ax,ax; mov ds,ax; mov al,[400h]
         "emulation fault in the instructions from " + here +
             ": read of 1 byte(s) at linear 00400h, outside the program's segment",
         5,
         "emulation fault at " + two_later(4) + ": read of 1 byte(s) at linear 00400h, outside the program's segment"},
        {"the BIOS data area beside the tick",
         after_output(Com().raw({0x31, 0xC0, 0x8E, 0xD8, 0xA1, 0x70, 0x04})),  // mov ax,[470h]: just past it
         "emulation fault in the instructions from " + here +
             ": read of 2 byte(s) at linear 00470h, outside the program's segment",
         5,
         "emulation fault at " + two_later(4) + ": read of 2 byte(s) at linear 00470h, outside the program's segment"},
        {"write outside the segment",
         after_output(Com().mov(AX, 0x0040).raw({0x8E, 0xD8, 0xA2, 0x10, 0x00})),  // mov ds,ax; mov [10h],al
         "emulation fault in the instructions from " + here +
             ": write to 1 byte(s) at linear 00410h, outside the program's segment",
         5,
         "emulation fault at " + two_later(5) + ": write to 1 byte(s) at linear 00410h, outside the program's segment"},
        {"jump outside the segment", after_output(Com().raw({0xEA, 0x00, 0x00, 0x00, 0x00})),  // jmp 0000:0000
         "emulation fault at 0000:0000: code fetch from 1 byte(s) at linear 00000h, outside the program's segment", 5},
        {"divide by zero", after_output(Com().mov(AX, 0).raw({0xF6, 0xF0})),  // div al
         "emulation fault at " + two_later(3) + ": CPU exception 00h (divide error)", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = save(c.program.bytes);
        testproc::Result r = run(path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "varno8-dosrun: " + c.message + "\n");
        EXPECT_EQ(r.out, "so far\r\n");
        // The same file again with every instruction watched: status and output must not change,
        // only how precisely a data fault is located.
        testproc::Result watched = run(path, "clock=virtual", {}, "", {"--stack-report"});
        EXPECT_EQ(watched.status, c.status);
        // Its stack report comes first.
        std::string line = "varno8-dosrun: " + (c.watched_message.empty() ? c.message : c.watched_message) + "\n";
        // Compares just the end of standard error, as long as the expected line. The min keeps the
        // start from going below zero when less than that was written; then the whole text is
        // compared and shown.
        EXPECT_EQ(watched.err.substr(watched.err.size() - std::min(watched.err.size(), line.size())), line)
            << watched.err;
        EXPECT_EQ(watched.out, "so far\r\n");
    }
}

TEST_F(DosrunProcess, UsageAndFileErrorsAreOneLineAndStatusTwo)
{
    // FF01h is 65281, one byte more than fits in a 64 KiB segment after the 256-byte PSP.
    std::vector<uint8_t> too_big(0xFF01, 0);
    std::string big = save(too_big, "BIG.COM");
    // 3841 bytes of program and 256 of PSP make 4097, one more than the 4 KiB that --memory=4
    // gives.
    std::string mid = save(std::vector<uint8_t>(4096 - 0x100 + 1, 0x90), "MID.COM");
    // A program that would run and exit with 0, so that in the cases using it the option, setting
    // or tail is the only thing wrong.
    std::string good = save(Com().exit(0).bytes, "GOOD.COM");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string setting;
        std::string message;
    };
    // The limit on the tail includes the space before each argument, so a single argument of 126
    // characters already makes 127. The sizes 6 and 132 break the two halves of the memory rule,
    // the step and the upper limit.
    const Case cases[] = {
        {"no program", {}, "", "usage: varno8-dosrun [OPTION...] PROGRAM.COM [ARGUMENT...]"},
        {"only options", {"--no-bios-wait"}, "", "usage: varno8-dosrun [OPTION...] PROGRAM.COM [ARGUMENT...]"},
        {"unknown option", {"--fast", good}, "",
         "unknown option --fast; usage: varno8-dosrun [OPTION...] PROGRAM.COM [ARGUMENT...]"},
        {"option without its value", {"--memory", good}, "",
         "unknown option --memory; usage: varno8-dosrun [OPTION...] PROGRAM.COM [ARGUMENT...]"},
        {"bad PIT", {"--pit=mode4", good}, "", "bad --pit 'mode4': give none, mode3, mode2 or stuck"},
        {"memory not in steps of 4", {"--memory=6", good}, "", "bad --memory '6': give 4 to 128 (KiB) in steps of 4"},
        {"memory over two segments", {"--memory=132", good}, "", "bad --memory '132': give 4 to 128 (KiB) in steps of 4"},
        {"memory not a number", {"--memory=1e3", good}, "", "bad --memory '1e3': give 4 to 128 (KiB) in steps of 4"},
        {"room not a number", {"--disk-full-after=-1", good}, "",
         "bad --disk-full-after '-1': give a number of bytes"},
        {"break at 0", {"--break-at=0", good}, "", "bad --break-at '0': give a call number from 1"},
        {"too big for the memory", {"--memory=4", mid}, "", mid + " does not fit in 4 KiB of memory"},
        {"missing file", {dir + "/NONE.COM"}, "", "cannot read " + dir + "/NONE.COM: No such file or directory"},
        {"too big", {big}, "", big + " is 65281 bytes, more than the 65280 a .COM can have"},
        {"a directory", {dir}, "", "cannot read " + dir + ": Is a directory"},
        {"bad setting", {good}, "irq=300",
         "VARNO8_SIM: 'irq=300': 300 is too large; give an interrupt line 0 to 255, decimal or 0x-hex"},
        {"tail too long", {good, std::string(126, 'a')}, "",
         "the command tail is longer than the 126 characters DOS allows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testproc::Options options;
        options.args = c.args;
        options.env["VARNO8_SIM"] = c.setting;
        // Started directly and not through run(), which always puts a program path on the command
        // line; some cases need none.
        testproc::Result r = testproc::run(DOSRUN, options);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "varno8-dosrun: " + c.message + "\n");
    }
}

TEST_F(DosrunProcess, AProgramOfTheLargestSizeRuns)
{
    Com program = Com().exit(42);
    // Padded with NOPs to 65280 bytes, the limit itself. The exit comes first, so the padding is
    // loaded but never reached.
    program.bytes.resize(0xFF00, 0x90);
    testproc::Result r = run(save(program.bytes));
    EXPECT_EQ(r.status, 42);
    EXPECT_EQ(r.err, "");
}

TEST_F(DosrunProcess, ArgumentsReachTheCommandTail)
{
    // Writes the tail's length byte, the tail and the CR after it.
    Com program;
    // A .COM starts with DS at its PSP, where offset 80h holds the tail's length and 81h its first
    // character.
    program.raw({0x8A, 0x0E, 0x80, 0x00});  // mov cl, [80h]
    // Only CL was loaded, and the write takes its length from all of CX.
    program.raw({0xB5, 0x00});              // mov ch, 0
    // Two more for the length byte in front and the CR behind. For " -x COM1" that is 8 + 2 = 10
    // bytes written from 80h on.
    program.raw({0x83, 0xC1, 0x02});        // add cx, 2
    program.mov(BX, 1).mov(DX, 0x80).mov_ah(0x40).int_(0x21).exit(0);
    std::string path = save(program.bytes);

    testproc::Result with_args = run(path, "", {"-x", "COM1"});
    EXPECT_EQ(with_args.status, 0);
    EXPECT_EQ(with_args.out, "\x08 -x COM1\r");
    testproc::Result without = run(path, "");
    EXPECT_EQ(without.status, 0);
    // The length is given because the first byte is a NUL, at which a plain literal would end and
    // compare as empty.
    EXPECT_EQ(without.out, std::string("\x00\r", 2));
}

TEST_F(DosrunProcess, OutputKeepsItsBytesAndStandardErrorIsHandleTwo)
{
    Com program;
    // A bare LF, an escape and a byte above 7Fh: the runner must neither add a CR nor drop or
    // translate anything.
    program.write_text(1, DATA, "one\r\ntwo\n\x1b\xFF");
    program.write_text(2, DATA + 0x20, "to stderr\r\n");
    // AH=09h writes up to the '$' and leaves the '$' itself out.
    program.poke(DATA + 0x40, "dollar$").mov(DX, DATA + 0x40).mov_ah(0x09).int_(0x21);
    program.mov(DX, '!').mov_ah(0x02).int_(0x21).exit(0);
    testproc::Result r = run(save(program.bytes));
    EXPECT_EQ(r.status, 0);
    // The literal is split because 'd' is a hexadecimal digit and would otherwise be taken into
    // the \xFF escape.
    EXPECT_EQ(r.out, "one\r\ntwo\n\x1b\xFF" "dollar!");
    EXPECT_EQ(r.err, "to stderr\r\n");
}

TEST_F(DosrunProcess, OutputThatCannotBeWrittenEndsTheRun)
{
    // Writes 512 bytes for ever.
    Com program;
    uint16_t loop = program.here();
    program.write(1, DATA, 512);
    // A short jump counts from the instruction after it, hence the + 2 for its own length. With a
    // loop body of 13 bytes the distance is -15, stored as F1h.
    program.raw({0xEB, (uint8_t)(loop - (program.here() + 2))});  // jmp loop
    std::string path = save(program.bytes);

    // A full device: one line on stderr and status 3.
    testproc::Options full;
    // The paths go in as $0 and $1, so the shell needs no quoting of them. With exec the runner
    // replaces the shell, and the status seen is its own.
    full.args = {"-c", "exec \"$0\" \"$1\" > /dev/full", DOSRUN, path};
    full.env["VARNO8_SIM"] = "clock=virtual";
    testproc::Result r = testproc::run("/bin/sh", full);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "varno8-dosrun: cannot write standard output: No space left on device\n");

    // A reader that goes away: ended by SIGPIPE, quietly.
    testproc::Options piped;
    // A pipeline's status is that of its last command, here head, so the runner's own status is
    // echoed to standard error. Once head has its 1000 bytes and is gone, a further 512-byte write
    // meets a closed pipe.
    piped.args = {"-c", "{ \"$0\" \"$1\"; echo \"status $?\" >&2; } | head -c 1000 > /dev/null", DOSRUN, path};
    piped.env["VARNO8_SIM"] = "clock=virtual";
    r = testproc::run("/bin/sh", piped);
    EXPECT_EQ(r.status, 0);
    // A shell reports a child killed by a signal as 128 plus the signal's number. An "exit 3" and
    // its message here would mean the runner had handled the error itself.
    EXPECT_EQ(r.err, "status " + std::to_string(128 + SIGPIPE) + "\n");
}

// A program that waits for a key, then reads keys in each of DOS's ways
// and writes what it got, with the zero flag of the AH=06h reads.
Com key_reader()
{
    Com program;
    // AH=0Bh answers FFh in AL when a key is waiting. The program polls until then, so each round
    // is one key check for a script that counts them.
    uint16_t wait = program.here();
    program.mov_ah(0x0B).int_(0x21);
    program.raw({0x3C, 0xFF});  // cmp al, FFh
    program.raw({0x75, (uint8_t)(wait - (program.here() + 2))});  // jne wait
    program.mov_ah(0x08).int_(0x21).store_al(DATA);
    program.mov_ah(0x07).int_(0x21).store_al(DATA + 1);
    // DL=FFh makes AH=06h an input call that does not wait. The flags are stored after AL, so
    // storing AL must leave them as the call set them.
    program.mov(DX, 0x00FF).mov_ah(0x06).int_(0x21).store_al(DATA + 2).store_flags(DATA + 3);
    program.mov_ah(0x07).int_(0x21).store_al(DATA + 4);
    // Five bytes: the keys from AH=08h and AH=07h, then AL and the low flags byte from AH=06h,
    // then the key of the last AH=07h.
    program.write(1, DATA, 5).exit(0);
    return program;
}

TEST_F(DosrunProcess, KeysComeFromTheConsoleWithoutAScript)
{
    // From a pipe every byte is a key; at its end a read answers Esc and no
    // key is waiting.
    testproc::Result r = run(save(key_reader().bytes), "clock=virtual", {}, "ab");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.out.size(), 5u);
    EXPECT_EQ(r.out.substr(0, 2), "ab");
    EXPECT_EQ(r.out[2], 0);
    // ZF is bit 6 of the flags; the other bits are not compared.
    EXPECT_EQ((uint8_t)r.out[3] & 0x40, 0x40) << "AH=06h with nothing waiting sets ZF";
    EXPECT_EQ(r.out[4], 27);
}

TEST_F(DosrunProcess, KeysComeFromTheScriptWhenThereIsOne)
{
    // passes=3: Esc at the third key check. pause=2: a pause key and the key
    // that resumes at the second. The reader's first check finds nothing.
    struct Case {
        std::string setting;
        std::string out;
    };
    // With passes=3 the polling ends at its third check with Esc; the next read finds nothing more
    // and answers Esc too. With pause=2 it ends at the second check, and the two reads take 'p'
    // and the space. The AH=06h call is then the third check: passes=3 gives it Esc with ZF clear,
    // passes=9 nothing with ZF set.
    const Case cases[] = {
        {"passes=3,clock=virtual", std::string("\x1b\x1b\x00\x40\x1b", 5)},
        {"pause=2,passes=9,clock=virtual", std::string("p \x00\x40\x1b", 5)},
        {"pause=2,passes=3,clock=virtual", std::string("p \x1b\x00\x1b", 5)},
    };
    std::string path = save(key_reader().bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        testproc::Result r = run(path, c.setting, {}, "zzz");  // the console is not asked
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(r.out.size(), 5u);
        EXPECT_EQ(r.out.substr(0, 3), c.out.substr(0, 3));
        EXPECT_EQ((uint8_t)r.out[3] & 0x40, (uint8_t)c.out[3]);
        EXPECT_EQ(r.out[4], c.out[4]);
    }
}

TEST_F(DosrunProcess, HelpAndVersionGoToStandardOutput)
{
    testproc::Options options;
    options.args = {"--help"};
    testproc::Result help = testproc::run(DOSRUN, options);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // rfind with position 0 can match only at the very start, so this tests the beginning of the
    // text without searching the rest.
    EXPECT_EQ(help.out.rfind("usage: varno8-dosrun [OPTION...] PROGRAM.COM [ARGUMENT...]\n", 0), 0u) << help.out;
    for (const char* option : {"--pit=", "--no-bios-wait", "--memory=", "--disk-full-after=", "--break-at=",
                               "--clobber-registers", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;

    options.args = {"--version"};
    testproc::Result version = testproc::run(DOSRUN, options);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out.rfind("varno8-dosrun ", 0), 0u) << version.out;
    // One newline in all, and below it the last character: the version is exactly one line.
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1) << version.out;
    EXPECT_EQ(version.out.back(), '\n');
}

TEST_F(DosrunProcess, TheMemoryGivenSetsThePspStackAndLimit)
{
    // Writes the word at PSP:2 and SP, then reads the first byte past 48 KiB.
    Com program;
    // The word at PSP:2 is the segment just past the program's memory.
    program.raw({0xA1, 0x02, 0x00}).store_ax(DATA);         // mov ax,[2]
    program.raw({0x89, 0xE0}).store_ax(DATA + 2);           // mov ax,sp
    program.write(1, DATA, 4);
    // The read directly follows the write's INT, so this is also where the instructions named in
    // the fault message begin.
    uint16_t probe = program.here();
    program.raw({0xA0, 0x00, 0xC0}).exit(0);                // mov al,[C000h]
    std::string path = save(program.bytes);

    // By default a code segment and a data segment's worth; SP at most
    // FFFEh, whatever the memory beyond the PSP's segment.
    testproc::Result full = run(path);
    EXPECT_EQ(full.status, 0) << full.err;
    ASSERT_EQ(full.out.size(), 4u);
    // Loaded at segment 1000h, 128 KiB is 2000h paragraphs and ends at 3000h; 64 KiB ends at 2000h
    // and 48 KiB at 1C00h.
    EXPECT_EQ(testcom::word_at(full.out, 0), 0x3000);
    EXPECT_EQ(testcom::word_at(full.out, 2), 0xFFFE);

    testproc::Result segment = run(path, "clock=virtual", {}, "", {"--memory=64"});
    EXPECT_EQ(segment.status, 0) << segment.err;
    ASSERT_EQ(segment.out.size(), 4u);
    EXPECT_EQ(testcom::word_at(segment.out, 0), 0x2000);
    EXPECT_EQ(testcom::word_at(segment.out, 2), 0xFFFE);

    testproc::Result small = run(path, "clock=virtual", {}, "", {"--memory=48"});
    EXPECT_EQ(small.status, 5);
    ASSERT_EQ(small.out.size(), 4u);
    EXPECT_EQ(testcom::word_at(small.out, 0), 0x1C00);
    // 48 KiB is C000h, and SP starts one word below the end.
    EXPECT_EQ(testcom::word_at(small.out, 2), 0xBFFE);
    char where[16];
    std::snprintf(where, sizeof where, "1000:%04X", probe);
    EXPECT_EQ(small.err, "varno8-dosrun: emulation fault in the instructions from " + std::string(where) +
                             ": read of 1 byte(s) at linear 1C000h, outside the program's segment\n");
}

TEST_F(DosrunProcess, AFullDiskTakesPartOfAWriteAndThenNothing)
{
    // Three writes of four bytes on a disk with room for six; the AX and
    // flags each came back with go to standard error at the end.
    Com program;
    program.poke(DATA, "abcd");
    // Three bytes are kept per write: AX at DATA+10h+3i and the low flags byte right after it, so
    // the results fill nine bytes without gaps.
    for (int i = 0; i < 3; i++)
        program.write(1, DATA, 4).store_ax((uint16_t)(DATA + 0x10 + 3 * i)).store_flags((uint16_t)(DATA + 0x12 + 3 * i));
    // Goes out in full although the disk is full by now: the limit does not apply to standard
    // error.
    program.write(2, DATA + 0x10, 9).exit(0);
    testproc::Result r = run(save(program.bytes), "clock=virtual", {}, "", {"--disk-full-after=6"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "abcdab");
    ASSERT_EQ(r.err.size(), 9u);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        // Room for six: the first write takes 4, the second the 2 left, the third 0.
        EXPECT_EQ(testcom::word_at(r.err, 3 * i), (std::vector<int>{4, 2, 0})[i]);
        // Bit 0 is the carry flag, with which DOS reports an error.
        EXPECT_EQ(r.err[3 * i + 2] & 0x01, 0) << "a short write is not an error";
    }
}

// Asks for the input status until told to stop: the number of calls made
// is in the exit code. With handler, INT 23h goes to a handler that writes
// "^C" and ends with 99.
Com status_caller(bool handler)
{
    Com program;
    // Where the handler's address is to be filled in; it is not known until the code before the
    // handler has been assembled.
    size_t patch = 0;
    if (handler) {
        program.mov(DX, 0);
        // The 16-bit operand is the last two bytes of the mov just added.
        patch = program.bytes.size() - 2;
        // AH=25h sets interrupt vector AL, here 23h, to DS:DX. It must come before the first
        // status call, which may already raise the interrupt.
        program.mov(AX, 0x2523).int_(0x21);
    }
    program.mov(SI, 0);
    uint16_t loop = program.here();
    program.raw({0x46});  // inc si
    program.mov_ah(0x0B).int_(0x21);
    program.raw({0x83, 0xFE, 0x0A});                            // cmp si, 10
    program.raw({0x75, (uint8_t)(loop - (program.here() + 2))});  // jne loop
    // AX is copied first and AH set after it, or the copy would wipe out the function number. SI
    // is 10 here, so AL, the exit code, is 10.
    program.raw({0x89, 0xF0, 0xB4, 0x4C}).int_(0x21);            // mov ax,si; mov ah,4Ch; int 21h
    if (handler) {
        // The handler stands after the exit call, so it is reached only through INT 23h. Its
        // address goes in low byte first: 0125h as 25h, 01h.
        uint16_t at = program.here();
        program.bytes[patch] = (uint8_t)at;
        program.bytes[patch + 1] = (uint8_t)(at >> 8);
        // The handler ends the program instead of returning, so 99 shows both that it ran and that
        // the loop did not go on.
        program.write_text(2, DATA, "^C").exit(99);
    }
    return program;
}

TEST_F(DosrunProcess, CtrlCAndCtrlBreakRaiseInt23hAtTheStatusCall)
{
    struct Case {
        const char* name;
        bool handler;
        std::vector<std::string> options;
        std::string keys;
        int status;
        std::string err;
    };
    // Status 10 means the loop ran to its end, 0 that DOS's own handler ended the program, 99 that
    // the program's handler did. Only status calls can count for --break-at=11: if the call that
    // installs the handler counted too, the tenth status call would be the 11th.
    const Case cases[] = {
        {"no break", false, {}, "", 10, ""},
        {"Ctrl-Break at the 3rd call, DOS's own handler", false, {"--break-at=3"}, "", 0, ""},
        {"Ctrl-Break at the 3rd call, the program's handler", true, {"--break-at=3"}, "", 99, "^C"},
        {"Ctrl-Break after the last call", true, {"--break-at=11"}, "", 10, ""},
        {"Ctrl-C typed, the program's handler", true, {}, "\x03", 99, "^C"},
        {"Ctrl-C typed, DOS's own handler", false, {}, "\x03", 0, ""},
        // Other keys wait; a status call does not take them.
        {"a key, then Ctrl-C", true, {}, "x\x03", 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testproc::Result r = run(save(status_caller(c.handler).bytes), "clock=virtual", {}, c.keys, c.options);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
