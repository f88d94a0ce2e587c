// Hand-assembled .COM programs for the runner's tests: a few 8086
// instructions as bytes, enough to ask each DOS and BIOS service and show
// what came back.
#ifndef VARNO8_TESTS_SUPPORT_DOSRUN_COM_H
#define VARNO8_TESTS_SUPPORT_DOSRUN_COM_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testcom {

enum Reg16 { AX = 0, CX = 1, DX = 2, BX = 3, SP = 4, BP = 5, SI = 6, DI = 7 };

// Scratch memory well clear of the code.
const uint16_t DATA = 0x8000;

class Com {
public:
    std::vector<uint8_t> bytes;

    uint16_t here() const { return (uint16_t)(0x100 + bytes.size()); }

    Com& raw(std::initializer_list<uint8_t> code)
    {
        bytes.insert(bytes.end(), code);
        return *this;
    }
    Com& mov(Reg16 reg, uint16_t value) { return raw({(uint8_t)(0xB8 + reg), lo(value), hi(value)}); }
    Com& mov_ah(uint8_t value) { return raw({0xB4, value}); }
    Com& mov_dl(uint8_t value) { return raw({0xB2, value}); }
    Com& int_(uint8_t number) { return raw({0xCD, number}); }
    Com& in_al() { return raw({0xEC}); }     // in al, dx
    Com& out_al() { return raw({0xEE}); }    // out dx, al
    Com& in_ax() { return raw({0xED}); }     // in ax, dx
    Com& out_ax() { return raw({0xEF}); }    // out dx, ax
    Com& stc() { return raw({0xF9}); }
    Com& clc() { return raw({0xF8}); }
    Com& ret() { return raw({0xC3}); }
    // mov [address], al / ax / ah
    Com& store_al(uint16_t address) { return raw({0xA2, lo(address), hi(address)}); }
    Com& store_ax(uint16_t address) { return raw({0xA3, lo(address), hi(address)}); }
    Com& store_ah(uint16_t address) { return raw({0x88, 0x26, lo(address), hi(address)}); }
    // mov e<reg>, value (32-bit)
    Com& mov32(Reg16 reg, uint32_t value)
    {
        return raw({0x66, (uint8_t)(0xB8 + reg), (uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16),
                    (uint8_t)(value >> 24)});
    }
    // mov [address], e<reg> (32-bit)
    Com& store32(Reg16 reg, uint16_t address)
    {
        return raw({0x66, 0x89, (uint8_t)(0x06 | reg << 3), lo(address), hi(address)});
    }
    // mov [address], fs / gs; mov fs / gs, ax
    Com& store_fs(uint16_t address) { return raw({0x8C, 0x26, lo(address), hi(address)}); }
    Com& store_gs(uint16_t address) { return raw({0x8C, 0x2E, lo(address), hi(address)}); }
    Com& fs_from_ax() { return raw({0x8E, 0xE0}); }
    Com& gs_from_ax() { return raw({0x8E, 0xE8}); }
    // lahf; mov [address], ah: the low byte of FLAGS (CF is bit 0, ZF bit 6)
    Com& store_flags(uint16_t address) { return raw({0x9F}).store_ah(address); }

    // out port, value (8-bit)
    Com& outb(uint16_t port, uint8_t value) { return mov(DX, port).raw({0xB0, value}).out_al(); }
    // in al, port; mov [address], al
    Com& inb_to(uint16_t port, uint16_t address) { return mov(DX, port).in_al().store_al(address); }

    // INT 21h AH=40h of size bytes at address to a handle.
    Com& write(uint16_t handle, uint16_t address, uint16_t size)
    {
        return mov(BX, handle).mov(CX, size).mov(DX, address).mov_ah(0x40).int_(0x21);
    }
    // Puts text at address first (DOS memory is ours to fill), then writes it.
    Com& write_text(uint16_t handle, uint16_t address, const std::string& text)
    {
        poke(address, text);
        return write(handle, address, (uint16_t)text.size());
    }
    // Writes AX BX CX DX SI DI FLAGS to handle 1 as 14 little-endian bytes,
    // and leaves them all as they were.
    Com& dump_registers()
    {
        raw({0x9C, 0x57, 0x56, 0x52, 0x51, 0x53, 0x50});  // pushf, push di si dx cx bx ax
        raw({0x89, 0xE2});                                // mov dx, sp
        mov(BX, 1).mov(CX, 14).mov_ah(0x40).int_(0x21);
        return raw({0x58, 0x5B, 0x59, 0x5A, 0x5E, 0x5F, 0x9D});  // pop ax bx cx dx si di, popf
    }
    Com& exit(uint8_t status) { return mov(AX, (uint16_t)(0x4C00 | status)).int_(0x21); }

    // mov dx, <an address not known yet>: returns where to patch() it.
    size_t mov_dx_later()
    {
        mov(DX, 0);
        return bytes.size() - 2;
    }
    void patch(size_t at, uint16_t value)
    {
        bytes[at] = lo(value);
        bytes[at + 1] = hi(value);
    }

    // Bytes placed into the segment at address by a run of mov byte [a], v.
    Com& poke(uint16_t address, const std::string& data)
    {
        for (size_t i = 0; i < data.size(); i++) {
            uint16_t a = (uint16_t)(address + i);
            raw({0xC6, 0x06, lo(a), hi(a), (uint8_t)data[i]});
        }
        return *this;
    }

    static uint8_t lo(uint16_t v) { return (uint8_t)v; }
    static uint8_t hi(uint16_t v) { return (uint8_t)(v >> 8); }
};

// Little-endian word at offset of a dump.
inline uint16_t word_at(const std::string& data, size_t offset)
{
    return (uint16_t)((uint8_t)data.at(offset) | (uint8_t)data.at(offset + 1) << 8);
}

}  // namespace testcom

#endif
