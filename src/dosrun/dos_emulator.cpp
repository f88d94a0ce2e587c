#include "dos_emulator.h"

#include <unicorn/unicorn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace varno8::dosrun {

namespace {

const uint32_t SEGMENT_SIZE = 0x10000;
const uint32_t FLAG_CARRY = 0x0001;
const uint32_t FLAG_ZERO = 0x0040;
const uint8_t OPCODE_INT = 0xCD;

uint32_t linear(uint16_t segment, uint16_t offset)
{
    return (uint32_t)segment * 16 + offset;
}

std::string format(const char* text, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* text, ...)
{
    char line[256];
    va_list args;
    va_start(args, text);
    std::vsnprintf(line, sizeof line, text, args);
    va_end(args);
    return line;
}

struct Session {
    uc_engine* uc = nullptr;
    sim::Machine* machine = nullptr;
    const DosConsole* console = nullptr;
    bool stopped = false;
    Outcome outcome;
    uint64_t last_pc = 0;  // linear address of the instruction under way
    // Filled by the unmapped-memory hook for the fault message.
    std::string memory_fault;
    uint16_t fault_cs = 0, fault_ip = 0;
};

uint16_t get16(Session* s, int reg)
{
    uint64_t value = 0;
    uc_reg_read(s->uc, reg, &value);
    return (uint16_t)value;
}

void set16(Session* s, int reg, uint16_t value)
{
    uint64_t wide = value;
    uc_reg_write(s->uc, reg, &wide);
}

uint32_t get_flags(Session* s)
{
    uint64_t value = 0;
    uc_reg_read(s->uc, UC_X86_REG_EFLAGS, &value);
    return (uint32_t)value;
}

void set_flag(Session* s, uint32_t flag, bool on)
{
    uint64_t flags = get_flags(s);
    flags = on ? (flags | flag) : (flags & ~(uint64_t)flag);
    uc_reg_write(s->uc, UC_X86_REG_EFLAGS, &flags);
}

void set_al(Session* s, uint8_t value)
{
    set16(s, UC_X86_REG_AX, (uint16_t)((get16(s, UC_X86_REG_AX) & 0xFF00) | value));
}

void stop(Session* s, Ending ending, int status, const std::string& message)
{
    if (s->stopped)
        return;
    s->stopped = true;
    s->outcome.ending = ending;
    s->outcome.status = status;
    s->outcome.message = message;
    uc_emu_stop(s->uc);
}

void stop_unsupported(Session* s, uint32_t intno, uint16_t cs, uint16_t ip, const char* detail = "")
{
    uint8_t ah = (uint8_t)(get16(s, UC_X86_REG_AX) >> 8);
    stop(s, Ending::unsupported, EXIT_UNSUPPORTED,
         format("unsupported INT %02Xh AH=%02Xh%s at %04X:%04X", intno, ah, detail, cs, ip));
}

// Reads offset..offset+size-1 of a segment, wrapping at 64 KiB as real
// mode does. False when part of it is outside the emulated memory.
bool read_far(Session* s, uint16_t segment, uint16_t offset, size_t size, std::string* out)
{
    out->assign(size, '\0');
    size_t first = size < SEGMENT_SIZE - offset ? size : SEGMENT_SIZE - offset;
    if (uc_mem_read(s->uc, linear(segment, offset), &(*out)[0], first) != UC_ERR_OK)
        return false;
    if (first < size && uc_mem_read(s->uc, linear(segment, 0), &(*out)[first], size - first) != UC_ERR_OK)
        return false;
    return true;
}

void dos_write(Session* s, int handle, const std::string& data)
{
    if (!data.empty())
        s->console->write(handle, data.data(), data.size());
}

// INT 21h. at is the address of the INT instruction, for messages.
void dos_service(Session* s, uint16_t cs, uint16_t at)
{
    uint16_t ax = get16(s, UC_X86_REG_AX);
    uint8_t ah = (uint8_t)(ax >> 8);
    uint16_t dx = get16(s, UC_X86_REG_DX);
    uint16_t ds = get16(s, UC_X86_REG_DS);
    std::string data;
    switch (ah) {
    case 0x00:
        stop(s, Ending::exited, 0, "");
        return;
    case 0x02:  // character output
        dos_write(s, 1, std::string(1, (char)(dx & 0xFF)));
        set_al(s, (uint8_t)dx);
        return;
    case 0x06:  // direct console I/O: DL = FFh asks for a key without waiting
        if ((dx & 0xFF) == 0xFF) {
            bool waiting = s->console->kbhit() != 0;
            set_al(s, waiting ? (uint8_t)s->console->getch() : 0);
            set_flag(s, FLAG_ZERO, !waiting);
        } else {
            dos_write(s, 1, std::string(1, (char)(dx & 0xFF)));
            set_al(s, (uint8_t)dx);
        }
        return;
    case 0x07:  // key input without echo, waits
    case 0x08:
        set_al(s, (uint8_t)s->console->getch());
        return;
    case 0x09: {  // '$'-terminated string
        std::string text;
        if (!read_far(s, ds, dx, SEGMENT_SIZE, &text)) {
            stop(s, Ending::fault, EXIT_FAULT,
                 format("INT 21h AH=09h string at %04X:%04X is outside memory, at %04X:%04X", ds, dx, cs, at));
            return;
        }
        size_t end = text.find('$');
        if (end == std::string::npos) {
            stop(s, Ending::fault, EXIT_FAULT,
                 format("INT 21h AH=09h string at %04X:%04X has no '$', at %04X:%04X", ds, dx, cs, at));
            return;
        }
        dos_write(s, 1, text.substr(0, end));
        set_al(s, '$');
        return;
    }
    case 0x0B:  // input status
        set_al(s, s->console->kbhit() ? 0xFF : 0x00);
        return;
    case 0x40: {  // write to a handle
        uint16_t handle = get16(s, UC_X86_REG_BX);
        uint16_t count = get16(s, UC_X86_REG_CX);
        if (handle != 1 && handle != 2) {
            stop_unsupported(s, 0x21, cs, at, format(" on handle %u", handle).c_str());
            return;
        }
        if (!read_far(s, ds, dx, count, &data)) {
            stop(s, Ending::fault, EXIT_FAULT,
                 format("INT 21h AH=40h buffer at %04X:%04X is outside memory, at %04X:%04X", ds, dx, cs, at));
            return;
        }
        dos_write(s, handle, data);
        set16(s, UC_X86_REG_AX, count);
        set_flag(s, FLAG_CARRY, false);
        return;
    }
    case 0x4C:
        stop(s, Ending::exited, ax & 0xFF, "");
        return;
    default:
        stop_unsupported(s, 0x21, cs, at);
        return;
    }
}

// INT 15h AH=86h: wait CX:DX microseconds.
void bios_wait(Session* s, uint16_t cs, uint16_t at)
{
    if ((get16(s, UC_X86_REG_AX) >> 8) != 0x86) {
        stop_unsupported(s, 0x15, cs, at);
        return;
    }
    uint32_t us = (uint32_t)get16(s, UC_X86_REG_CX) << 16 | get16(s, UC_X86_REG_DX);
    if (s->machine->clock.is_virtual)
        sim::machine_delay_us(s->machine, us);
    else if (us > 0)
        s->console->sleep_us(us);
    set16(s, UC_X86_REG_AX, (uint16_t)(get16(s, UC_X86_REG_AX) & 0x00FF));
    set_flag(s, FLAG_CARRY, false);
}

// INT 1Ah: the simulated PC's PCI BIOS, as varno8-sim's int86 reaches it.
void pci_bios(Session* s)
{
    REGS regs;
    std::memset(&regs, 0, sizeof regs);
    regs.x.ax = get16(s, UC_X86_REG_AX);
    regs.x.bx = get16(s, UC_X86_REG_BX);
    regs.x.cx = get16(s, UC_X86_REG_CX);
    regs.x.dx = get16(s, UC_X86_REG_DX);
    regs.x.si = get16(s, UC_X86_REG_SI);
    regs.x.di = get16(s, UC_X86_REG_DI);
    regs.x.cflag = (uint16_t)(get_flags(s) & FLAG_CARRY);
    sim::machine_pci_bios(s->machine, &regs);
    set16(s, UC_X86_REG_AX, regs.x.ax);
    set16(s, UC_X86_REG_BX, regs.x.bx);
    set16(s, UC_X86_REG_CX, regs.x.cx);
    set16(s, UC_X86_REG_DX, regs.x.dx);
    set16(s, UC_X86_REG_SI, regs.x.si);
    set16(s, UC_X86_REG_DI, regs.x.di);
    set_flag(s, FLAG_CARRY, regs.x.cflag != 0);
}

const char* exception_name(uint32_t intno)
{
    switch (intno) {
    case 0: return "divide error";
    case 1: return "debug";
    case 3: return "breakpoint";
    case 4: return "overflow";
    case 5: return "bound range";
    case 6: return "invalid opcode";
    case 7: return "no coprocessor";
    case 12: return "stack fault";
    case 13: return "general protection";
    default: return "exception";
    }
}

// Every INT instruction and CPU exception lands here in place of the IVT.
// After an INT the emulated IP is already past it, so answering is setting
// registers; an exception leaves IP on the instruction that raised it.
void on_interrupt(uc_engine*, uint32_t intno, void* user)
{
    Session* s = static_cast<Session*>(user);
    if (s->stopped)
        return;
    uint16_t cs = get16(s, UC_X86_REG_CS);
    uint16_t ip = get16(s, UC_X86_REG_IP);
    uint16_t at = (uint16_t)(ip - 2);
    uint8_t instruction[2] = {0, 0};
    bool soft = uc_mem_read(s->uc, linear(cs, at), instruction, 2) == UC_ERR_OK &&
                instruction[0] == OPCODE_INT && instruction[1] == intno;
    if (!soft && intno == 3) {
        uint8_t opcode = 0;  // the one-byte INT 3
        soft = uc_mem_read(s->uc, linear(cs, (uint16_t)(ip - 1)), &opcode, 1) == UC_ERR_OK && opcode == 0xCC;
        at = (uint16_t)(ip - 1);
    }
    if (!soft) {
        stop(s, Ending::fault, EXIT_FAULT,
             format("emulation fault at %04X:%04X: CPU exception %02Xh (%s)", cs, ip, intno, exception_name(intno)));
        return;
    }
    switch (intno) {
    case 0x1A:
        pci_bios(s);
        return;
    case 0x15:
        bios_wait(s, cs, at);
        return;
    case 0x20:
        stop(s, Ending::exited, 0, "");
        return;
    case 0x21:
        dos_service(s, cs, at);
        return;
    default:
        stop_unsupported(s, intno, cs, at);
        return;
    }
}

// A word or dword access to an 8-bit device is split into byte cycles at
// consecutive ports, low byte first, as the bus does it.
uint32_t on_in(uc_engine*, uint32_t port, int size, void* user)
{
    Session* s = static_cast<Session*>(user);
    uint32_t value = 0;
    for (int i = 0; i < size && !s->stopped; i++)
        value |= (uint32_t)sim::machine_io_read(s->machine, (uint16_t)(port + (uint32_t)i)) << (8 * i);
    return value;
}

void on_out(uc_engine*, uint32_t port, int size, uint32_t value, void* user)
{
    Session* s = static_cast<Session*>(user);
    for (int i = 0; i < size && !s->stopped; i++)
        sim::machine_io_write(s->machine, (uint16_t)(port + (uint32_t)i), (uint8_t)(value >> (8 * i)));
}

// The emulator brings IP up to date only once per translated block, so a
// memory fault would name the block's start; this names the instruction.
void on_code(uc_engine*, uint64_t address, uint32_t, void* user)
{
    static_cast<Session*>(user)->last_pc = address;
}

bool on_unmapped(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* user)
{
    Session* s = static_cast<Session*>(user);
    const char* what = type == UC_MEM_WRITE_UNMAPPED ? "write to"
                       : type == UC_MEM_FETCH_UNMAPPED ? "code fetch from"
                                                       : "read of";
    s->memory_fault = format("%s %d byte(s) at linear %05llXh, outside the program's segment", what, size,
                             (unsigned long long)address);
    // A fetch fault is at the address fetched; a data fault at the
    // instruction that made the access.
    s->fault_cs = get16(s, UC_X86_REG_CS);
    uint64_t at = type == UC_MEM_FETCH_UNMAPPED ? address : s->last_pc;
    s->fault_ip = (uint16_t)(at - linear(s->fault_cs, 0));
    return false;
}

// The PSP: INT 20h at 0 so that a RET to 0 ends the program, the top of
// memory at 2, and the command tail at 80h.
void build_psp(uint8_t* psp, const std::string& tail)
{
    std::memset(psp, 0, 0x100);
    psp[0] = OPCODE_INT;
    psp[1] = 0x20;
    uint16_t top = (uint16_t)(LOAD_SEGMENT + SEGMENT_SIZE / 16);
    psp[2] = (uint8_t)top;
    psp[3] = (uint8_t)(top >> 8);
    psp[0x80] = (uint8_t)tail.size();
    std::memcpy(psp + 0x81, tail.data(), tail.size());
    psp[0x81 + tail.size()] = '\r';
}

}  // namespace

bool build_command_tail(const std::vector<std::string>& args, std::string* tail)
{
    tail->clear();
    for (const std::string& arg : args)
        *tail += " " + arg;
    return tail->size() <= COMMAND_TAIL_MAX;
}

Outcome run_com(const std::vector<uint8_t>& image, const std::string& tail, sim::Machine* machine,
                const DosConsole& console, uint64_t max_instructions)
{
    Outcome failed;
    if (image.size() > COM_MAX_SIZE || tail.size() > COMMAND_TAIL_MAX) {
        failed.message = "program or command tail too big for the segment";
        return failed;
    }
    Session session;
    session.machine = machine;
    session.console = &console;
    Session* s = &session;

    uc_err err = uc_open(UC_ARCH_X86, UC_MODE_16, &s->uc);
    if (err != UC_ERR_OK) {
        failed.message = format("cannot start the emulator: %s", uc_strerror(err));
        return failed;
    }
    std::vector<uint8_t> memory(SEGMENT_SIZE, 0);
    build_psp(memory.data(), tail);
    if (!image.empty())
        std::memcpy(memory.data() + COM_ENTRY, image.data(), image.size());

    uc_hook hook;
    uint32_t base = linear(LOAD_SEGMENT, 0);
    err = uc_mem_map(s->uc, base, SEGMENT_SIZE, UC_PROT_ALL);
    if (err == UC_ERR_OK)
        err = uc_mem_write(s->uc, base, memory.data(), memory.size());
    if (err == UC_ERR_OK)
        err = uc_hook_add(s->uc, &hook, UC_HOOK_INTR, (void*)on_interrupt, s, 1, 0);
    if (err == UC_ERR_OK)
        err = uc_hook_add(s->uc, &hook, UC_HOOK_INSN, (void*)on_in, s, 1, 0, UC_X86_INS_IN);
    if (err == UC_ERR_OK)
        err = uc_hook_add(s->uc, &hook, UC_HOOK_INSN, (void*)on_out, s, 1, 0, UC_X86_INS_OUT);
    if (err == UC_ERR_OK)
        err = uc_hook_add(s->uc, &hook, UC_HOOK_CODE, (void*)on_code, s, 1, 0);
    if (err == UC_ERR_OK)
        err = uc_hook_add(s->uc, &hook, UC_HOOK_MEM_UNMAPPED, (void*)on_unmapped, s, 1, 0);
    if (err != UC_ERR_OK) {
        failed.message = format("cannot set up the emulator: %s", uc_strerror(err));
        uc_close(s->uc);
        return failed;
    }
    for (int segment : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
        set16(s, segment, LOAD_SEGMENT);
    // DOS leaves a 0 word on the stack: a RET from the top level goes to the
    // INT 20h at PSP:0.
    set16(s, UC_X86_REG_SP, 0xFFFE);
    set16(s, UC_X86_REG_IP, COM_ENTRY);

    // No address ends the run (a real-mode address never reaches the top
    // of 64-bit space): only the program, a stop or the budget do.
    err = uc_emu_start(s->uc, linear(LOAD_SEGMENT, COM_ENTRY), UINT64_MAX, 0, max_instructions);
    if (!s->stopped) {
        uint16_t cs = get16(s, UC_X86_REG_CS);
        uint16_t ip = get16(s, UC_X86_REG_IP);
        if (!s->memory_fault.empty()) {
            cs = s->fault_cs;
            ip = s->fault_ip;
        }
        if (err == UC_ERR_OK && max_instructions > 0) {
            stop(s, Ending::limit, EXIT_LIMIT,
                 format("stopped after %llu instructions at %04X:%04X", (unsigned long long)max_instructions, cs,
                        ip));
        } else {
            std::string why = !s->memory_fault.empty() ? s->memory_fault
                              : err == UC_ERR_INSN_INVALID ? std::string("invalid instruction")
                              : err == UC_ERR_OK ? std::string("the emulator stopped by itself")
                                                 : std::string(uc_strerror(err));
            stop(s, Ending::fault, EXIT_FAULT, format("emulation fault at %04X:%04X: %s", cs, ip, why.c_str()));
        }
    }
    uc_close(s->uc);
    return s->outcome;
}

}  // namespace varno8::dosrun
