// The boot sector of VARNO8.IMG on a bare emulated PC (Unicorn, with a
// BIOS of this test's own: the screen, a disk that fails, the keyboard),
// as an 8086, a 286 and a 386: the CPU check must stop the older two with
// its line before any 386 instruction, and a 386 must get as far as the
// disk, whose failure it shows with the BIOS's code.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum class Cpu { i8086, i286, i386 };

struct Pc {
    uc_engine* uc = nullptr;
    Cpu cpu = Cpu::i386;
    std::string screen;  // INT 10h AH=0Eh
    std::string stopped_by;
    std::vector<uint8_t> disk_calls;  // AH of each INT 13h
    bool pushf_done = false;
};

uint16_t reg16(uc_engine* uc, int reg)
{
    uint64_t value = 0;
    uc_reg_read(uc, reg, &value);
    return (uint16_t)value;
}

void set_reg16(uc_engine* uc, int reg, uint16_t value)
{
    uint64_t wide = value;
    uc_reg_write(uc, reg, &wide);
}

void set_carry(uc_engine* uc, bool on)
{
    uint64_t flags = 0;
    uc_reg_read(uc, UC_X86_REG_EFLAGS, &flags);
    flags = on ? flags | 1 : flags & ~(uint64_t)1;
    uc_reg_write(uc, UC_X86_REG_EFLAGS, &flags);
}

void stop(Pc* pc, const std::string& why)
{
    if (pc->stopped_by.empty())
        pc->stopped_by = why;
    uc_emu_stop(pc->uc);
}

// The older CPUs as a program tells them apart: what PUSHF shows of FLAGS
// bits 12 to 15, and no 32-bit operand or address size prefix.
void on_code(uc_engine* uc, uint64_t address, uint32_t, void* user)
{
    Pc* pc = static_cast<Pc*>(user);
    if (pc->cpu == Cpu::i386)
        return;
    if (pc->pushf_done) {
        pc->pushf_done = false;
        uint32_t at = (uint32_t)reg16(uc, UC_X86_REG_SS) * 16 + reg16(uc, UC_X86_REG_SP);
        uint8_t high = 0;
        uc_mem_read(uc, at + 1, &high, 1);
        high = pc->cpu == Cpu::i8086 ? (uint8_t)(high | 0xF0) : (uint8_t)(high & 0x0F);
        uc_mem_write(uc, at + 1, &high, 1);
    }
    uint8_t opcode = 0;
    uc_mem_read(uc, address, &opcode, 1);
    if (opcode == 0x66 || opcode == 0x67)
        stop(pc, "a 386 instruction");
    pc->pushf_done = opcode == 0x9C;
}

void on_interrupt(uc_engine* uc, uint32_t number, void* user)
{
    Pc* pc = static_cast<Pc*>(user);
    uint16_t ax = reg16(uc, UC_X86_REG_AX);
    switch (number) {
    case 0x10:
        if (ax >> 8 == 0x0E)
            pc->screen += (char)(ax & 0xFF);
        break;
    case 0x13:  // every disk call fails: "timeout, not ready"
        pc->disk_calls.push_back((uint8_t)(ax >> 8));
        set_reg16(uc, UC_X86_REG_AX, 0x8000);
        set_carry(uc, true);
        break;
    case 0x16:
        stop(pc, "waits for a key");
        break;
    default:
        stop(pc, "INT " + std::to_string(number));
        break;
    }
}

Pc boot(Cpu cpu)
{
    std::ifstream in(VARNO8_IMG, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string loader = s.str().substr(0, 512);  // its parameter block filled in
    Pc pc;
    pc.cpu = cpu;
    EXPECT_GE(loader.size(), 512u);
    EXPECT_EQ(uc_open(UC_ARCH_X86, UC_MODE_16, &pc.uc), UC_ERR_OK);
    uc_mem_map(pc.uc, 0, 0x100000, UC_PROT_ALL);
    uc_mem_write(pc.uc, 0x7C00, loader.data(), 512);  // the BIOS loads the boot sector only
    uc_hook code, interrupt;
    uc_hook_add(pc.uc, &code, UC_HOOK_CODE, (void*)on_code, &pc, 1, 0);
    uc_hook_add(pc.uc, &interrupt, UC_HOOK_INTR, (void*)on_interrupt, &pc, 1, 0);
    for (int reg : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
        set_reg16(pc.uc, reg, 0);
    set_reg16(pc.uc, UC_X86_REG_SP, 0x7000);
    set_reg16(pc.uc, UC_X86_REG_DX, 0x0000);  // booted from drive A:
    uc_err err = uc_emu_start(pc.uc, 0x7C00, 0xFFFFFFFF, 0, 100000);
    if (pc.stopped_by.empty())
        pc.stopped_by = err == UC_ERR_OK ? "halted or ran out" : uc_strerror(err);
    uc_close(pc.uc);
    return pc;
}

TEST(BootSector, OnAnOlderCpuThanThe386ItStopsWithOneLine)
{
    for (Cpu cpu : {Cpu::i8086, Cpu::i286}) {
        SCOPED_TRACE(cpu == Cpu::i8086 ? "8086" : "286");
        Pc pc = boot(cpu);
        EXPECT_EQ(pc.screen, "VARNO8 needs a 386 or later CPU.\r\n");
        EXPECT_EQ(pc.stopped_by, "halted or ran out") << "it must halt, not go on";
        EXPECT_TRUE(pc.disk_calls.empty());
    }
}

TEST(BootSector, OnA386AFailedReadIsShownWithTheBiosCode)
{
    Pc pc = boot(Cpu::i386);
    EXPECT_EQ(pc.screen, "Boot disk read error 80h.\r\nPress any key to try again.\r\n");
    EXPECT_EQ(pc.stopped_by, "waits for a key");
    // Three reads (AH=02h), each failed one followed by a reset (AH=00h).
    EXPECT_EQ(pc.disk_calls, (std::vector<uint8_t>{2, 0, 2, 0, 2, 0}));
}

}  // namespace
