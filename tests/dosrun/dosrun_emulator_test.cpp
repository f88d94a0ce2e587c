// The emulator library in-process: tiny programs ask for each service and
// write back what they got, and the machine behind them is inspected.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <atomic>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/dosrun/dos_emulator.h"
#include "support/dosrun_com.h"
#include "support/dosrun_harness.h"

namespace {

using testcom::AX;
using testcom::BX;
using testcom::Com;
using testcom::CX;
using testcom::DATA;
using testcom::DI;
using testcom::DX;
using testcom::SI;
using testcom::word_at;
using varno8::dosrun::Ending;

const uint8_t CARRY = 0x01;
const uint8_t ZERO = 0x40;

using dosrun_harness::Run;
using dosrun_harness::RunSetup;

// Runs com on a machine set up by setting, with keys as the console's.
std::unique_ptr<Run> run(const Com& com, const std::string& setting = "clock=virtual", std::deque<int> keys = {},
                         uint64_t budget = 100000)
{
    RunSetup setup;
    setup.setting = setting;
    setup.keys = std::move(keys);
    setup.budget = budget;
    return dosrun_harness::run(com.bytes, setup);
}

std::unique_ptr<Run> run(const Com& com, const RunSetup& setup)
{
    return dosrun_harness::run(com.bytes, setup);
}

std::vector<std::pair<int, std::string>> handles_and_data(const Run& r)
{
    std::vector<std::pair<int, std::string>> out;
    for (const dosrun_harness::Write& w : r.writes)
        out.emplace_back(w.handle, w.data);
    return out;
}

TEST(DosrunEnds, ExitCodesAndTheWaysOut)
{
    struct Case {
        const char* name;
        Com program;
        int status;
    };
    const Case cases[] = {
        {"AH=4Ch with 7", Com().exit(7), 7},
        {"AH=4Ch with 255", Com().exit(255), 255},
        {"AH=4Ch with 0", Com().exit(0), 0},
        {"INT 20h", Com().mov(AX, 0x4C09).int_(0x20), 0},
        {"RET to the PSP's INT 20h", Com().mov(AX, 0x4C09).ret(), 0},
        {"AH=00h", Com().mov(AX, 0x0009).int_(0x21), 0},
        {"code after an exit never runs", Com().exit(3).write_text(1, DATA, "late"), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = run(c.program);
        EXPECT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
        EXPECT_EQ(r->outcome.status, c.status);
        EXPECT_EQ(r->out, "");
    }
}

TEST(DosrunEnds, TheInstructionBudgetStopsARunawayProgram)
{
    auto r = run(Com().raw({0xEB, 0xFE}), "clock=virtual", {}, 5000);  // jmp $
    EXPECT_EQ(r->outcome.ending, Ending::limit);
    EXPECT_EQ(r->outcome.status, varno8::dosrun::EXIT_LIMIT);
    EXPECT_EQ(r->outcome.message, "stopped after 5000 instructions at 1000:0100");
}

TEST(DosrunPciBios, AnswersAsTheSimulatedBiosDoes)
{
    // Presence, the card search, BAR2, the interrupt line and a search that
    // fails, each call's registers dumped. Registers not loaded carry over
    // from the call before, BX the handle from the search above all.
    struct Load {
        testcom::Reg16 reg;
        uint16_t value;
    };
    const std::vector<std::vector<Load>> calls = {
        {{AX, 0xB101}, {BX, 0x1111}, {CX, 0x2222}, {DX, 0x3333}, {SI, 0x4444}, {DI, 0x5555}},
        {{AX, 0xB102}, {CX, 0x0002}, {DX, 0x6666}, {SI, 0}},
        {{AX, 0xB10A}, {DI, 0x18}},
        {{AX, 0xB108}, {DI, 0x3C}},
        {{AX, 0xB102}, {CX, 0x0003}, {DX, 0x6666}, {SI, 0}},
    };
    Com program;
    for (const std::vector<Load>& loads : calls) {
        for (const Load& load : loads)
            program.mov(load.reg, load.value);
        program.clc().int_(0x1A).dump_registers();
    }
    program.exit(0);

    for (const char* setting : {"clock=virtual", "pci=off", "card=off", "bar2=0x301,irq=5"}) {
        SCOPED_TRACE(setting);
        auto r = run(program, setting);
        ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
        ASSERT_EQ(r->out.size(), calls.size() * 14);

        // The same calls on a twin machine's BIOS directly.
        varno8::sim::SimSettings settings;
        std::string error;
        ASSERT_TRUE(varno8::sim::parse_sim_settings(setting, &settings, &error));
        auto twin = std::make_unique<varno8::sim::Machine>();
        varno8::sim::machine_init(twin.get(), settings);
        varno8::REGS regs{};
        uint16_t* fields[] = {&regs.x.ax, &regs.x.cx, &regs.x.dx, &regs.x.bx, nullptr, nullptr, &regs.x.si, &regs.x.di};
        for (size_t i = 0; i < calls.size(); i++) {
            SCOPED_TRACE("call " + std::to_string(i));
            for (const Load& load : calls[i])
                *fields[load.reg] = load.value;
            regs.x.cflag = 0;
            varno8::sim::machine_pci_bios(twin.get(), &regs);
            std::string dump = r->out.substr(i * 14, 14);
            EXPECT_EQ(word_at(dump, 0), regs.x.ax);
            EXPECT_EQ(word_at(dump, 2), regs.x.bx);
            EXPECT_EQ(word_at(dump, 4), regs.x.cx);
            EXPECT_EQ(word_at(dump, 6), regs.x.dx);
            EXPECT_EQ(word_at(dump, 8), regs.x.si);
            EXPECT_EQ(word_at(dump, 10), regs.x.di);
            EXPECT_EQ(word_at(dump, 12) & CARRY, regs.x.cflag);
        }

        // And what those answers must be, independently of the twin.
        const std::string name = setting;
        uint16_t present_ah = word_at(r->out, 0) >> 8;
        EXPECT_EQ(present_ah != 0, name == "pci=off");
        EXPECT_EQ(word_at(r->out, 12) & CARRY, name == "pci=off" ? CARRY : 0);
        if (name == "clock=virtual") {
            EXPECT_EQ(word_at(r->out, 14) >> 8, 0);           // found
            EXPECT_NE(word_at(r->out, 14 + 2), 0);            // a handle in BX
            EXPECT_EQ(word_at(r->out, 28 + 4), 0xD001);       // BAR2 in CX
            EXPECT_EQ(word_at(r->out, 42 + 4) & 0xFF, 11);    // interrupt line in CL
        }
        if (name == "bar2=0x301,irq=5") {
            EXPECT_EQ(word_at(r->out, 28 + 4), 0x0301);
            EXPECT_EQ(word_at(r->out, 42 + 4) & 0xFF, 5);
        }
        if (name == "card=off") {
            EXPECT_NE(word_at(r->out, 14) >> 8, 0);
        }
        // No device 3 anywhere: AH non-zero and carry set, though it went in clear.
        EXPECT_NE(word_at(r->out, 56) >> 8, 0);
        EXPECT_EQ(word_at(r->out, 56 + 12) & CARRY, CARRY);
    }
}

TEST(DosrunPorts, InAndOutReachTheCard)
{
    const uint16_t base = 0xD000;  // the default BAR2
    Com program;
    // Divisor latch through word accesses: low byte at the port, high byte
    // at the next one.
    program.outb(base + 3, 0x80).mov(DX, base).mov(AX, 0x1234).out_ax().mov(AX, 0).in_ax().store_ax(DATA);
    program.mov(DX, base).mov(AX, 0x000C).out_ax();                  // 9600 bit/s
    program.outb(base + 3, 0x03).inb_to(base + 3, DATA + 2);          // 8N1, read back
    program.outb(base + 0, 'Q').inb_to(base + 5, DATA + 3);           // sent; not here yet
    program.mov(CX, 0).mov(DX, 2000).mov_ah(0x86).int_(0x15);         // a character time and more
    program.inb_to(base + 5, DATA + 4).inb_to(base + 0, DATA + 5);    // arrived over the loopback
    program.inb_to(0x0200, DATA + 6);                                 // nothing decodes here
    program.write(1, DATA, 7).exit(0);

    auto r = run(program);
    ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
    ASSERT_EQ(r->out.size(), 7u);
    EXPECT_EQ(word_at(r->out, 0), 0x1234);
    EXPECT_EQ((uint8_t)r->out[2], 0x03);
    EXPECT_EQ((uint8_t)r->out[3] & 0x01, 0) << "data ready before the character could arrive";
    EXPECT_EQ((uint8_t)r->out[4] & 0x01, 0x01) << "the character never arrived";
    EXPECT_EQ(r->out[5], 'Q');
    EXPECT_EQ((uint8_t)r->out[6], 0xFF);
}

TEST(DosrunPorts, NoCardMeansAnEmptyBus)
{
    auto r = run(Com().outb(0xD003, 0x03).inb_to(0xD003, DATA).inb_to(0xD005, DATA + 1).write(1, DATA, 2).exit(0),
                 "card=off,clock=virtual");
    ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
    EXPECT_EQ(r->out, "\xFF\xFF");
}

TEST(DosrunWait, Int15hMovesTheVirtualClockOrSleeps)
{
    // stc first: the wait must clear carry. CX:DX = 0001:86A0h = 100000 us.
    Com program;
    program.stc().mov(CX, 0x0001).mov(DX, 0x86A0).mov(AX, 0x8677).int_(0x15);
    program.store_ax(DATA + 1).store_flags(DATA).write(1, DATA, 3).exit(0);

    auto virtual_run = run(program, "clock=virtual");
    ASSERT_EQ(virtual_run->outcome.ending, Ending::exited) << virtual_run->outcome.message;
    EXPECT_EQ(varno8::sim::clock_now(&virtual_run->machine->clock), 100000u * 1000u);
    EXPECT_TRUE(virtual_run->sleeps.empty());
    ASSERT_EQ(virtual_run->out.size(), 3u);
    EXPECT_EQ((uint8_t)virtual_run->out[0] & CARRY, 0);
    EXPECT_EQ(word_at(virtual_run->out, 1), 0x0077) << "AH = 0, AL kept";

    auto real_run = run(program, "clock=real");
    ASSERT_EQ(real_run->outcome.ending, Ending::exited) << real_run->outcome.message;
    EXPECT_EQ(real_run->sleeps, std::vector<uint32_t>{100000});
    ASSERT_EQ(real_run->out.size(), 3u);
    EXPECT_EQ((uint8_t)real_run->out[0] & CARRY, 0);
}

TEST(DosrunWait, ThreeOneMillisecondWaitsAddUp)
{
    Com program;
    for (int i = 0; i < 3; i++)
        program.mov(CX, 0).mov(DX, 1000).mov_ah(0x86).int_(0x15);
    auto r = run(program.exit(0));
    ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
    EXPECT_EQ(varno8::sim::clock_now(&r->machine->clock), 3u * 1000000u);
}

TEST(DosrunOutput, EachDosWriteArrivesWholeAndAsIs)
{
    Com program;
    program.write_text(1, DATA, "Hello\r\n").store_ax(DATA + 0x100);
    program.write_text(2, DATA + 0x10, "oops\n");
    program.poke(DATA + 0x20, "ab$cd").mov(DX, DATA + 0x20).mov_ah(0x09).int_(0x21);
    program.mov_dl('Z').mov_ah(0x02).int_(0x21);
    program.mov_dl('Y').mov_ah(0x06).int_(0x21);
    program.write(1, DATA, 0);                   // nothing at all
    program.write(1, DATA + 0x100, 2).exit(0);   // AX after the first write
    auto r = run(program);
    ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "Hello\r\n"}, {2, "oops\n"}, {1, "ab"}, {1, "Z"}, {1, "Y"}, {1, std::string("\x07\x00", 2)},
    };
    EXPECT_EQ(handles_and_data(*r), expected);
}

TEST(DosrunKeys, EachServiceAsksTheConsoleAsDosWould)
{
    Com program;
    program.mov_ah(0x0B).int_(0x21).store_al(DATA);                               // FF: 'x' waits
    program.mov_dl(0xFF).mov_ah(0x06).int_(0x21).store_al(DATA + 1).store_flags(DATA + 2);  // 'x'
    program.mov_ah(0x07).int_(0x21).store_al(DATA + 3);                           // 'y'
    program.mov_ah(0x08).int_(0x21).store_al(DATA + 4);                           // 0, first of two
    program.mov_ah(0x07).int_(0x21).store_al(DATA + 5);                           // 'K'
    program.mov_ah(0x0B).int_(0x21).store_al(DATA + 6);                           // 00: nothing left
    program.mov_dl(0xFF).mov_ah(0x06).int_(0x21).store_al(DATA + 7).store_flags(DATA + 8);
    program.write(1, DATA, 9).exit(0);

    auto r = run(program, "clock=virtual", {'x', 'y', 0, 'K'});
    ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
    ASSERT_EQ(r->out.size(), 9u);
    EXPECT_EQ((uint8_t)r->out[0], 0xFF);
    EXPECT_EQ(r->out[1], 'x');
    EXPECT_EQ((uint8_t)r->out[2] & ZERO, 0);
    EXPECT_EQ(r->out[3], 'y');
    EXPECT_EQ(r->out[4], 0);
    EXPECT_EQ(r->out[5], 'K');
    EXPECT_EQ(r->out[6], 0);
    EXPECT_EQ(r->out[7], 0);
    EXPECT_EQ((uint8_t)r->out[8] & ZERO, ZERO);
    // One console check per status call and per AH=06h read, no more (a
    // scripted keyboard counts them), except that the key a status call
    // found waiting (it looks at it, as DOS looks for Ctrl-C) is taken by
    // the next read without asking again: 0Bh, then the last 0Bh and 06h.
    EXPECT_EQ(r->key_checks, 3);
}

TEST(DosrunCommandTail, ArgumentsBecomeTheTailDosBuilds)
{
    std::string tail;
    EXPECT_TRUE(varno8::dosrun::build_command_tail({}, &tail));
    EXPECT_EQ(tail, "");
    EXPECT_TRUE(varno8::dosrun::build_command_tail({"-x", "COM1"}, &tail));
    EXPECT_EQ(tail, " -x COM1");
    EXPECT_TRUE(varno8::dosrun::build_command_tail({std::string(125, 'a')}, &tail));
    EXPECT_EQ(tail.size(), 126u);
    EXPECT_FALSE(varno8::dosrun::build_command_tail({std::string(126, 'a')}, &tail));
}

TEST(DosrunPit, PortsReachChannel0AndEachAccessIsABusCycle)
{
    // Read-back (at 1 us: one clock gone), status and count, then the live
    // low byte at 5 us through the port-in-the-instruction form.
    Com program;
    program.outb(0x43, 0xC2).inb_to(0x40, DATA).inb_to(0x40, DATA + 1).inb_to(0x40, DATA + 2);
    program.raw({0xE4, 0x40}).store_al(DATA + 3).write(1, DATA, 4).exit(0);
    struct Case {
        varno8::dosrun::PitKind kind;
        uint8_t mode;
        std::string out;
    };
    const Case cases[] = {
        {varno8::dosrun::PitKind::working, 3, "\xB6\xFE\xFF\xF6"},  // 65536 - 2 x 1, then 65536 - 2 x 5
        {varno8::dosrun::PitKind::working, 2, "\xB4\xFF\xFF\xFB"},  // 65536 - 1, then 65536 - 5
        {varno8::dosrun::PitKind::absent, 3, "\xFF\xFF\xFF\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        RunSetup setup;
        setup.pc.pit = c.kind;
        setup.pc.pit_mode = c.mode;
        auto r = run(program, setup);
        ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
        EXPECT_EQ(r->out, c.out);
        EXPECT_EQ(varno8::sim::clock_now(&r->machine->clock), 5u * varno8::sim::PORT_ACCESS_NANOS);
    }
}

TEST(DosrunBiosTick, TheTickCountFollowsTheTimer)
{
    auto read_tick = [](Com& program, uint16_t address) {
        program.mov(AX, 0x40).raw({0x8E, 0xC0});              // mov es, ax
        program.raw({0x26, 0x66, 0xA1, 0x6C, 0x00});          // mov eax, es:[6Ch]
        program.store32(AX, address);
    };
    Com program;
    program.mov(CX, 0x000F).mov(DX, 0x4240).mov_ah(0x86).int_(0x15);  // one second
    read_tick(program, DATA);
    // 1 kHz from here, then 100 ms more.
    program.outb(0x43, 0x34).outb(0x40, 1193 & 0xFF).outb(0x40, 1193 >> 8);
    program.mov(CX, 0x0001).mov(DX, 0x86A0).mov_ah(0x86).int_(0x15);
    read_tick(program, DATA + 4);
    program.write(1, DATA, 8).exit(0);
    RunSetup setup;
    setup.pc.pit = varno8::dosrun::PitKind::working;
    auto r = run(program, setup);
    ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
    ASSERT_EQ(r->out.size(), 8u);
    EXPECT_EQ(word_at(r->out, 0) | word_at(r->out, 2) << 16, 18u) << "18.2 a second";
    EXPECT_EQ(word_at(r->out, 4) | word_at(r->out, 6) << 16, 118u);
}

TEST(DosrunVectors, AProgramsHandlerGetsTheInterruptAndChainsToTheBios)
{
    // INT 15h hooked by a handler that counts its calls and jumps on to
    // the vector it found; one wait through it, then unhooked, one more.
    const uint16_t OLD = DATA, COUNT = DATA + 4, FLAGS = DATA + 6, HOOKED = DATA + 8, AFTER = DATA + 12;
    Com program;
    program.mov(AX, 0x3515).int_(0x21).store_ax(0).raw({0x89, 0x1E, Com::lo(OLD), Com::hi(OLD)});  // mov [OLD], bx
    program.raw({0x8C, 0x06, Com::lo(OLD + 2), Com::hi(OLD + 2)});                                // mov [OLD+2], es
    size_t handler_at = program.mov_dx_later();
    program.mov(AX, 0x2515).int_(0x21);
    program.mov(AX, 0x3515).int_(0x21).raw({0x89, 0x1E, Com::lo(HOOKED), Com::hi(HOOKED)});
    program.raw({0x8C, 0x06, Com::lo(HOOKED + 2), Com::hi(HOOKED + 2)});
    program.stc().mov(CX, 0).mov(DX, 1000).mov_ah(0x86).int_(0x15).store_flags(FLAGS);
    // Unhook: DS:DX = the old vector for the one call.
    program.raw({0x8B, 0x16, Com::lo(OLD), Com::hi(OLD)});      // mov dx, [OLD]
    program.raw({0xA1, Com::lo(OLD + 2), Com::hi(OLD + 2)});    // mov ax, [OLD+2]
    program.raw({0x8E, 0xD8}).mov(AX, 0x2515).int_(0x21);        // mov ds, ax
    program.raw({0x0E, 0x1F});                                   // push cs; pop ds
    program.mov(AX, 0x3515).int_(0x21).raw({0x89, 0x1E, Com::lo(AFTER), Com::hi(AFTER)});
    program.raw({0x8C, 0x06, Com::lo(AFTER + 2), Com::hi(AFTER + 2)});
    program.mov(CX, 0).mov(DX, 1000).mov_ah(0x86).int_(0x15);
    program.write(1, DATA, 16).exit(0);
    uint16_t handler = program.here();
    program.patch(handler_at, handler);
    program.raw({0x2E, 0xFF, 0x06, Com::lo(COUNT), Com::hi(COUNT)});  // inc word [cs:COUNT]
    program.raw({0x2E, 0xFF, 0x2E, Com::lo(OLD), Com::hi(OLD)});      // jmp far [cs:OLD]

    auto r = run(program);
    ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
    ASSERT_EQ(r->out.size(), 16u);
    EXPECT_EQ(word_at(r->out, 0), 0x15 * 8) << "DOS gives the ROM's entry for a vector nobody set";
    EXPECT_EQ(word_at(r->out, 2), 0xF000);
    EXPECT_EQ(word_at(r->out, 8), handler);
    EXPECT_EQ(word_at(r->out, 10), varno8::dosrun::LOAD_SEGMENT);
    EXPECT_EQ(word_at(r->out, 12), 0x15 * 8);
    EXPECT_EQ(word_at(r->out, 14), 0xF000);
    EXPECT_EQ(word_at(r->out, 4), 1) << "the handler ran for the hooked call only";
    EXPECT_EQ(r->out[6] & CARRY, 0) << "the wait through the chain worked";
    EXPECT_EQ(varno8::sim::clock_now(&r->machine->clock), 2u * 1000000u);
}

TEST(DosrunBreak, Int23hComesFromTheCallsThatCheckAndItsIretRepeatsTheCall)
{
    // INT 23h counts its calls and returns. Then, with the keys Ctrl-C, y,
    // Ctrl-C, x, Ctrl-C: 0Bh breaks and, made again, finds y; 07h takes y;
    // 08h breaks and, made again, takes x; 07h takes Ctrl-C as a key.
    const uint16_t COUNT = DATA + 8;
    Com program;
    size_t handler_at = program.mov_dx_later();
    program.mov(AX, 0x2523).int_(0x21);
    program.mov_ah(0x0B).int_(0x21).store_al(DATA);
    program.mov_ah(0x07).int_(0x21).store_al(DATA + 1);
    program.mov_ah(0x08).int_(0x21).store_al(DATA + 2);
    program.mov_ah(0x07).int_(0x21).store_al(DATA + 3);
    program.write(1, DATA, 4).write(1, COUNT, 2).exit(0);
    program.patch(handler_at, program.here());
    program.raw({0x2E, 0xFF, 0x06, Com::lo(COUNT), Com::hi(COUNT)});  // inc word [cs:COUNT]
    program.raw({0xCF});                                              // iret

    RunSetup setup;
    setup.keys = {3, 'y', 3, 'x', 3};
    auto r = run(program, setup);
    ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
    EXPECT_EQ(r->out, std::string("\xFFyx\x03\x02\x00", 6));
}

TEST(DosrunClobber, AnsweredInterruptsChangeUpperHalvesAndFsGsOnly)
{
    // The 32-bit registers and FS, GS after INT 1Ah B101h (PCI BIOS
    // present) and after INT 21h 0Bh, as the program had set them.
    Com program;
    for (testcom::Reg16 reg : {AX, CX, DX, BX, testcom::BP, SI, DI}) {
        program.mov32(reg, 0xA5A50000u | (uint32_t)reg);
        program.mov(reg, (uint16_t)reg);
    }
    program.mov(AX, 0x1234).fs_from_ax().mov(AX, 0x5678).gs_from_ax();
    auto dump = [&](uint16_t at) {
        const testcom::Reg16 order[] = {AX, BX, CX, DX, SI, DI, testcom::BP, testcom::SP};
        for (size_t i = 0; i < 8; i++)
            program.store32(order[i], (uint16_t)(at + 4 * i));
        program.store_fs((uint16_t)(at + 32)).store_gs((uint16_t)(at + 34));
    };
    program.mov(AX, 0xB101).int_(0x1A);
    dump(DATA);
    program.mov(AX, 0x0B00).int_(0x21);
    dump(DATA + 36);
    program.write(1, DATA, 72).exit(0);

    RunSetup plain;
    RunSetup clobbering;
    clobbering.pc.clobber_registers = true;
    auto before = run(program, plain);
    auto after = run(program, clobbering);
    ASSERT_EQ(before->outcome.ending, Ending::exited) << before->outcome.message;
    ASSERT_EQ(after->outcome.ending, Ending::exited) << after->outcome.message;
    ASSERT_EQ(before->out.size(), 72u);
    ASSERT_EQ(after->out.size(), 72u);
    const char* names[] = {"EAX", "EBX", "ECX", "EDX", "ESI", "EDI", "EBP", "ESP"};
    for (size_t call = 0; call < 2; call++) {
        size_t base = call * 36;
        for (size_t i = 0; i < 8; i++) {
            SCOPED_TRACE(testing::Message() << "call " << call << " " << names[i]);
            size_t at = base + 4 * i;
            EXPECT_EQ(word_at(after->out, at), word_at(before->out, at)) << "the 16-bit result";
            EXPECT_NE(word_at(after->out, at + 2), word_at(before->out, at + 2));
            EXPECT_NE(word_at(after->out, at + 2), 0);
            if (call == 1) {
                EXPECT_NE(word_at(after->out, at + 2), word_at(after->out, at + 2 - 36)) << "the same as last time";
            }
        }
        EXPECT_EQ(word_at(before->out, base + 32), 0x1234);
        EXPECT_EQ(word_at(before->out, base + 34), 0x5678);
        EXPECT_NE(word_at(after->out, base + 32), 0x1234);
        EXPECT_NE(word_at(after->out, base + 34), 0x5678);
    }
    // Without the mode the runner keeps what it does not answer: the upper
    // halves of EBX, ESI, EDI, EBP as the program set them.
    EXPECT_EQ(word_at(before->out, 4 + 2), 0xA5A5);
    EXPECT_EQ(word_at(before->out, 16 + 2), 0xA5A5);
    EXPECT_EQ(word_at(before->out, 20 + 2), 0xA5A5);
    EXPECT_EQ(word_at(before->out, 24 + 2), 0xA5A5);
}

TEST(DosrunOutput, AWriteThatFailsComesBackWithCarryAndTheErrorCode)
{
    Com program;
    program.write_text(1, DATA, "abc").store_ax(DATA + 0x10).store_flags(DATA + 0x12);
    program.write_text(1, DATA + 4, "de").store_ax(DATA + 0x13).store_flags(DATA + 0x15);
    program.write(2, DATA + 0x10, 6).exit(0);
    RunSetup setup;
    setup.stdout_answer = [](size_t n, size_t size) { return n == 0 ? -5L : (long)size; };
    auto r = run(program, setup);
    ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
    EXPECT_EQ(r->out, "de");
    ASSERT_EQ(r->err.size(), 6u);
    EXPECT_EQ(word_at(r->err, 0), 5);
    EXPECT_EQ(r->err[2] & CARRY, CARRY);
    EXPECT_EQ(word_at(r->err, 3), 2);
    EXPECT_EQ(r->err[5] & CARRY, 0);
}

TEST(DosrunWait, ABiosWithoutTheWaitSaysSo)
{
    Com program;
    program.clc().mov(CX, 0).mov(DX, 1000).mov(AX, 0x8677).int_(0x15);
    program.store_ax(DATA + 1).store_flags(DATA).write(1, DATA, 3).exit(0);
    RunSetup setup;
    setup.pc.bios_wait = false;
    auto r = run(program, setup);
    ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
    ASSERT_EQ(r->out.size(), 3u);
    EXPECT_EQ(r->out[0] & CARRY, CARRY);
    EXPECT_EQ(word_at(r->out, 1), 0x8677) << "AH=86h: function not supported";
    EXPECT_EQ(varno8::sim::clock_now(&r->machine->clock), 0u);
}

}  // namespace

// ---- Files, memory and EXEC: what V8CHECK.COM needs of DOS -------------------

namespace {

// A folder of its own for a test's drive C:, removed afterwards.
struct DriveFolder {
    std::string path;
    DriveFolder()
    {
        char pattern[] = "/tmp/dosrun-drive.XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~DriveFolder() { EXPECT_EQ(std::system(("rm -rf '" + path + "'").c_str()), 0); }
    void put(const std::string& name, const std::string& data) const
    {
        std::ofstream(path + "/" + name, std::ios::binary) << data;
    }
};

// mov [address], bx / es / dx; mov ax, cs
Com& store_bx(Com& c, uint16_t address) { return c.raw({0x89, 0x1E, Com::lo(address), Com::hi(address)}); }
Com& store_dx(Com& c, uint16_t address) { return c.raw({0x89, 0x16, Com::lo(address), Com::hi(address)}); }
Com& store_es(Com& c, uint16_t address) { return c.raw({0x8C, 0x06, Com::lo(address), Com::hi(address)}); }
Com& ax_from_cs(Com& c) { return c.raw({0x8C, 0xC8}); }

}  // namespace

// The file a descriptor is, by device and inode.
bool same_file(int fd, const std::string& path)
{
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TEST(DosrunFiles, APathFindsItsFileOnlyInsideTheDrive)
{
    using varno8::dosrun::DosDevice;
    DriveFolder drive;
    drive.put("log.txt", "x");
    ::mkdir((drive.path + "/Sub").c_str(), 0755);
    drive.put("Sub/Run1.TXT", "y");
    drive.put("nul.txt", "a file DOS never shows");
    DriveFolder outside;
    outside.put("secret.txt", "z");
    ASSERT_EQ(::symlink((outside.path + "/secret.txt").c_str(), (drive.path + "/link.txt").c_str()), 0);
    ASSERT_EQ(::symlink(outside.path.c_str(), (drive.path + "/out").c_str()), 0);
    ASSERT_EQ(::mkfifo((drive.path + "/fifo.txt").c_str(), 0644), 0);
    struct Case {
        const char* dos;
        const char* host;  // under the drive; null when not found
        int error;
        DosDevice device = DosDevice::none;
    };
    const Case cases[] = {
        {"LOG.TXT", "/log.txt", 0},
        {"c:\\log.txt", "/log.txt", 0},
        {"C:/LOG.TXT", "/log.txt", 0},
        {"c:log.txt", "/log.txt", 0},
        {"\\SUB\\RUN1.TXT", "/Sub/Run1.TXT", 0},
        {"sub/run1.txt", "/Sub/Run1.TXT", 0},
        {"NOSUCH.TXT", nullptr, 2},
        {"D:\\LOG.TXT", nullptr, 3},
        {"..\\LOG.TXT", nullptr, 3},
        {"SUB\\..\\LOG.TXT", nullptr, 3},
        {".\\LOG.TXT", nullptr, 3},
        {"LINK.TXT", nullptr, 2},
        {"OUT\\SECRET.TXT", nullptr, 3},
        {"SUB", nullptr, 2},
        {"LONGFILENAME.TXT", nullptr, 2},
        {"NOSUCH\\LOG.TXT", nullptr, 3},
        // A FIFO is no file, and does not hold the open up.
        {"FIFO.TXT", nullptr, 2},
        // A name after which a '\' says it is a folder, or an empty name.
        {"LOG.TXT\\", nullptr, 3},
        {"SUB\\\\RUN1.TXT", nullptr, 3},
        {"\\\\LOG.TXT", nullptr, 3},
        {"SUB\\", nullptr, 3},
        {"\\", nullptr, 3},
        {"C:", nullptr, 3},
        {"", nullptr, 3},
        // DOS's devices, in any case and folder, with any extension; the
        // folders before them must be there.
        {"NUL", nullptr, 0, DosDevice::nul},
        {"nul.txt", nullptr, 0, DosDevice::nul},
        {"C:\\SUB\\NUL", nullptr, 0, DosDevice::nul},
        {"NOSUCH\\NUL", nullptr, 3},
        {"OUT\\NUL", nullptr, 3},
        {"Con", nullptr, 0, DosDevice::con},
        {"AUX.DAT", nullptr, 0, DosDevice::aux},
        {"\\SUB\\PRN", nullptr, 0, DosDevice::prn},
        {"NULL", nullptr, 2},
        {"CONS.TXT", nullptr, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos);
        varno8::dosrun::DosOpen opened = varno8::dosrun::open_dos_path(drive.path, c.dos);
        EXPECT_EQ(opened.fd >= 0, c.host != nullptr);
        EXPECT_EQ(opened.device, c.device);
        if (c.host) {
            EXPECT_TRUE(same_file(opened.fd, drive.path + c.host));
        }
        EXPECT_EQ(opened.dos_error, c.error);
        if (opened.fd >= 0) {
            EXPECT_EQ(::fcntl(opened.fd, F_GETFL) & O_NONBLOCK, 0) << "a file read as any other";
            ::close(opened.fd);
        }
    }
    varno8::dosrun::DosOpen none = varno8::dosrun::open_dos_path("", "LOG.TXT");
    EXPECT_EQ(none.fd, -1) << "no drive, no files";
    EXPECT_EQ(none.dos_error, 2);
}

// While the guest opens SUB\FILE.TXT over and over, another thread swaps
// the folder SUB for a link to a folder outside the drive with a file of
// that name, and back. Every open finds the file inside or no path, never
// the one outside. Bounded: a fixed number of opens.
TEST(DosrunFiles, AFolderSwappedForALinkDuringTheOpensIsNeverFollowed)
{
    const uint16_t OPENS = 60000;
    DriveFolder drive;
    ::mkdir((drive.path + "/sub").c_str(), 0755);
    drive.put("sub/file.txt", "y");
    DriveFolder outside;
    outside.put("FILE.TXT", "z");
    const std::string sub = drive.path + "/sub", away = drive.path + "/away";

    // mov si, OPENS
    // again: mov dx, NAME; mov ax, 3D00h; int 21h; jc failed
    //        mov bx, ax; mov cx, 1; mov dx, BYTE; mov byte [BYTE], 0; mov ah, 3Fh; int 21h
    //        mov ah, 3Eh; int 21h
    //        cmp byte [BYTE], 'z'; jne inside; inc word [OUTSIDE]
    // inside: inc word [OPENED]; jmp next
    // failed: inc word [FAILED]
    // next:  dec si; jnz again
    const uint16_t NAME = DATA + 0x100, BYTE = DATA + 0x40, OPENED = DATA, FAILED = DATA + 2, OUTSIDE = DATA + 4;
    Com program;
    program.poke(NAME, std::string("SUB\\FILE.TXT", 13)).poke(DATA, std::string(6, '\0'));
    program.mov(SI, OPENS);
    size_t again = program.bytes.size();
    program.mov(DX, NAME).mov(AX, 0x3D00).int_(0x21).raw({0x72, 0x00});  // jc failed
    size_t jc_failed = program.bytes.size() - 1;
    program.raw({0x89, 0xC3}).mov(CX, 1).mov(DX, BYTE).raw({0xC6, 0x06, Com::lo(BYTE), Com::hi(BYTE), 0x00});
    program.mov_ah(0x3F).int_(0x21).mov_ah(0x3E).int_(0x21);
    program.raw({0x80, 0x3E, Com::lo(BYTE), Com::hi(BYTE), 'z', 0x75, 0x04});  // cmp byte [BYTE], 'z'; jne +4
    program.raw({0xFF, 0x06, Com::lo(OUTSIDE), Com::hi(OUTSIDE)});            // inc word [OUTSIDE]
    program.raw({0xFF, 0x06, Com::lo(OPENED), Com::hi(OPENED), 0xEB, 0x04});  // inc word [OPENED]; jmp next
    program.bytes[jc_failed] = (uint8_t)(program.bytes.size() - jc_failed - 1);
    program.raw({0xFF, 0x06, Com::lo(FAILED), Com::hi(FAILED)});  // failed: inc word [FAILED]
    program.raw({0x4E, 0x75});                                     // next: dec si; jnz again
    program.raw({(uint8_t)(again - program.bytes.size() - 1)});
    program.write(1, DATA, 6).exit(0);

    // The link waits beside the folder; each swap exchanges the two names
    // at once, so SUB is always there, the folder or the link in turn.
    ASSERT_EQ(::symlink(outside.path.c_str(), away.c_str()), 0);
    std::atomic<bool> done{false}, swapper_ended{false};
    std::atomic<long> swaps{0};
    std::atomic<int> swap_error{0};
    std::thread swapper([&] {
        while (!done) {
            if (::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, away.c_str(), RENAME_EXCHANGE) != 0) {
                swap_error = errno;
                break;
            }
            swaps++;
            // A pause as short as the timer gives (about 60 us): each state
            // lasts about as long as an open takes, where a check and an
            // open by name would part.
            ::usleep(2);
        }
        swapper_ended = true;
    });
    while (swaps == 0 && !swapper_ended)  // swapping before the first open
        std::this_thread::yield();
    RunSetup setup;
    setup.pc.drive_folder = drive.path;
    setup.budget = 0;
    auto r = run(program, setup);
    done = true;
    swapper.join();
    ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
    ASSERT_EQ(r->out.size(), 6u);
    unsigned opened = word_at(r->out, 0), failed = word_at(r->out, 2), outside_reads = word_at(r->out, 4);
    std::printf("%u opens during %ld swaps: %u found the file inside, %u no path, %u the file outside\n", OPENS,
                (long)swaps, opened - outside_reads, failed, outside_reads);
    EXPECT_EQ(opened + failed, OPENS);
    EXPECT_EQ(outside_reads, 0u) << "an open followed the link out of the drive";
    EXPECT_GT(opened, 0u) << "the file inside was never found";
    EXPECT_EQ(swap_error, 0) << "renameat2(RENAME_EXCHANGE): " << std::strerror(swap_error);
    EXPECT_GT(swaps, 0);
}

// What a program is told, as DOS tells it: a name longer than any DOS
// path is no path (the run goes on); NUL opens as a device that reads
// nothing, also where the drive has a file nul.txt; a name a '\' follows
// is no file.
TEST(DosrunFiles, OverlongNamesNulAndATrailingBackslashAnswerAsDos)
{
    DriveFolder drive;
    drive.put("log.txt", "x");
    drive.put("nul.txt", "not DOS's NUL");
    const uint16_t LONG = DATA + 0x200, NUL = DATA + 0x100, SLASHED = DATA + 0x120, BLOCK = DATA + 0x140;
    const uint16_t BUFFER = DATA + 0x180, OUT = DATA;
    Com program;
    program.poke(LONG, std::string(200, 'A') + '\0').poke(NUL, std::string("c:\\Nul.TXT", 11));
    program.poke(SLASHED, std::string("LOG.TXT\\", 9)).poke(BLOCK, std::string(14, '\0'));
    program.mov(DX, LONG).mov(AX, 0x3D00).int_(0x21).store_ax(OUT).store_flags(OUT + 2);
    program.raw({0x0E, 0x07});  // push cs; pop es
    program.mov(DX, LONG).mov(BX, BLOCK).mov(AX, 0x4B00).int_(0x21).store_ax(OUT + 4).store_flags(OUT + 6);
    program.mov(DX, SLASHED).mov(AX, 0x3D00).int_(0x21).store_ax(OUT + 8).store_flags(OUT + 10);
    program.mov(DX, NUL).mov(AX, 0x3D00).int_(0x21).raw({0x89, 0xC3}).store_flags(OUT + 12);  // mov bx, ax
    program.mov(CX, 10).mov(DX, BUFFER).mov_ah(0x3F).int_(0x21).store_ax(OUT + 14).store_flags(OUT + 16);
    program.mov(AX, 0x4400).int_(0x21);
    store_dx(program, OUT + 18);
    program.mov_ah(0x3E).int_(0x21).store_flags(OUT + 20);
    program.write(1, OUT, 22).exit(0);
    RunSetup setup;
    setup.pc.drive_folder = drive.path;
    auto r = run(program, setup);
    ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
    ASSERT_EQ(r->out.size(), 22u);
    EXPECT_EQ(word_at(r->out, 0), 3) << "an open of a 200-byte name: path not found";
    EXPECT_EQ(r->out[2] & CARRY, CARRY);
    EXPECT_EQ(word_at(r->out, 4), 3) << "an EXEC of it";
    EXPECT_EQ(r->out[6] & CARRY, CARRY);
    EXPECT_EQ(word_at(r->out, 8), 3) << "LOG.TXT\\ is no file";
    EXPECT_EQ(r->out[10] & CARRY, CARRY);
    EXPECT_EQ(r->out[12] & CARRY, 0) << "NUL opens";
    EXPECT_EQ(word_at(r->out, 14), 0) << "and reads nothing";
    EXPECT_EQ(r->out[16] & CARRY, 0);
    EXPECT_EQ(word_at(r->out, 18), 0x84) << "a device, the NUL device";
    EXPECT_EQ(r->out[20] & CARRY, 0);
}

// CON, AUX and PRN are devices the runner has none of: an open of one
// stops the run and names it, rather than opening a file of that name.
TEST(DosrunFiles, TheOtherDevicesAreNamedAsNotProvided)
{
    DriveFolder drive;
    drive.put("con", "a file");
    drive.put("aux.txt", "a file");
    for (std::string name : {"CON", "aux.txt", "C:\\PRN"}) {
        SCOPED_TRACE(name);
        Com program;
        program.poke(DATA, name + '\0').mov(DX, DATA).mov(AX, 0x3D00).int_(0x21).exit(0);
        RunSetup setup;
        setup.pc.drive_folder = drive.path;
        auto r = run(program, setup);
        EXPECT_EQ(r->outcome.ending, Ending::unsupported);
        std::string device = name == "aux.txt" ? "AUX" : name == "CON" ? "CON" : "PRN";
        EXPECT_EQ(r->outcome.message.rfind("unsupported INT 21h AH=3Dh (open of the device " + device + ") at ", 0), 0u)
            << r->outcome.message;
    }
}

TEST(DosrunFiles, OpenReadAndCloseAFileOfTheDrive)
{
    DriveFolder drive;
    drive.put("log.txt", "Tx channel 1 : TX : A  Count: 0\r\n");
    const uint16_t NAME = DATA + 0x100, MISSING = DATA + 0x120, BUFFER = DATA + 0x200, OUT = DATA;
    Com program;
    program.poke(NAME, std::string("C:\\LOG.TXT", 11)).poke(MISSING, std::string("..\\LOG.TXT", 11));
    program.mov(DX, NAME).mov(AX, 0x3D00).int_(0x21).store_ax(OUT).raw({0x89, 0xC3}).store_flags(OUT + 2);  // open; mov bx, ax
    program.mov(CX, 10).mov(DX, BUFFER).mov_ah(0x3F).int_(0x21).store_ax(OUT + 4);          // read 10
    program.mov(CX, 100).mov(DX, BUFFER + 10).mov_ah(0x3F).int_(0x21).store_ax(OUT + 6);    // the rest
    program.mov(CX, 100).mov(DX, BUFFER + 100).mov_ah(0x3F).int_(0x21).store_ax(OUT + 8);   // end: 0
    program.mov(CX, 1).mov(DX, BUFFER).mov_ah(0x40).int_(0x21).store_ax(OUT + 10).store_flags(OUT + 12);
    program.mov_ah(0x3E).int_(0x21).store_flags(OUT + 14);                                   // close
    program.mov_ah(0x3E).int_(0x21).store_ax(OUT + 16).store_flags(OUT + 18);                // again: 6
    program.mov(DX, MISSING).mov(AX, 0x3D00).int_(0x21).store_ax(OUT + 20).store_flags(OUT + 22);
    program.mov(DX, NAME).mov(AX, 0x3D01).int_(0x21).store_ax(OUT + 24).store_flags(OUT + 26);  // for writing
    program.write(1, OUT, 28).write(1, BUFFER, 33).exit(0);
    RunSetup setup;
    setup.pc.drive_folder = drive.path;
    auto r = run(program, setup);
    ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
    ASSERT_EQ(r->out.size(), 28u + 33u);
    EXPECT_EQ(word_at(r->out, 0), 5) << "the first file handle after the five standard ones";
    EXPECT_EQ(r->out[2] & CARRY, 0);
    EXPECT_EQ(word_at(r->out, 4), 10);
    EXPECT_EQ(word_at(r->out, 6), 23);
    EXPECT_EQ(word_at(r->out, 8), 0);
    EXPECT_EQ(word_at(r->out, 10), 5) << "writing a file opened for reading: access denied";
    EXPECT_EQ(r->out[12] & CARRY, CARRY);
    EXPECT_EQ(r->out[14] & CARRY, 0);
    EXPECT_EQ(word_at(r->out, 16), 6) << "closed twice: invalid handle";
    EXPECT_EQ(r->out[18] & CARRY, CARRY);
    EXPECT_EQ(word_at(r->out, 20), 3) << "a path out of the drive";
    EXPECT_EQ(r->out[22] & CARRY, CARRY);
    EXPECT_EQ(word_at(r->out, 24), 5) << "the drive is read-only";
    EXPECT_EQ(r->out.substr(28), "Tx channel 1 : TX : A  Count: 0\r\n");
}

TEST(DosrunExec, AChildComRunsInTheMemoryItsParentFreedAndItsEndComesBack)
{
    DriveFolder drive;
    // The child: its command tail, a vector of its own for INT 23h, its
    // PSP's parent and stack, then errorlevel 7.
    Com child;
    child.write(1, 0x81, 3);
    child.mov(DX, 0x0123).mov(AX, 0x2523).int_(0x21);
    child.raw({0xA1, 0x16, 0x00}).store_ax(DATA);        // mov ax, [16h]: the parent's PSP
    child.raw({0x89, 0xE0}).store_ax(DATA + 2);          // mov ax, sp
    ax_from_cs(child).store_ax(DATA + 4);
    child.write(1, DATA, 6).exit(7);
    drive.put("child.com", std::string(child.bytes.begin(), child.bytes.end()));

    const uint16_t NAME = DATA + 0x100, BLOCK = DATA + 0x140, TAIL = DATA + 0x160, OUT = DATA;
    Com parent;
    parent.poke(NAME, std::string("CHILD.COM", 10)).poke(TAIL, std::string("\x03 AB\r", 5));
    parent.poke(BLOCK, std::string(14, '\0'));
    ax_from_cs(parent).store_ax(BLOCK + 4).store_ax(BLOCK + 8).store_ax(BLOCK + 12);
    parent.mov(AX, TAIL).store_ax(BLOCK + 2).mov(AX, 0x5C).store_ax(BLOCK + 6).mov(AX, 0x6C).store_ax(BLOCK + 10);
    // Not shrunk yet: DOS gave it all memory, there is none for a child.
    parent.mov(DX, NAME).mov(BX, BLOCK).mov(AX, 0x4B00).int_(0x21).store_ax(OUT).store_flags(OUT + 2);
    parent.mov(BX, 0x1000).mov_ah(0x4A).int_(0x21).store_flags(OUT + 4);  // ES is the PSP
    parent.raw({0x89, 0xE0}).store_ax(OUT + 6);                           // mov ax, sp
    parent.mov(BX, BLOCK).mov(DX, NAME).mov(AX, 0x4B00).int_(0x21).store_flags(OUT + 8);
    parent.raw({0x89, 0xE0}).store_ax(OUT + 10);                          // mov ax, sp
    parent.mov_ah(0x4D).int_(0x21).store_ax(OUT + 12);
    parent.mov_ah(0x4D).int_(0x21).store_ax(OUT + 14);
    parent.mov(AX, 0x3523).int_(0x21);
    store_bx(parent, OUT + 16);
    parent.raw({0x0E, 0x07});  // push cs; pop es
    parent.mov(DX, NAME + 1).mov(BX, BLOCK).mov(AX, 0x4B00).int_(0x21).store_ax(OUT + 18);  // "HILD.COM"
    parent.write(1, OUT, 20).exit(0);

    RunSetup setup;
    setup.pc.drive_folder = drive.path;
    auto r = run(parent, setup);
    ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
    EXPECT_EQ(r->outcome.status, 0) << "the parent's own errorlevel, after the child's";
    ASSERT_EQ(r->out.size(), 3u + 6u + 20u);
    EXPECT_EQ(r->out.substr(0, 3), " AB") << "the child's command tail";
    std::string child_out = r->out.substr(3, 6);
    EXPECT_EQ(word_at(child_out, 0), varno8::dosrun::LOAD_SEGMENT) << "its parent's PSP";
    EXPECT_EQ(word_at(child_out, 2), 0xFFFE) << "a stack at the top of its 64 KiB";
    EXPECT_EQ(word_at(child_out, 4), varno8::dosrun::LOAD_SEGMENT + 0x1000) << "right after what the parent kept";
    std::string out = r->out.substr(9);
    EXPECT_EQ(word_at(out, 0), 8) << "no memory before the parent frees some";
    EXPECT_EQ(out[2] & CARRY, CARRY);
    EXPECT_EQ(out[4] & CARRY, 0);
    EXPECT_EQ(out[8] & CARRY, 0);
    EXPECT_EQ(word_at(out, 10), word_at(out, 6)) << "the parent's stack as it was";
    EXPECT_EQ(word_at(out, 12), 0x0007) << "ended normally with errorlevel 7";
    EXPECT_EQ(word_at(out, 14), 0x0000) << "given once";
    EXPECT_EQ(word_at(out, 16), 0x23 * 8) << "the child's INT 23h vector went with it";
    EXPECT_EQ(word_at(out, 18), 2) << "a program that is not there";
}

TEST(DosrunExec, TheEnvironmentEndsWithTheProgramsPathAndTheChildGetsItsOwn)
{
    DriveFolder drive;
    // The child writes the end of its environment: from after the first
    // double NUL, 20 bytes.
    Com child;
    child.raw({0x8E, 0x1E, 0x2C, 0x00});  // mov ds, [2Ch]
    child.raw({0x31, 0xF6});              // xor si, si
    size_t loop = child.bytes.size();
    child.raw({0x46, 0x80, 0x7C, 0xFF, 0x00, 0x75});  // inc si; cmp byte [si-1], 0; jne loop
    child.raw({(uint8_t)(loop - child.bytes.size() - 1)});
    child.raw({0x80, 0x3C, 0x00, 0x75});  // cmp byte [si], 0; jne loop
    child.raw({(uint8_t)(loop - child.bytes.size() - 1)});
    child.raw({0x46, 0x89, 0xF2});        // inc si; mov dx, si
    child.mov(BX, 1).mov(CX, 20).mov_ah(0x40).int_(0x21).exit(0);
    drive.put("CHILD.COM", std::string(child.bytes.begin(), child.bytes.end()));

    const uint16_t NAME = DATA + 0x100, BLOCK = DATA + 0x140, TAIL = DATA + 0x160;
    Com parent;
    parent.poke(NAME, std::string("child.com", 10)).poke(TAIL, std::string("\0\r", 2));
    parent.poke(BLOCK, std::string(14, '\0'));
    ax_from_cs(parent).store_ax(BLOCK + 4).store_ax(BLOCK + 8).store_ax(BLOCK + 12);
    parent.mov(AX, TAIL).store_ax(BLOCK + 2);
    parent.mov(BX, 0x1000).mov_ah(0x4A).int_(0x21);
    parent.mov(BX, BLOCK).mov(DX, NAME).mov(AX, 0x4B00).int_(0x21);
    // Its own environment's end, the same way.
    parent.raw({0x8E, 0x1E, 0x2C, 0x00, 0x31, 0xF6});
    loop = parent.bytes.size();
    parent.raw({0x46, 0x80, 0x7C, 0xFF, 0x00, 0x75});
    parent.raw({(uint8_t)(loop - parent.bytes.size() - 1)});
    parent.raw({0x80, 0x3C, 0x00, 0x75});
    parent.raw({(uint8_t)(loop - parent.bytes.size() - 1)});
    parent.raw({0x46, 0x89, 0xF2});
    parent.mov(BX, 1).mov(CX, 20).mov_ah(0x40).int_(0x21).exit(0);

    RunSetup setup;
    setup.pc.drive_folder = drive.path;
    setup.pc.program_name = "V8CHECK.COM";
    auto r = run(parent, setup);
    ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
    ASSERT_EQ(r->out.size(), 40u);
    EXPECT_EQ(r->out.substr(0, 20), std::string("\x01\x00" "C:\\CHILD.COM\0\0\0\0\0\0", 20))
        << "the path it was started by, made whole";
    EXPECT_EQ(r->out.substr(20), std::string("\x01\x00" "C:\\V8CHECK.COM\0\0\0\0", 20));
}

TEST(DosrunExec, AParentsInt21hHookSeesTheChildsWrites)
{
    DriveFolder drive;
    Com child;
    child.write_text(1, DATA, "from the child\r\n").exit(0);
    drive.put("CHILD.COM", std::string(child.bytes.begin(), child.bytes.end()));

    // The hook counts AH=40h calls and chains to the vector it found.
    const uint16_t NAME = DATA + 0x100, BLOCK = DATA + 0x140, TAIL = DATA + 0x160, OLD = DATA + 0x180,
                   COUNT = DATA + 0x184;
    Com parent;
    parent.poke(NAME, std::string("CHILD.COM", 10)).poke(TAIL, std::string("\0\r", 2));
    parent.poke(BLOCK, std::string(14, '\0')).poke(COUNT, std::string(2, '\0'));
    ax_from_cs(parent).store_ax(BLOCK + 4).store_ax(BLOCK + 8).store_ax(BLOCK + 12);
    parent.mov(AX, TAIL).store_ax(BLOCK + 2);
    parent.mov(AX, 0x3521).int_(0x21);
    store_bx(parent, OLD);
    store_es(parent, OLD + 2);
    size_t handler_at = parent.mov_dx_later();
    parent.mov(AX, 0x2521).int_(0x21);
    parent.raw({0x0E, 0x07});  // push cs; pop es
    parent.mov(BX, 0x1000).mov_ah(0x4A).int_(0x21);
    parent.mov(BX, BLOCK).mov(DX, NAME).mov(AX, 0x4B00).int_(0x21);
    parent.write(1, COUNT, 2).exit(0);
    parent.patch(handler_at, parent.here());
    parent.raw({0x80, 0xFC, 0x40, 0x75, 0x05});                       // cmp ah, 40h; jne +5
    parent.raw({0x2E, 0xFF, 0x06, Com::lo(COUNT), Com::hi(COUNT)});  // inc word [cs:COUNT]
    parent.raw({0x2E, 0xFF, 0x2E, Com::lo(OLD), Com::hi(OLD)});      // jmp far [cs:OLD]
    (void)store_dx;

    RunSetup setup;
    setup.pc.drive_folder = drive.path;
    auto r = run(parent, setup);
    ASSERT_EQ(r->outcome.ending, Ending::exited) << r->outcome.message;
    EXPECT_EQ(r->out, std::string("from the child\r\n\x02\x00", 18)) << "the child's write and the parent's own";
}
