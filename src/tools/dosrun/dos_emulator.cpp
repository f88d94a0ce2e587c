#include "dos_emulator.h"
#include "pic8259.h"

#include <unicorn/unicorn.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Unicorn keeps a bitmap of the code on a page once the program writes to
// a page it also runs code from, and does not free it in uc_close (seen
// with Debian's libunicorn 2: a program short of memory whose stack shares
// a page with its code). That one allocation of the library's is no leak
// of the runner's; every other one still is.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:tb_invalidate_phys_page_fast\n";
}

// Without the report of what was let go: the program's standard error is
// the runner's, and tests read it whole.
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
#endif

namespace varno8::dosrun {

namespace {

const uint32_t FLAG_CARRY = 0x0001;
const uint32_t FLAG_ZERO = 0x0040;
const uint32_t FLAG_TRAP = 0x0100;
const uint32_t FLAG_INTERRUPT = 0x0200;
const uint8_t OPCODE_INT = 0xCD;
const uint8_t OPCODE_STI = 0xFB;
const uint8_t OPCODE_RETF_IMM = 0xCA;
const uint32_t PAGE_BYTES = 0x1000;

// Of the BIOS data area only the tick count is there, and only to read:
// any other access to its page is a fault.
const uint32_t BIOS_TICK_ADDRESS = 0x46C;
const uint32_t BIOS_TICK_BYTES = 4;
// With a screen: the page offset (0) and the last row (24).
const uint32_t BIOS_PAGE_OFFSET_ADDRESS = 0x44E;
const uint32_t BIOS_LAST_ROW_ADDRESS = 0x484;
const uint32_t VIDEO_MEMORY = 0xB8000;
// The runner's ROM: for each interrupt n, at F000:(8n), "int n; sti;
// retf 2" (a BIOS's return, keeping the flags of the answer), the address
// DOS gives for a vector nobody has set. A program's handler that chains
// to it reaches the runner's own service.
const uint16_t ROM_SEGMENT = 0xF000;
const uint16_t ROM_ENTRY_BYTES = 8;
const uint8_t BREAK_VECTOR = 0x23;
const uint8_t CRITICAL_ERROR_VECTOR = 0x24;

// The environments: the first program's, and one for each program started
// by EXEC, on one page below the first program.
const uint16_t ENVIRONMENT_SEGMENT = 0x0F00;
const uint16_t ENVIRONMENT_PARAGRAPHS = 0x40;  // 1 KiB each
const size_t ENVIRONMENT_BYTES = ENVIRONMENT_PARAGRAPHS * 16;
const size_t ENVIRONMENTS = PAGE_BYTES / ENVIRONMENT_BYTES;
// The first program's variables.
const char FIRST_ENVIRONMENT[] = "COMSPEC=C:\\COMMAND.COM\0PATH=C:\\\0";

// DOS error codes.
const uint16_t DOS_INVALID_FUNCTION = 1;
const uint16_t DOS_FILE_NOT_FOUND = 2;
const uint16_t DOS_PATH_NOT_FOUND = 3;
const uint16_t DOS_TOO_MANY_OPEN_FILES = 4;
const uint16_t DOS_ACCESS_DENIED = 5;
const uint16_t DOS_INVALID_HANDLE = 6;
const uint16_t DOS_NOT_ENOUGH_MEMORY = 8;
const uint16_t DOS_BAD_BLOCK = 9;
const uint16_t DOS_BAD_ENVIRONMENT = 10;
const uint16_t DOS_BAD_FORMAT = 11;
// The longest name a program may hand to an open or EXEC.
const size_t DOS_NAME_BYTES = 128;

// The handle table DOS gives a program started from its shell: standard
// input, output and error on the console (system file 1), AUX (0), PRN (2).
const uint8_t STANDARD_HANDLES[5] = {1, 1, 1, 0, 2};
const uint8_t NO_FILE = 0xFF;
// Program end types, the high byte of what 4Dh returns.
const uint8_t ENDED_NORMALLY = 0;
const uint8_t ENDED_BY_BREAK = 1;

uint32_t linear(uint16_t segment, uint16_t offset)
{
    return (uint32_t)segment * 16 + offset;
}

uint32_t rom_entry(uint8_t vector)
{
    return (uint32_t)ROM_SEGMENT << 16 | (uint32_t)vector * ROM_ENTRY_BYTES;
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

// A program waiting in EXEC for the one it started: its registers as they
// were at the call, its memory block, and the vectors DOS puts back when
// the child ends.
struct Parent {
    uint64_t registers[14] = {};
    uint16_t return_cs = 0, return_ip = 0;
    uint16_t psp = 0;
    uint32_t block_paragraphs = 0;
    uint32_t saved_vectors[2] = {};  // 23h, 24h
};

// The registers a parent's EXEC keeps, as DOS 3 and later do.
const int SAVED_REGISTERS[14] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
                                 UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP, UC_X86_REG_DS,  UC_X86_REG_ES,
                                 UC_X86_REG_SS,  UC_X86_REG_FS,  UC_X86_REG_GS,  UC_X86_REG_EFLAGS};

struct OpenFile {
    int fd = -1;
    uint16_t owner = 0;  // the PSP of the program that opened it
    bool nul = false;    // DOS's NUL device: reads nothing (fd is the host's /dev/null)
};

struct Session {
    uc_engine* uc = nullptr;
    sim::Machine* machine = nullptr;
    const DosConsole* console = nullptr;
    DosMachine pc;
    Pit pit;
    // Vectors the program set, as segment:offset; 0 for the runner's own.
    uint32_t vectors[256] = {};
    int key_ahead = -1;  // a key taken from the console to look for Ctrl-C
    uint64_t status_calls = 0;
    uint64_t clobbers = 0;
    bool stopped = false;
    Outcome outcome;
    // With the code hook: the linear address of the instruction under way.
    bool code_hook = false;
    uint64_t last_pc = 0;
    bool pushf_done = false;  // the instruction under way follows a PUSHF
    // Filled by the memory hooks for the fault message.
    std::string memory_fault;
    uint16_t fault_cs = 0, fault_ip = 0;
    bool fault_ip_exact = true;  // else the start of the instructions it was among
    // The program running now, and the ones waiting for it.
    uint16_t psp = LOAD_SEGMENT;
    uint32_t block_paragraphs = 0;
    std::vector<Parent> parents;
    uint16_t return_code = 0;  // what 4Dh gives: end type and errorlevel
    OpenFile files[DOS_HANDLES];
    bool page_mapped[CONVENTIONAL_END / PAGE_BYTES] = {};
    uint16_t cursor = 0;  // with a screen: row and column
    // The PICs, and whether an interrupt may have become due (a port was
    // accessed, or one waits for IF) and the next instruction should look.
    PicPair pics;
    bool irq_check = false;
    bool irq_stop = false;  // the emulator was stopped to take an interrupt
    // The program took a hardware interrupt's vector: the code hook, which
    // takes such interrupts between two instructions, is wanted from now on.
    bool hook_wanted = false;
    uint64_t executed = 0;  // instructions the code hook saw: the count, and the budget across such stops
};

// A vector the PICs deliver a line's interrupt on (as ICW2 set them).
bool is_hardware_vector(const PicPair& pics, uint8_t vector)
{
    return (uint8_t)(vector - pics.master.vector_base) < 8 || (uint8_t)(vector - pics.slave.vector_base) < 8;
}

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

// A DOS call that failed: carry set, AX the error code.
void dos_error(Session* s, uint16_t code)
{
    set16(s, UC_X86_REG_AX, code);
    set_flag(s, FLAG_CARRY, true);
}

sim::Nanos now(Session* s)
{
    return sim::clock_now(&s->machine->clock);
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
    size_t first = size < SEGMENT_BYTES - offset ? size : SEGMENT_BYTES - offset;
    if (uc_mem_read(s->uc, linear(segment, offset), &(*out)[0], first) != UC_ERR_OK)
        return false;
    if (first < size && uc_mem_read(s->uc, linear(segment, 0), &(*out)[first], size - first) != UC_ERR_OK)
        return false;
    return true;
}

// An ASCIIZ string of at most max bytes at segment:offset. False when it
// runs outside memory or has no NUL within max.
bool read_asciz(Session* s, uint16_t segment, uint16_t offset, size_t max, std::string* out)
{
    std::string text;
    for (size_t i = 0; i < max; i++) {
        char c;
        if (uc_mem_read(s->uc, linear(segment, (uint16_t)(offset + i)), &c, 1) != UC_ERR_OK)
            return false;
        if (c == '\0') {
            *out = text;
            return true;
        }
        text += c;
    }
    return false;
}

// A path name of at most DOS_NAME_BYTES bytes at segment:offset: 0 with
// it in *out; DOS's "path not found" when it is longer (no NUL within),
// as no DOS path is that long; -1 when it runs outside memory first.
int read_dos_name(Session* s, uint16_t segment, uint16_t offset, std::string* out)
{
    if (read_asciz(s, segment, offset, DOS_NAME_BYTES, out))
        return 0;
    std::string bytes;
    return read_far(s, segment, offset, DOS_NAME_BYTES, &bytes) ? DOS_PATH_NOT_FOUND : -1;
}

const char* device_name(DosDevice device)
{
    switch (device) {
    case DosDevice::nul: return "NUL";
    case DosDevice::con: return "CON";
    case DosDevice::aux: return "AUX";
    case DosDevice::prn: return "PRN";
    default: return "";
    }
}

// Maps the pages of linear first..first+size-1 that are not mapped yet.
bool map_memory(Session* s, uint32_t first, uint32_t size)
{
    for (uint32_t page = first / PAGE_BYTES; page < (first + size + PAGE_BYTES - 1) / PAGE_BYTES; page++) {
        if (page >= CONVENTIONAL_END / PAGE_BYTES)
            return false;
        if (s->page_mapped[page])
            continue;
        if (uc_mem_map(s->uc, page * PAGE_BYTES, PAGE_BYTES, UC_PROT_ALL) != UC_ERR_OK)
            return false;
        std::vector<uint8_t> zeros(PAGE_BYTES, 0);
        uc_mem_write(s->uc, page * PAGE_BYTES, zeros.data(), zeros.size());
        s->page_mapped[page] = true;
    }
    return true;
}

uint32_t vector_or_rom(Session* s, uint8_t vector)
{
    return s->vectors[vector] != 0 ? s->vectors[vector] : rom_entry(vector);
}

void put16(uint8_t* at, uint16_t value)
{
    at[0] = (uint8_t)value;
    at[1] = (uint8_t)(value >> 8);
}

void put32(uint8_t* at, uint32_t value)
{
    put16(at, (uint16_t)value);
    put16(at + 2, (uint16_t)(value >> 16));
}

// The PSP, as DOS builds it for a .COM program: INT 20h at 0 so that a RET
// to 0 ends the program, the end of its memory at 2, where it returns to
// and the break and critical error handlers it found at 0Ah-15h, its
// parent at 16h, its handle table at 18h (and its size and address at 32h
// and 34h), its environment at 2Ch, the DOS call at 50h, and the command
// tail at 80h.
struct PspFields {
    uint16_t segment = LOAD_SEGMENT;
    uint16_t memory_top = 0;
    uint16_t parent = 0;
    uint16_t environment = ENVIRONMENT_SEGMENT;
    uint32_t return_address = 0, break_vector = 0, critical_vector = 0;
    const uint8_t* handles = nullptr;  // 20 entries; null: the standard ones
    std::string tail;
};

void build_psp(uint8_t* psp, const PspFields& f)
{
    std::memset(psp, 0, 0x100);
    psp[0] = OPCODE_INT;
    psp[1] = 0x20;
    put16(psp + 0x02, f.memory_top);
    put32(psp + 0x0A, f.return_address);
    put32(psp + 0x0E, f.break_vector);
    put32(psp + 0x12, f.critical_vector);
    put16(psp + 0x16, f.parent);
    std::memset(psp + 0x18, NO_FILE, DOS_HANDLES);
    if (f.handles)
        std::memcpy(psp + 0x18, f.handles, DOS_HANDLES);
    else
        std::memcpy(psp + 0x18, STANDARD_HANDLES, sizeof STANDARD_HANDLES);
    put16(psp + 0x2C, f.environment);
    put16(psp + 0x32, DOS_HANDLES);
    put32(psp + 0x34, (uint32_t)f.segment << 16 | 0x18);
    psp[0x50] = OPCODE_INT;
    psp[0x51] = 0x21;
    psp[0x52] = 0xCB;  // RETF
    std::memset(psp + 0x5D, ' ', 11);
    std::memset(psp + 0x6D, ' ', 11);
    psp[0x80] = (uint8_t)f.tail.size();
    std::memcpy(psp + 0x81, f.tail.data(), f.tail.size());
    psp[0x81 + f.tail.size()] = '\r';
}

// An environment block: the variables (each ending in NUL, a NUL after
// the last), the word 1, and the program's path.
std::string build_environment(const std::string& variables, const std::string& program_path)
{
    std::string block = variables;
    block += '\0';
    block += '\1';
    block += '\0';
    block += program_path;
    block += '\0';
    return block;
}

std::string dos_program_path(const std::string& name)
{
    return "C:\\" + (name.empty() ? std::string("PROGRAM.COM") : name);
}

// The program now running ends with errorlevel code: its files close, and
// DOS goes back to the program that started it, or the run is over.
void end_program(Session* s, uint8_t code, uint8_t type)
{
    for (OpenFile& file : s->files) {
        if (file.fd >= 0 && file.owner == s->psp) {
            ::close(file.fd);
            file.fd = -1;
        }
    }
    if (s->parents.empty()) {
        stop(s, Ending::exited, code, "");
        return;
    }
    Parent parent = s->parents.back();
    s->parents.pop_back();
    s->vectors[BREAK_VECTOR] = parent.saved_vectors[0];
    s->vectors[CRITICAL_ERROR_VECTOR] = parent.saved_vectors[1];
    for (size_t i = 0; i < sizeof SAVED_REGISTERS / sizeof SAVED_REGISTERS[0]; i++)
        uc_reg_write(s->uc, SAVED_REGISTERS[i], &parent.registers[i]);
    set16(s, UC_X86_REG_CS, parent.return_cs);
    set16(s, UC_X86_REG_IP, parent.return_ip);
    set_flag(s, FLAG_CARRY, false);
    s->psp = parent.psp;
    s->block_paragraphs = parent.block_paragraphs;
    s->return_code = (uint16_t)(type << 8 | code);
}

// INT 21h AX=4B00h: load and start the .COM program named at DS:DX with
// the parameter block at ES:BX, in the memory after the block of the
// program that asks; ip is where the caller goes on when it ends.
void exec_program(Session* s, uint16_t cs, uint16_t ip, uint16_t at)
{
    uint16_t ds = get16(s, UC_X86_REG_DS);
    uint16_t dx = get16(s, UC_X86_REG_DX);
    uint16_t es = get16(s, UC_X86_REG_ES);
    uint16_t bx = get16(s, UC_X86_REG_BX);
    if ((get16(s, UC_X86_REG_AX) & 0xFF) != 0) {
        stop_unsupported(s, 0x21, cs, at, " (EXEC other than AL=00h)");
        return;
    }
    std::string path, block;
    int name = read_dos_name(s, ds, dx, &path);
    if (name < 0 || !read_far(s, es, bx, 14, &block)) {
        stop(s, Ending::fault, EXIT_FAULT,
             format("INT 21h AH=4Bh name at %04X:%04X or parameter block at %04X:%04X outside memory, at %04X:%04X", ds,
                    dx, es, bx, cs, at));
        return;
    }
    if (name > 0) {
        dos_error(s, (uint16_t)name);
        return;
    }
    std::vector<uint8_t> image;
    {
        DosOpen file = open_dos_path(s->pc.drive_folder, path);
        if (file.fd < 0) {
            // A device is no program.
            dos_error(s, file.device != DosDevice::none ? DOS_FILE_NOT_FOUND : (uint16_t)file.dos_error);
            return;
        }
        int fd = file.fd;
        uint8_t buffer[4096];
        ssize_t got;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && image.size() <= COM_MAX_SIZE)
            image.insert(image.end(), buffer, buffer + got);
        ::close(fd);
    }
    if (image.size() >= 2 && image[0] == 'M' && image[1] == 'Z') {
        stop_unsupported(s, 0x21, cs, at, " (EXEC of an .EXE program)");
        return;
    }
    if (image.size() > COM_MAX_SIZE) {
        dos_error(s, DOS_BAD_FORMAT);
        return;
    }
    const uint8_t* p = (const uint8_t*)block.data();
    auto word = [p](int offset) { return (uint16_t)(p[offset] | p[offset + 1] << 8); };

    // The child's environment: the variables of the one given (or the
    // caller's), then its own path.
    uint16_t source_env = word(0);
    if (source_env == 0) {
        std::string caller_psp;
        read_far(s, s->psp, 0x2C, 2, &caller_psp);
        source_env = (uint16_t)((uint8_t)caller_psp[0] | (uint8_t)caller_psp[1] << 8);
    }
    std::string env;
    read_far(s, source_env, 0, ENVIRONMENT_BYTES, &env);
    size_t end = env[0] == '\0' ? 0 : env.find(std::string("\0\0", 2));
    std::string program_path = path;
    for (char& c : program_path)
        c = (c >= 'a' && c <= 'z') ? (char)(c - 32) : c == '/' ? '\\' : c;
    if (program_path.size() < 2 || program_path[1] != ':')
        program_path = "C:" + (program_path[0] == '\\' ? program_path : "\\" + program_path);
    std::string child_env = end == std::string::npos ? std::string()
                                                     : build_environment(env.substr(0, end + (end ? 1 : 0)),
                                                                         program_path);
    if (child_env.empty() || child_env.size() > ENVIRONMENT_BYTES) {
        dos_error(s, DOS_BAD_ENVIRONMENT);
        return;
    }
    std::string tail_bytes;
    if (!read_far(s, word(4), word(2), 128, &tail_bytes)) {
        stop(s, Ending::fault, EXIT_FAULT, format("INT 21h AH=4Bh command tail outside memory, at %04X:%04X", cs, at));
        return;
    }
    size_t tail_length = (uint8_t)tail_bytes[0] > COMMAND_TAIL_MAX ? COMMAND_TAIL_MAX : (uint8_t)tail_bytes[0];

    uint32_t child = (uint32_t)s->psp + s->block_paragraphs;
    uint32_t free_paragraphs = child * 16 < CONVENTIONAL_END ? CONVENTIONAL_END / 16 - child : 0;
    uint32_t child_paragraphs = free_paragraphs < SEGMENT_BYTES / 16 ? free_paragraphs : SEGMENT_BYTES / 16;
    if (s->parents.size() + 1 >= ENVIRONMENTS || child_paragraphs * 16 < image.size() + COM_ENTRY + 0x200 ||
        !map_memory(s, child * 16, child_paragraphs * 16)) {
        set16(s, UC_X86_REG_BX, 0);
        dos_error(s, DOS_NOT_ENOUGH_MEMORY);
        return;
    }
    uint16_t env_segment = (uint16_t)(ENVIRONMENT_SEGMENT + ENVIRONMENT_PARAGRAPHS * (s->parents.size() + 1));
    uc_mem_write(s->uc, linear(env_segment, 0), child_env.data(), child_env.size());

    std::string handles;
    read_far(s, s->psp, 0x18, DOS_HANDLES, &handles);
    PspFields f;
    f.segment = (uint16_t)child;
    f.memory_top = (uint16_t)(child + free_paragraphs);
    f.parent = s->psp;
    f.environment = env_segment;
    f.return_address = (uint32_t)cs << 16 | ip;
    f.break_vector = vector_or_rom(s, BREAK_VECTOR);
    f.critical_vector = vector_or_rom(s, CRITICAL_ERROR_VECTOR);
    f.handles = (const uint8_t*)handles.data();
    f.tail = tail_bytes.substr(1, tail_length);
    std::vector<uint8_t> memory(COM_ENTRY + image.size(), 0);
    build_psp(memory.data(), f);
    std::memcpy(memory.data() + COM_ENTRY, image.data(), image.size());
    uint16_t sp = (uint16_t)(child_paragraphs * 16 - 2);
    uint16_t zero = 0;
    uc_mem_write(s->uc, child * 16, memory.data(), memory.size());
    uc_mem_write(s->uc, child * 16 + sp, &zero, 2);

    Parent parent;
    for (size_t i = 0; i < sizeof SAVED_REGISTERS / sizeof SAVED_REGISTERS[0]; i++)
        uc_reg_read(s->uc, SAVED_REGISTERS[i], &parent.registers[i]);
    parent.return_cs = cs;
    parent.return_ip = ip;
    parent.psp = s->psp;
    parent.block_paragraphs = s->block_paragraphs;
    parent.saved_vectors[0] = s->vectors[BREAK_VECTOR];
    parent.saved_vectors[1] = s->vectors[CRITICAL_ERROR_VECTOR];
    s->parents.push_back(parent);
    s->psp = (uint16_t)child;
    s->block_paragraphs = free_paragraphs;

    for (int segment : {UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
        set16(s, segment, (uint16_t)child);
    for (int reg : {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI, UC_X86_REG_EDI,
                    UC_X86_REG_EBP, UC_X86_REG_ESP}) {
        uint64_t zero64 = 0;
        uc_reg_write(s->uc, reg, &zero64);
    }
    set16(s, UC_X86_REG_SP, sp);
    set_flag(s, FLAG_INTERRUPT, true);
    set16(s, UC_X86_REG_CS, (uint16_t)child);
    set16(s, UC_X86_REG_IP, COM_ENTRY);
}

// INT 21h AH=4Ah: the block at ES (the running program's) resized to BX
// paragraphs; it can grow up to the memory DOS has.
void resize_block(Session* s)
{
    uint16_t es = get16(s, UC_X86_REG_ES);
    uint16_t bx = get16(s, UC_X86_REG_BX);
    uint32_t most = CONVENTIONAL_END / 16 - s->psp;
    if (es != s->psp) {
        dos_error(s, DOS_BAD_BLOCK);
    } else if (bx > most) {
        set16(s, UC_X86_REG_BX, (uint16_t)most);
        dos_error(s, DOS_NOT_ENOUGH_MEMORY);
    } else {
        s->block_paragraphs = bx;
        set_flag(s, FLAG_CARRY, false);
    }
}

OpenFile* open_file(Session* s, uint16_t handle)
{
    if (handle < FIRST_FILE_HANDLE || handle >= DOS_HANDLES || s->files[handle].fd < 0)
        return nullptr;
    return &s->files[handle];
}

// INT 21h AH=3Dh: a file of the drive, for reading only, or the NUL
// device.
void open_for_reading(Session* s, uint16_t cs, uint16_t at)
{
    std::string path;
    int name = read_dos_name(s, get16(s, UC_X86_REG_DS), get16(s, UC_X86_REG_DX), &path);
    if (name < 0) {
        stop(s, Ending::fault, EXIT_FAULT, format("INT 21h AH=3Dh name outside memory, at %04X:%04X", cs, at));
        return;
    }
    if (name > 0) {
        dos_error(s, (uint16_t)name);
        return;
    }
    if ((get16(s, UC_X86_REG_AX) & 0x07) != 0) {
        dos_error(s, DOS_ACCESS_DENIED);  // the drive is read-only
        return;
    }
    int handle = FIRST_FILE_HANDLE;
    while (handle < DOS_HANDLES && s->files[handle].fd >= 0)
        handle++;
    if (handle == DOS_HANDLES) {
        dos_error(s, DOS_TOO_MANY_OPEN_FILES);
        return;
    }
    DosOpen file = open_dos_path(s->pc.drive_folder, path);
    if (file.device == DosDevice::nul)
        file.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    else if (file.device != DosDevice::none) {
        stop_unsupported(s, 0x21, cs, at, format(" (open of the device %s)", device_name(file.device)).c_str());
        return;
    }
    if (file.fd < 0) {
        dos_error(s, file.dos_error ? (uint16_t)file.dos_error : DOS_ACCESS_DENIED);
        return;
    }
    s->files[handle].fd = file.fd;
    s->files[handle].owner = s->psp;
    s->files[handle].nul = file.device == DosDevice::nul;
    set16(s, UC_X86_REG_AX, (uint16_t)handle);
    set_flag(s, FLAG_CARRY, false);
}

// INT 21h AH=3Fh: up to CX bytes of an open file into DS:DX.
void read_file(Session* s, uint16_t cs, uint16_t at)
{
    uint16_t handle = get16(s, UC_X86_REG_BX);
    OpenFile* file = open_file(s, handle);
    if (handle < FIRST_FILE_HANDLE) {
        stop_unsupported(s, 0x21, cs, at, format(" on handle %u", handle).c_str());
        return;
    }
    if (!file) {
        dos_error(s, DOS_INVALID_HANDLE);
        return;
    }
    uint16_t count = get16(s, UC_X86_REG_CX);
    std::vector<char> buffer(count);
    ssize_t got;
    do
        got = ::read(file->fd, buffer.data(), count);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        dos_error(s, DOS_ACCESS_DENIED);
        return;
    }
    uint16_t ds = get16(s, UC_X86_REG_DS);
    uint16_t dx = get16(s, UC_X86_REG_DX);
    for (ssize_t i = 0; i < got; i++) {
        if (uc_mem_write(s->uc, linear(ds, (uint16_t)(dx + i)), &buffer[i], 1) != UC_ERR_OK) {
            stop(s, Ending::fault, EXIT_FAULT,
                 format("INT 21h AH=3Fh buffer at %04X:%04X is outside memory, at %04X:%04X", ds, dx, cs, at));
            return;
        }
    }
    set16(s, UC_X86_REG_AX, (uint16_t)got);
    set_flag(s, FLAG_CARRY, false);
}

// INT 21h AH=3Eh.
void close_file(Session* s)
{
    uint16_t handle = get16(s, UC_X86_REG_BX);
    OpenFile* file = open_file(s, handle);
    if (!file) {
        dos_error(s, DOS_INVALID_HANDLE);
        return;
    }
    ::close(file->fd);
    file->fd = -1;
    file->nul = false;
    set_flag(s, FLAG_CARRY, false);
}

// INT 21h AX=4400h: what a handle is. Standard input and error are the
// console; standard output goes to the host's standard output, which to
// the program is a file on C: (written to as it stands, never the screen).
void device_information(Session* s, uint16_t cs, uint16_t at)
{
    uint16_t handle = get16(s, UC_X86_REG_BX);
    if ((get16(s, UC_X86_REG_AX) & 0xFF) != 0) {
        stop_unsupported(s, 0x21, cs, at, " (IOCTL other than AL=00h)");
        return;
    }
    const uint16_t DEVICE = 0x80, CONSOLE_INPUT = 0x01, CONSOLE_OUTPUT = 0x02, NUL_DEVICE = 0x04, DRIVE_C = 0x02;
    uint16_t info;
    if (handle == 0 || handle == 2 || (handle == 1 && s->pc.screen))
        info = DEVICE | CONSOLE_INPUT | CONSOLE_OUTPUT;
    else if (open_file(s, handle) && open_file(s, handle)->nul)
        info = DEVICE | NUL_DEVICE;
    else if (handle == 1 || open_file(s, handle))
        info = DRIVE_C;
    else {
        dos_error(s, DOS_INVALID_HANDLE);
        return;
    }
    set16(s, UC_X86_REG_DX, info);
    set16(s, UC_X86_REG_AX, info);
    set_flag(s, FLAG_CARRY, false);
}

// Output a program cannot be told about (AH=02h, 06h, 09h).
void dos_write(Session* s, int handle, const std::string& data)
{
    if (!data.empty())
        s->console->write(handle, data.data(), data.size());
}

// An interrupt taken as the CPU takes one: FLAGS, CS and the return IP
// pushed, IF and TF cleared, on to the handler.
void enter_handler(Session* s, uint32_t handler, uint16_t return_cs, uint16_t return_ip)
{
    uint16_t ss = get16(s, UC_X86_REG_SS);
    uint16_t sp = (uint16_t)(get16(s, UC_X86_REG_SP) - 6);
    uint16_t frame[3] = {return_ip, return_cs, (uint16_t)get_flags(s)};
    for (int i = 0; i < 3; i++) {
        if (uc_mem_write(s->uc, linear(ss, (uint16_t)(sp + 2 * i)), &frame[i], 2) != UC_ERR_OK) {
            stop(s, Ending::fault, EXIT_FAULT,
                 format("emulation fault at %04X:%04X: the stack at %04X:%04X is outside memory", return_cs,
                        return_ip, ss, sp));
            return;
        }
    }
    set16(s, UC_X86_REG_SP, sp);
    set_flag(s, FLAG_INTERRUPT | FLAG_TRAP, false);
    set16(s, UC_X86_REG_CS, (uint16_t)(handler >> 16));
    set16(s, UC_X86_REG_IP, (uint16_t)handler);
}

// Ctrl-C or Ctrl-Break seen during INT 21h at cs:at: DOS raises INT 23h
// as if from that call, so a handler that returns with IRET has the call
// made again. Without a handler DOS's own ends the program, errorlevel 0.
void dos_break(Session* s, uint16_t cs, uint16_t at)
{
    if (s->vectors[BREAK_VECTOR] == 0) {
        end_program(s, 0, ENDED_BY_BREAK);
        return;
    }
    enter_handler(s, s->vectors[BREAK_VECTOR], cs, at);
}

// Keys, with the one DOS may have looked at first.
bool key_waiting(Session* s)
{
    return s->key_ahead >= 0 || s->console->kbhit();
}

int take_key(Session* s)
{
    int key = s->key_ahead >= 0 ? s->key_ahead : s->console->getch();
    s->key_ahead = -1;
    return key;
}

// The text screen's rows on standard error, before a key read that waits.
void show_screen_at_key(Session* s)
{
    if (!s->pc.screen || !s->pc.screen_at_keys)
        return;
    const int COLUMNS = 80, ROWS = 25;
    std::string text = "[screen]\n";
    for (int row = 0; row < ROWS; row++) {
        char cells[COLUMNS * 2];
        if (uc_mem_read(s->uc, VIDEO_MEMORY + (uint64_t)row * COLUMNS * 2, cells, sizeof cells) != UC_ERR_OK)
            return;
        std::string line;
        for (int column = 0; column < COLUMNS; column++)
            line += cells[2 * column] ? cells[2 * column] : ' ';
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    text += "[end]\n";
    s->console->write(2, text.data(), text.size());
}

// INT 21h AH=0Bh: a waiting Ctrl-C is not a key but a break; so is a
// Ctrl-Break, which the machine can be set up to press.
void input_status(Session* s, uint16_t cs, uint16_t at)
{
    s->status_calls++;
    bool ctrl_break = s->pc.break_at_status_call != 0 && s->status_calls == s->pc.break_at_status_call;
    if (!ctrl_break && s->key_ahead < 0 && s->console->kbhit())
        s->key_ahead = s->console->getch();
    if (ctrl_break || s->key_ahead == KEY_CTRL_C) {
        s->key_ahead = -1;
        dos_break(s, cs, at);
        return;
    }
    set_al(s, s->key_ahead >= 0 ? 0xFF : 0x00);
}

// INT 21h. at is the address of the INT instruction, for messages.
void dos_service(Session* s, uint16_t cs, uint16_t at)
{
    uint16_t ax = get16(s, UC_X86_REG_AX);
    uint8_t ah = (uint8_t)(ax >> 8);
    uint8_t al = (uint8_t)ax;
    uint16_t dx = get16(s, UC_X86_REG_DX);
    uint16_t ds = get16(s, UC_X86_REG_DS);
    std::string data;
    switch (ah) {
    case 0x00:
        end_program(s, 0, ENDED_NORMALLY);
        return;
    case 0x02:  // character output
        dos_write(s, 1, std::string(1, (char)(dx & 0xFF)));
        set_al(s, (uint8_t)dx);
        return;
    case 0x06:  // direct console I/O: DL = FFh asks for a key without waiting
        if ((dx & 0xFF) == 0xFF) {
            bool waiting = key_waiting(s);
            set_al(s, waiting ? (uint8_t)take_key(s) : 0);
            set_flag(s, FLAG_ZERO, !waiting);
        } else {
            dos_write(s, 1, std::string(1, (char)(dx & 0xFF)));
            set_al(s, (uint8_t)dx);
        }
        return;
    case 0x07:  // key input without echo, waits; Ctrl-C is a key
        show_screen_at_key(s);
        set_al(s, (uint8_t)take_key(s));
        return;
    case 0x08: {  // the same, but Ctrl-C breaks
        show_screen_at_key(s);
        int key = take_key(s);
        if (key == KEY_CTRL_C)
            dos_break(s, cs, at);
        else
            set_al(s, (uint8_t)key);
        return;
    }
    case 0x09: {  // '$'-terminated string
        std::string text;
        if (!read_far(s, ds, dx, SEGMENT_BYTES, &text)) {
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
    case 0x0B:
        input_status(s, cs, at);
        return;
    case 0x25:  // set vector AL to DS:DX
        s->vectors[al] = (uint32_t)ds << 16 | dx;
        if (s->vectors[al] == rom_entry(al))
            s->vectors[al] = 0;
        s->outcome.vectors_ever_set[al] = true;
        if (s->vectors[al] != 0 && !s->code_hook && is_hardware_vector(s->pics, al)) {
            s->hook_wanted = true;
            uc_emu_stop(s->uc);
        }
        return;
    case 0x35: {  // get vector AL into ES:BX
        uint32_t vector = s->vectors[al] != 0 ? s->vectors[al] : rom_entry(al);
        set16(s, UC_X86_REG_ES, (uint16_t)(vector >> 16));
        set16(s, UC_X86_REG_BX, (uint16_t)vector);
        return;
    }
    case 0x40: {  // write to a handle
        uint16_t handle = get16(s, UC_X86_REG_BX);
        uint16_t count = get16(s, UC_X86_REG_CX);
        if (open_file(s, handle)) {
            dos_error(s, DOS_ACCESS_DENIED);  // opened for reading
            return;
        }
        if (handle != 1 && handle != 2) {
            stop_unsupported(s, 0x21, cs, at, format(" on handle %u", handle).c_str());
            return;
        }
        if (!read_far(s, ds, dx, count, &data)) {
            stop(s, Ending::fault, EXIT_FAULT,
                 format("INT 21h AH=40h buffer at %04X:%04X is outside memory, at %04X:%04X", ds, dx, cs, at));
            return;
        }
        long written = count == 0 ? 0 : s->console->write(handle, data.data(), data.size());
        if (written < 0) {
            set16(s, UC_X86_REG_AX, (uint16_t)-written);
            set_flag(s, FLAG_CARRY, true);
        } else {
            set16(s, UC_X86_REG_AX, (uint16_t)written);
            set_flag(s, FLAG_CARRY, false);
        }
        return;
    }
    case 0x3D:
        open_for_reading(s, cs, at);
        return;
    case 0x3E:
        close_file(s);
        return;
    case 0x3F:
        read_file(s, cs, at);
        return;
    case 0x44:
        device_information(s, cs, at);
        return;
    case 0x4A:
        resize_block(s);
        return;
    case 0x4B:
        exec_program(s, cs, (uint16_t)(at + 2), at);
        return;
    case 0x4C:
        end_program(s, al, ENDED_NORMALLY);
        return;
    case 0x4D:  // the last child's end, once
        set16(s, UC_X86_REG_AX, s->return_code);
        s->return_code = 0;
        set_flag(s, FLAG_CARRY, false);
        return;
    default:
        stop_unsupported(s, 0x21, cs, at);
        return;
    }
}

// INT 15h AH=86h: wait CX:DX microseconds, or "not supported" (CF=1,
// AH=86h) on a machine set up without it.
void bios_wait(Session* s, uint16_t cs, uint16_t at)
{
    if ((get16(s, UC_X86_REG_AX) >> 8) != 0x86) {
        stop_unsupported(s, 0x15, cs, at);
        return;
    }
    if (!s->pc.bios_wait) {
        if (!s->pc.bios_wait_missing_keeps_flags)
            set_flag(s, FLAG_CARRY, true);
        return;
    }
    uint32_t us = (uint32_t)get16(s, UC_X86_REG_CX) << 16 | get16(s, UC_X86_REG_DX);
    if (s->machine->clock.is_virtual)
        sim::machine_delay_us(s->machine, us);
    else if (us > 0)
        s->console->sleep_us(us);
    set16(s, UC_X86_REG_AX, (uint16_t)(get16(s, UC_X86_REG_AX) & 0x00FF));
    set_flag(s, FLAG_CARRY, s->pc.bios_wait_sets_carry);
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

// The upper halves of the general registers and FS, GS as a 32-bit
// handler might leave them: different after every call, never 0.
void clobber_registers(Session* s)
{
    static const int GENERAL[] = {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                                  UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP};
    s->clobbers++;
    uint32_t pattern = (uint32_t)(s->clobbers * 0x9E37u);
    for (size_t i = 0; i < sizeof GENERAL / sizeof GENERAL[0]; i++) {
        uint64_t value = 0;
        uc_reg_read(s->uc, GENERAL[i], &value);
        uint32_t high = 0x8000u | ((pattern + (uint32_t)i * 0x1111u) & 0x7FFFu);
        value = (value & 0xFFFF) | (uint64_t)high << 16;
        uc_reg_write(s->uc, GENERAL[i], &value);
    }
    set16(s, UC_X86_REG_FS, (uint16_t)(0x8000u | (pattern & 0x7FFF)));
    set16(s, UC_X86_REG_GS, (uint16_t)(0x8000u | ((pattern >> 3) & 0x7FFF)));
}

// INT 10h on the text screen: the mode and the cursor. False for anything
// else.
bool video_bios(Session* s)
{
    uint8_t ah = (uint8_t)(get16(s, UC_X86_REG_AX) >> 8);
    switch (ah) {
    case 0x0F:  // mode 3, 80 columns, page 0
        set16(s, UC_X86_REG_AX, 0x5003);
        set16(s, UC_X86_REG_BX, (uint16_t)(get16(s, UC_X86_REG_BX) & 0x00FF));
        return true;
    case 0x02:
        s->cursor = get16(s, UC_X86_REG_DX);
        return true;
    case 0x03:
        set16(s, UC_X86_REG_DX, s->cursor);
        set16(s, UC_X86_REG_CX, 0x0607);
        return true;
    default:
        return false;
    }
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
// registers; an exception leaves IP on the instruction that raised it. An
// INT whose vector the program set goes to its handler, unless it comes
// from the ROM, where a handler chains to the runner's own service.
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
    if (cs != ROM_SEGMENT && s->vectors[intno] != 0) {
        enter_handler(s, s->vectors[intno], cs, ip);
        return;
    }
    switch (intno) {
    case 0x1A:
        pci_bios(s);
        break;
    case 0x10:
        if (!s->pc.screen || !video_bios(s))
            stop_unsupported(s, intno, cs, at);
        break;
    case 0x15:
        bios_wait(s, cs, at);
        break;
    case 0x20:
        end_program(s, 0, ENDED_NORMALLY);
        break;
    case 0x21:
        dos_service(s, cs, at);
        break;
    default:
        stop_unsupported(s, intno, cs, at);
        break;
    }
    // Only a call that came back, not one that went to a handler or ended.
    if (s->pc.clobber_registers && !s->stopped && get16(s, UC_X86_REG_CS) == cs && get16(s, UC_X86_REG_IP) == ip)
        clobber_registers(s);
}

// ---- The PICs: hardware interrupts from the simulated card ----------------

// The lines that could reach the CPU: unmasked, the slave's through IRQ 2.
uint16_t open_lines(const PicPair& pics)
{
    uint16_t open = (uint16_t)(~pics.master.mask & 0xFF);
    if (open & 0x04)
        open |= (uint16_t)((~pics.slave.mask & 0xFF) << 8);
    return open;
}

uint16_t irq_levels(Session* s)
{
    return (open_lines(s->pics) & sim::machine_irq_route(s->machine)) ? sim::machine_irq_lines(s->machine) : 0;
}

uint8_t pic_port_read(Session* s, uint16_t port)
{
    sim::clock_port_access(&s->machine->clock);
    uint16_t levels = port == PIC_MASTER_COMMAND || port == PIC_SLAVE_COMMAND ? sim::machine_irq_lines(s->machine) : 0;
    return pic_read(&s->pics, port, levels);
}

// A line due with IF set interrupts the program, as the CPU takes it
// between two instructions. The emulator can not be sent elsewhere from
// within its code hook, so the hook only stops it (within the block under
// way) and run_com takes the interrupt where it stopped, then goes on.
// With IF clear the line is looked at again at every instruction.
bool hardware_interrupt_due(Session* s)
{
    if (pic_pending(&s->pics, irq_levels(s)) < 0) {
        s->irq_check = false;
        return false;
    }
    return (get_flags(s) & FLAG_INTERRUPT) != 0;
}

void take_hardware_interrupt(Session* s)
{
    int line = pic_pending(&s->pics, irq_levels(s));
    if (line < 0 || !(get_flags(s) & FLAG_INTERRUPT))
        return;
    uint8_t vector = pic_acknowledge(&s->pics, line);
    uint16_t cs = get16(s, UC_X86_REG_CS);
    uint16_t ip = get16(s, UC_X86_REG_IP);
    if (s->vectors[vector] == 0) {
        stop(s, Ending::unsupported, EXIT_UNSUPPORTED,
             format("IRQ %d at %04X:%04X: INT %02Xh has no handler of the program's", line, cs, ip, vector));
        return;
    }
    enter_handler(s, s->vectors[vector], cs, ip);
}

bool is_pit_port(uint32_t port)
{
    return port == PIT_PORT_COUNTER0 || port == PIT_PORT_CONTROL;
}

// A word or dword access to an 8-bit device is split into byte cycles at
// consecutive ports, low byte first, as the bus does it. The PIT's ports
// cost a bus cycle like any other.
uint32_t on_in(uc_engine*, uint32_t port, int size, void* user)
{
    Session* s = static_cast<Session*>(user);
    uint32_t value = 0;
    for (int i = 0; i < size && !s->stopped; i++) {
        uint16_t at = (uint16_t)(port + (uint32_t)i);
        uint8_t byte;
        if (is_pit_port(at)) {
            sim::clock_port_access(&s->machine->clock);
            byte = pit_read(&s->pit, at, now(s));
        } else if (is_pic_port(at)) {
            byte = pic_port_read(s, at);
        } else {
            byte = sim::machine_io_read(s->machine, at);
        }
        value |= (uint32_t)byte << (8 * i);
    }
    s->irq_check = true;
    return value;
}

void on_out(uc_engine*, uint32_t port, int size, uint32_t value, void* user)
{
    Session* s = static_cast<Session*>(user);
    for (int i = 0; i < size && !s->stopped; i++) {
        uint16_t at = (uint16_t)(port + (uint32_t)i);
        uint8_t byte = (uint8_t)(value >> (8 * i));
        if (is_pit_port(at)) {
            sim::clock_port_access(&s->machine->clock);
            pit_write(&s->pit, at, byte, now(s));
        } else if (is_pic_port(at)) {
            sim::clock_port_access(&s->machine->clock);
            pic_write(&s->pics, at, byte);
        } else {
            sim::machine_io_write(s->machine, at, byte);
        }
    }
    s->irq_check = true;
}

// The emulator brings IP up to date only once per translated block, so a
// memory fault would name the block's start; this names the instruction.
// An older CPU than the 386: the word the last PUSHF left on the stack
// gets that CPU's bits 12 to 15, and a 32-bit prefix stops the run.
void older_cpu_step(Session* s, uint64_t address)
{
    if (s->pushf_done) {
        s->pushf_done = false;
        uint16_t ss = get16(s, UC_X86_REG_SS), sp = get16(s, UC_X86_REG_SP);
        uint8_t word[2];
        if (uc_mem_read(s->uc, linear(ss, sp), word, 2) == UC_ERR_OK) {
            word[1] = s->pc.cpu == Cpu::i8086 ? (uint8_t)(word[1] | 0xF0) : (uint8_t)(word[1] & 0x0F);
            uc_mem_write(s->uc, linear(ss, sp), word, 2);
        }
    }
    uint8_t opcode = 0;
    if (get16(s, UC_X86_REG_CS) == ROM_SEGMENT || uc_mem_read(s->uc, address, &opcode, 1) != UC_ERR_OK)
        return;
    if (opcode == 0x66 || opcode == 0x67) {
        uint16_t cs = get16(s, UC_X86_REG_CS);
        stop(s, Ending::fault, EXIT_FAULT,
             format("emulation fault at %04X:%04X: a 386 instruction on an %s", cs,
                    (uint16_t)(address - linear(cs, 0)), s->pc.cpu == Cpu::i8086 ? "8086" : "80286"));
    }
    s->pushf_done = opcode == 0x9C;
}

// Only installed for what needs to see every instruction (it slows every
// one): the stack's depth, an older CPU, the count.
void on_code(uc_engine*, uint64_t address, uint32_t, void* user)
{
    Session* s = static_cast<Session*>(user);
    s->executed++;
    if (s->irq_check && !s->stopped && !s->irq_stop && hardware_interrupt_due(s)) {
        s->irq_stop = true;
        uc_emu_stop(s->uc);
    }
    s->last_pc = address;
    uint32_t first_block = s->parents.empty() ? s->block_paragraphs : s->parents.front().block_paragraphs;
    uint16_t ss = get16(s, UC_X86_REG_SS);
    if (s->pc.track_stack && ss >= LOAD_SEGMENT && ss < LOAD_SEGMENT + first_block) {
        uint16_t sp = get16(s, UC_X86_REG_SP);
        uint32_t* lowest = s->parents.empty() ? &s->outcome.lowest_sp : &s->outcome.lowest_sp_in_child;
        if (sp < *lowest)
            *lowest = sp;
    }
    if (s->pc.cpu != Cpu::i386)
        older_cpu_step(s, address);
}

// A data fault is at the instruction that made the access.
void note_memory_fault(Session* s, const char* what, uint64_t address, int size, bool fetch)
{
    s->memory_fault = format("%s %d byte(s) at linear %05llXh, outside the program's segment", what, size,
                             (unsigned long long)address);
    s->fault_cs = get16(s, UC_X86_REG_CS);
    // Without the code hook the emulator knows only where the instructions
    // translated together began.
    s->fault_ip_exact = fetch || s->code_hook;
    uint64_t at = fetch ? address : s->code_hook ? s->last_pc : linear(s->fault_cs, get16(s, UC_X86_REG_IP));
    s->fault_ip = (uint16_t)(at - linear(s->fault_cs, 0));
}

bool on_invalid_memory(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* user)
{
    Session* s = static_cast<Session*>(user);
    bool write = type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT;
    bool fetch = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
    note_memory_fault(s, write ? "write to" : fetch ? "code fetch from" : "read of", address, size, fetch);
    return false;
}

// The BIOS data area's page: a read of the tick count gets it as of now;
// any other access there is a fault. (The emulator splits an unaligned
// access into aligned parts: the address named is the part's.) The page is
// device memory rather than RAM with hooks, as a memory hook of any range
// makes this emulator get far returns (RETF) wrong.
uint64_t on_low_memory_read(uc_engine* uc, uint64_t offset, unsigned size, void* user)
{
    Session* s = static_cast<Session*>(user);
    if (offset >= BIOS_TICK_ADDRESS && offset + size <= BIOS_TICK_ADDRESS + BIOS_TICK_BYTES)
        return pit_bios_ticks(&s->pit, now(s)) >> (8 * (offset - BIOS_TICK_ADDRESS));
    if (s->pc.screen && offset >= BIOS_PAGE_OFFSET_ADDRESS && offset + size <= BIOS_PAGE_OFFSET_ADDRESS + 2)
        return 0;
    if (s->pc.screen && offset >= BIOS_LAST_ROW_ADDRESS && offset + size <= BIOS_LAST_ROW_ADDRESS + 2)
        return offset == BIOS_LAST_ROW_ADDRESS ? 24 : 0;  // and the character height's low byte after it
    if (s->memory_fault.empty())
        note_memory_fault(s, "read of", offset, (int)size, false);
    uc_emu_stop(uc);
    return 0;
}

void on_low_memory_write(uc_engine* uc, uint64_t offset, unsigned size, uint64_t, void* user)
{
    Session* s = static_cast<Session*>(user);
    if (s->memory_fault.empty())
        note_memory_fault(s, "write to", offset, (int)size, false);
    uc_emu_stop(uc);
}

std::vector<uint8_t> build_rom()
{
    std::vector<uint8_t> rom(PAGE_BYTES, 0);
    for (int vector = 0; vector < 256; vector++) {
        uint8_t* entry = &rom[ROM_ENTRY_BYTES * vector];
        const uint8_t code[] = {OPCODE_INT, (uint8_t)vector, OPCODE_STI, OPCODE_RETF_IMM, 2, 0};
        std::memcpy(entry, code, sizeof code);
    }
    return rom;
}

}  // namespace

namespace {

// A DOS file name: up to 8 characters, optionally a dot and up to 3 more,
// of the characters DOS allows in names.
bool dos_file_name(const std::string& name)
{
    static const char OTHER[] = "!#$%&'()-@^_`{}~";
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3 || extension.find('.') != std::string::npos)
        return false;
    for (char c : base + extension) {
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!letter && std::strchr(OTHER, c) == nullptr)
            return false;
    }
    return true;
}

bool same_name_any_case(const char* a, const std::string& b)
{
    size_t i = 0;
    for (; a[i] && i < b.size(); i++) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? (char)(a[i] - 32) : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? (char)(b[i] - 32) : b[i];
        if (x != y)
            return false;
    }
    return a[i] == '\0' && i == b.size();
}

// The entry of a folder (by its descriptor) that is name in any case, or
// "" when none is.
std::string entry_named(int folder, const std::string& name)
{
    int listing = ::dup(folder);
    if (listing < 0)
        return "";
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return "";
    }
    ::rewinddir(dir);
    std::string found;
    while (struct dirent* entry = ::readdir(dir)) {
        if (same_name_any_case(entry->d_name, name)) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

DosDevice device_named(const std::string& name)
{
    static const std::pair<const char*, DosDevice> DEVICES[] = {
        {"NUL", DosDevice::nul}, {"CON", DosDevice::con}, {"AUX", DosDevice::aux}, {"PRN", DosDevice::prn}};
    std::string base = name.substr(0, name.find('.'));
    for (const auto& [device_name, device] : DEVICES)
        if (same_name_any_case(device_name, base))
            return device;
    return DosDevice::none;
}

// The names of a path after its drive, or false for an empty name
// anywhere but a leading '\'.
bool split_dos_path(const std::string& rest, std::vector<std::string>* names)
{
    size_t from = !rest.empty() && (rest[0] == '\\' || rest[0] == '/') ? 1 : 0;
    while (from <= rest.size()) {
        size_t to = rest.find_first_of("\\/", from);
        if (to == std::string::npos)
            to = rest.size();
        if (to == from)
            return false;
        names->push_back(rest.substr(from, to - from));
        from = to + 1;
    }
    return true;
}

DosOpen refused(int dos_error)
{
    DosOpen result;
    result.dos_error = dos_error;
    return result;
}

}  // namespace

DosOpen open_dos_path(const std::string& folder, const std::string& dos_path)
{
    if (folder.empty())
        return refused(DOS_FILE_NOT_FOUND);
    std::string rest = dos_path;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (rest[0] != 'C' && rest[0] != 'c')
            return refused(DOS_PATH_NOT_FOUND);
        rest = rest.substr(2);
    }
    std::vector<std::string> names;
    if (!split_dos_path(rest, &names))
        return refused(DOS_PATH_NOT_FOUND);
    // The drive's own folder is the one the user named, links and all.
    int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at < 0)
        return refused(DOS_PATH_NOT_FOUND);
    for (size_t i = 0; i + 1 < names.size(); i++) {
        std::string found = dos_file_name(names[i]) ? entry_named(at, names[i]) : "";
        int next = found.empty() ? -1 : ::openat(at, found.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(at);
        if (next < 0)
            return refused(DOS_PATH_NOT_FOUND);
        at = next;
    }
    const std::string& last = names.back();
    DosOpen result;
    if (!dos_file_name(last)) {
        result.dos_error = DOS_FILE_NOT_FOUND;
    } else if ((result.device = device_named(last)) != DosDevice::none) {
        // A device, whatever the folder holds.
    } else {
        std::string found = entry_named(at, last);
        // Not blocking, so that a FIFO put there cannot hold the open up;
        // it is no regular file and is given back at once.
        int fd = found.empty() ? -1
                               : ::openat(at, found.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat info;
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
            result.fd = fd;
        } else {
            result.dos_error = fd < 0 && (errno == EACCES || errno == EPERM) ? DOS_ACCESS_DENIED : DOS_FILE_NOT_FOUND;
            if (fd >= 0)
                ::close(fd);
        }
    }
    ::close(at);
    return result;
}

bool build_command_tail(const std::vector<std::string>& args, std::string* tail)
{
    tail->clear();
    for (const std::string& arg : args)
        *tail += " " + arg;
    return tail->size() <= COMMAND_TAIL_MAX;
}

bool check_dos_machine(const DosMachine& pc, std::string* error)
{
    if (pc.memory_bytes < PAGE_BYTES || pc.memory_bytes > PROGRAM_MEMORY_MAX || pc.memory_bytes % PAGE_BYTES != 0) {
        *error = "the program's memory must be 4 to 128 KiB, in steps of 4 KiB";
        return false;
    }
    if (pc.pit_mode != 2 && pc.pit_mode != 3) {
        *error = "PIT channel 0 starts in mode 2 or 3";
        return false;
    }
    return true;
}

namespace {

// The program's memory as DOS leaves it: the PSP, the image at 100h, the
// environment, the ROM, each mapped, and the hooks in: UC_ERR_OK, or
// the emulator's error.
uc_err map_program(Session* s, const std::vector<uint8_t>& image, const std::string& tail)
{
    const DosMachine& pc = s->pc;
    std::vector<uint8_t> memory(pc.memory_bytes, 0);
    PspFields psp;
    psp.memory_top = (uint16_t)(LOAD_SEGMENT + pc.memory_bytes / 16);
    psp.return_address = rom_entry(0x20);
    psp.break_vector = rom_entry(BREAK_VECTOR);
    psp.critical_vector = rom_entry(CRITICAL_ERROR_VECTOR);
    psp.tail = tail;
    build_psp(memory.data(), psp);
    std::string environment = build_environment(std::string(FIRST_ENVIRONMENT, sizeof FIRST_ENVIRONMENT - 1),
                                                 dos_program_path(pc.program_name));
    // DOS gives a .COM program all the memory there is; it keeps what it
    // needs (4Ah) before starting another.
    s->block_paragraphs = CONVENTIONAL_END / 16 - LOAD_SEGMENT;
    for (uint32_t page = 0; page < pc.memory_bytes / PAGE_BYTES; page++)
        s->page_mapped[linear(LOAD_SEGMENT, 0) / PAGE_BYTES + page] = true;
    s->page_mapped[linear(ENVIRONMENT_SEGMENT, 0) / PAGE_BYTES] = true;
    if (!image.empty())
        std::memcpy(memory.data() + COM_ENTRY, image.data(), image.size());
    std::vector<uint8_t> rom = build_rom();

    uc_hook hook;
    uint32_t base = linear(LOAD_SEGMENT, 0);
    uc_err err = uc_mem_map(s->uc, base, pc.memory_bytes, UC_PROT_ALL);
    if (err == UC_ERR_OK)
        err = uc_mem_write(s->uc, base, memory.data(), pc.memory_bytes);
    if (err == UC_ERR_OK)
        err = uc_mem_map(s->uc, linear(ENVIRONMENT_SEGMENT, 0), PAGE_BYTES, UC_PROT_ALL);
    if (err == UC_ERR_OK)
        err = uc_mem_write(s->uc, linear(ENVIRONMENT_SEGMENT, 0), environment.data(), environment.size());
    if (err == UC_ERR_OK)
        err = uc_mmio_map(s->uc, 0, PAGE_BYTES, on_low_memory_read, s, on_low_memory_write, s);
    if (err == UC_ERR_OK && pc.screen)
        err = uc_mem_map(s->uc, VIDEO_MEMORY, PAGE_BYTES, UC_PROT_READ | UC_PROT_WRITE);
    if (err == UC_ERR_OK)
        err = uc_mem_map(s->uc, linear(ROM_SEGMENT, 0), PAGE_BYTES, UC_PROT_READ | UC_PROT_EXEC);
    if (err == UC_ERR_OK)
        err = uc_mem_write(s->uc, linear(ROM_SEGMENT, 0), rom.data(), rom.size());
    if (err == UC_ERR_OK)
        err = uc_hook_add(s->uc, &hook, UC_HOOK_INTR, (void*)on_interrupt, s, 1, 0);
    if (err == UC_ERR_OK)
        err = uc_hook_add(s->uc, &hook, UC_HOOK_INSN, (void*)on_in, s, 1, 0, UC_X86_INS_IN);
    if (err == UC_ERR_OK)
        err = uc_hook_add(s->uc, &hook, UC_HOOK_INSN, (void*)on_out, s, 1, 0, UC_X86_INS_OUT);
    s->code_hook = pc.track_stack || pc.count_instructions || pc.cpu != Cpu::i386;
    if (err == UC_ERR_OK && s->code_hook)
        err = uc_hook_add(s->uc, &hook, UC_HOOK_CODE, (void*)on_code, s, 1, 0);
    if (err == UC_ERR_OK)
        err = uc_hook_add(s->uc, &hook, UC_HOOK_MEM_INVALID, (void*)on_invalid_memory, s, 1, 0);
    return err;
}

// Runs the program from 100h until it ends, a stop or the budget: the
// emulator's last answer. No address ends the run (a real-mode address
// never reaches the top of 64-bit space).
uc_err emulate(Session* s, uint64_t max_instructions)
{
    for (int segment : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
        set16(s, segment, LOAD_SEGMENT);
    // DOS leaves a 0 word on the stack: a RET from the top level goes to the
    // INT 20h at PSP:0. SP is the top of the program's memory.
    set16(s, UC_X86_REG_SP,
          (uint16_t)((s->pc.memory_bytes < SEGMENT_BYTES ? s->pc.memory_bytes : SEGMENT_BYTES) - 2));
    set16(s, UC_X86_REG_IP, COM_ENTRY);

    uc_err err = uc_emu_start(s->uc, linear(LOAD_SEGMENT, COM_ENTRY), UINT64_MAX, 0, max_instructions);
    while (err == UC_ERR_OK && (s->irq_stop || s->hook_wanted) && !s->stopped && s->memory_fault.empty()) {
        if (s->hook_wanted) {
            // From here on every instruction is seen; the instructions
            // translated before carry no call to the hook, so they go.
            s->hook_wanted = false;
            s->code_hook = true;
            uc_hook hook;
            err = uc_hook_add(s->uc, &hook, UC_HOOK_CODE, (void*)on_code, s, 1, 0);
            if (err == UC_ERR_OK)
                err = uc_ctl_flush_tlb(s->uc);
            if (err != UC_ERR_OK)
                break;
        }
        s->irq_stop = false;
        take_hardware_interrupt(s);
        if (s->stopped || (max_instructions > 0 && s->executed >= max_instructions))
            break;
        // (The instructions before the hook went in are not counted: the
        // budget stays a bound, a little longer than asked.)
        uint64_t left = max_instructions > 0 ? max_instructions - s->executed : 0;
        err = uc_emu_start(s->uc, linear(get16(s, UC_X86_REG_CS), get16(s, UC_X86_REG_IP)), UINT64_MAX, 0, left);
    }
    return err;
}

// A run the program did not end itself: a memory fault, the budget, or
// the emulator's own stop or fault.
void stop_where_it_stood(Session* s, uc_err err, uint64_t max_instructions)
{
    uint16_t cs = get16(s, UC_X86_REG_CS);
    uint16_t ip = get16(s, UC_X86_REG_IP);
    if (!s->memory_fault.empty()) {
        stop(s, Ending::fault, EXIT_FAULT,
             format("emulation fault %s %04X:%04X: %s", s->fault_ip_exact ? "at" : "in the instructions from",
                    s->fault_cs, s->fault_ip, s->memory_fault.c_str()));
    } else if (err == UC_ERR_OK && max_instructions > 0) {
        stop(s, Ending::limit, EXIT_LIMIT,
             format("stopped after %llu instructions at %04X:%04X", (unsigned long long)max_instructions, cs, ip));
    } else {
        std::string why = err == UC_ERR_INSN_INVALID ? std::string("invalid instruction")
                          : err == UC_ERR_OK          ? std::string("the emulator stopped by itself")
                                                      : std::string(uc_strerror(err));
        stop(s, Ending::fault, EXIT_FAULT, format("emulation fault at %04X:%04X: %s", cs, ip, why.c_str()));
    }
}

// The files left open closed, the emulator gone, and what the machine
// was left as in the outcome.
Outcome close_session(Session* s)
{
    for (OpenFile& file : s->files) {
        if (file.fd >= 0)
            ::close(file.fd);
    }
    uc_close(s->uc);
    s->outcome.pic_masks[0] = s->pics.master.mask;
    s->outcome.pic_masks[1] = s->pics.slave.mask;
    for (int vector = 0; vector < 256; vector++) {
        if (s->vectors[vector] != 0)
            s->outcome.vectors_set.push_back((uint8_t)vector);
    }
    s->outcome.instructions = s->executed;
    return s->outcome;
}

}  // namespace

Outcome run_com(const std::vector<uint8_t>& image, const std::string& tail, sim::Machine* machine,
                const DosConsole& console, const DosMachine& pc, uint64_t max_instructions)
{
    Outcome failed;
    std::string error;
    if (!check_dos_machine(pc, &error)) {
        failed.message = error;
        return failed;
    }
    if (image.size() > pc.memory_bytes - COM_ENTRY || image.size() > COM_MAX_SIZE || tail.size() > COMMAND_TAIL_MAX) {
        failed.message = "program or command tail too big for the program's memory";
        return failed;
    }
    Session session;
    session.machine = machine;
    session.console = &console;
    session.pc = pc;
    Session* s = &session;
    pit_init(&s->pit, pc.pit, pc.pit_mode, now(s));
    pic_reset(&s->pics);
    s->pics.master.mask = pc.pic_masks[0];
    s->pics.slave.mask = pc.pic_masks[1];
    s->pit.stops_at = pc.pit_stops_at;

    uc_err err = uc_open(UC_ARCH_X86, UC_MODE_16, &s->uc);
    if (err != UC_ERR_OK) {
        failed.message = format("cannot start the emulator: %s", uc_strerror(err));
        return failed;
    }
    err = map_program(s, image, tail);
    if (err != UC_ERR_OK) {
        failed.message = format("cannot set up the emulator: %s", uc_strerror(err));
        uc_close(s->uc);
        return failed;
    }
    err = emulate(s, max_instructions);
    if (!s->stopped)
        stop_where_it_stood(s, err, max_instructions);
    return close_session(s);
}

}  // namespace varno8::dosrun
