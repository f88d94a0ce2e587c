// The six PCI BIOS services against a scripted int86.
#include <gtest/gtest.h>

#include "exerciser/pci.h"
#include "support/fake_platform.h"

using namespace varno8;

namespace {

// Checks the PCI services at the register level: what each one puts in the registers before the
// interrupt, and what it makes of the registers that come back. A test sets int86_handler,
// directly or through answer, then calls the services and compares their results or the recorded
// call. AH decides between success and failure, and a failure is returned as 0. The recorded calls
// are global, so they are cleared before a test and again for each row of the table.
class PciServices : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }

    // Every call answers with AH = status and the given output registers.
    void answer(uint8 status, uint16 bx, uint16 cx)
    {
        fake::state().int86_handler = [=](int, REGS* regs) {
            regs->x.bx = bx;
            regs->x.cx = cx;
            regs->h.ah = status;
            regs->x.cflag = status != 0;
        };
    }

    // Returns a reference into the recorded calls, valid until the next reset or interrupt call.
    // With no call recorded, at throws instead of reading past the end.
    const fake::Int86Call& only_call()
    {
        EXPECT_EQ(fake::state().int86_calls.size(), 1u);
        return fake::state().int86_calls.at(0);
    }
};

TEST_F(PciServices, EachRaisesInterrupt1AWithItsFunctionAndInputsInOneBlock)
{
    struct Case {
        const char* name;
        std::function<void()> call;
        uint16 ax;
        // Inputs that must be set; -1 means the service sets nothing there.
        int bx, cx, dx, si, di;
    };
    // -1 cannot be mistaken for a register value, since those run from 0 to 0xFFFF, while 0 is a
    // real expected input: both searches must ask for index 0 in SI.
    const Case cases[] = {
        {"IsPCIPresent", [] { IsPCIPresent(); }, 0xB101, -1, -1, -1, -1, -1},
        {"FindPCIDevice", [] { FindPCIDevice(0x0002); }, 0xB102, -1, 0x0002, 0x6666, 0, -1},
        {"FindPCIClassCode", [] { FindPCIClassCode(0x0200); }, 0xB103, -1, 0x0200, -1, 0, -1},
        {"ReadPCIConfigByte", [] { ReadPCIConfigByte(0x0028, 0x3C); }, 0xB108, 0x0028, -1, -1, -1, 0x3C},
        {"ReadPCIConfigWord", [] { ReadPCIConfigWord(0x0128, 0x02); }, 0xB109, 0x0128, -1, -1, -1, 0x02},
        {"ReadPCIConfigDWord", [] { ReadPCIConfigDWord(0xFFF8, 0x24); }, 0xB10A, 0xFFF8, -1, -1, -1, 0x24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        answer(0, 0, 0);
        c.call();
        const fake::Int86Call& call = only_call();
        EXPECT_EQ(call.intno, 0x1A);
        // Input and output must be the same block, so the answer overwrites the request.
        EXPECT_EQ(call.in_ptr, call.out_ptr);
        EXPECT_EQ(call.in.x.ax, c.ax);
        // A register that the service does not set may hold anything, so it is left out of the
        // comparison.
        if (c.bx >= 0) {
            EXPECT_EQ(call.in.x.bx, c.bx);
        }
        if (c.cx >= 0) {
            EXPECT_EQ(call.in.x.cx, c.cx);
        }
        if (c.dx >= 0) {
            EXPECT_EQ(call.in.x.dx, c.dx);
        }
        if (c.si >= 0) {
            EXPECT_EQ(call.in.x.si, c.si);
        }
        if (c.di >= 0) {
            EXPECT_EQ(call.in.x.di, c.di);
        }
    }
}

TEST_F(PciServices, SuccessReturnsTheOutputRegister)
{
    // One answer serves all six services: the searches return BX, the reads return CX. The byte
    // read keeps the low half of 0xD001, which is 0x01.
    answer(0, 0x0028, 0xD001);
    EXPECT_EQ(IsPCIPresent(), 1);
    EXPECT_EQ(FindPCIDevice(2), 0x0028);
    EXPECT_EQ(FindPCIClassCode(0x0200), 0x0028);
    EXPECT_EQ(ReadPCIConfigByte(0x0028, 0x3C), 0x01);  // CL only
    EXPECT_EQ(ReadPCIConfigWord(0x0028, 0x18), 0xD001);
    EXPECT_EQ(ReadPCIConfigDWord(0x0028, 0x18), 0xD001u);
}

TEST_F(PciServices, FailureInAhGivesZeroOfEachWidth)
{
    // Output registers hold junk, and the carry flag is left clear: AH alone decides.
    for (uint8 status : {0x81, 0x86, 0x87, 0xB1, 0xFF}) {
        // 0xB1 is the upper half of the function number itself, which stays in AH when no BIOS
        // answers.
        SCOPED_TRACE(status);
        fake::state().int86_handler = [=](int, REGS* regs) {
            regs->x.bx = 0xBEEF;
            regs->x.cx = 0xFFFF;
            regs->h.ah = status;
            regs->x.cflag = 0;
        };
        EXPECT_EQ(IsPCIPresent(), 0);
        EXPECT_EQ(FindPCIDevice(2), 0);
        EXPECT_EQ(FindPCIClassCode(0x0200), 0);
        EXPECT_EQ(ReadPCIConfigByte(0x0028, 0x3C), 0);
        EXPECT_EQ(ReadPCIConfigWord(0x0028, 0x00), 0);
        EXPECT_EQ(ReadPCIConfigDWord(0x0028, 0x18), 0u);
    }
}

TEST_F(PciServices, PresenceLooksOnlyAtAh)
{
    fake::state().int86_handler = [](int, REGS* regs) {
        // The whole of AX is replaced, so AH becomes 0 while AL is 0xFF. The set carry flag and
        // the empty DX must not turn this into a failure.
        regs->x.ax = 0x00FF;  // AH = 0, no signature, junk elsewhere
        regs->x.dx = 0;
        regs->x.cflag = 1;
    };
    EXPECT_EQ(IsPCIPresent(), 1);
}

TEST_F(PciServices, DwordReadHasAZeroUpperHalf)
{
    // 0xFFFE would come back as 0xFFFFFFFE if CX were widened as signed.
    answer(0, 0, 0xFFFE);
    uint32 value = ReadPCIConfigDWord(0x0028, 0x1C);
    EXPECT_EQ(value, 0x0000FFFEu);
    EXPECT_EQ(value >> 16, 0u);
}

TEST_F(PciServices, DeviceAtHandleZeroLooksLikeNone)
{
    answer(0, 0x0000, 0);
    // The search succeeds here, but its handle equals the value returned on failure, so a caller
    // cannot tell the two apart.
    EXPECT_EQ(FindPCIDevice(2), 0);
}

}  // namespace
