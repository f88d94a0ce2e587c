/*
 * Finds the card through the PCI BIOS, programs its channels, then sends random letters to random
 * channels and polls them all for received bytes until Esc. GetPCICardInfo must succeed first,
 * because channel_register builds each port number from the ioport it stores. initports must run
 * before txc or rxc, and exercise sees to that itself. Each direction keeps its own TrafficLine,
 * whose text is patched from one line to the next while the counts go up by one.
 */
#include "exerciser.h"

#include "pci.h"

namespace varno8 {

word ioport = 0;
word irq = 0;
word vector = 0;

dword txcount = 0;
dword rxcount = 0;

namespace {

const int16 FIRST_SCANNED_BAR = 0x18;  // BAR2
const int16 LAST_SCANNED_BAR = 0x24;   // BAR5
const int16 INTERRUPT_LINE = 0x3C;

// Next count, wrapping to 0 rather than overflowing.
dword next_count(dword count)
{
    return count == COUNT_MAX ? 0 : count + 1;
}

// Draws n evenly spread values 0..n-1 from rand's 0..32767.
int draw(int n)
{
    // Widened to 32 bits before multiplying, since 32767 * 8 does not fit a 16-bit int; dividing
    // by 32768 then gives 7, so n itself is never reached.
    return (int)(((int32)rand() * n) / 32768);
}

// 10^1 .. 10^9: a count below POWERS[n - 1] has n digits.
const u_long POWERS[9] = {10UL,      100UL,      1000UL,      10000UL,     100000UL,
                          1000000UL, 10000000UL, 100000000UL, 1000000000UL};

// The count written in full from line->text + TRAFFIC_COUNT_AT on;
// returns the line's length.
int write_count(TrafficLine* line, dword count)
{
    char* p = line->text + TRAFFIC_COUNT_AT;
    u_long value = (u_long)count;
    if (count < 0) {
        *p++ = '-';
        // Unsigned negation modulo 2^32: -5 arrives as 4294967291 and becomes 5. The most negative
        // count works too, which negating the signed value would not guarantee.
        value = 0UL - value;
    }
    line->digits_at = (int)(p - line->text);
    // 1000 passes 10, 100 and 1000 but not 10000, giving 4 digits. Testing digits < 10 first keeps
    // the index inside the nine POWERS.
    int digits = 1;
    while (digits < 10 && value >= POWERS[digits - 1])
        digits++;
    char* end = p + digits;
    do {
        *--end = (char)('0' + value % 10);
        value /= 10;
    } while (end > p);
    return line->digits_at + digits;
}

// The last count's digits plus one, in place: trailing 9s become 0s, and
// all 9s become a 1 and one more 0. Returns the line's length.
int next_count_digits(TrafficLine* line)
{
    char* first = line->text + line->digits_at;
    char* p = line->text + line->length;
    // 1299 becomes 1200 here with p just after the 2, which is then raised to give 1300.
    while (p > first && p[-1] == '9')
        *--p = '0';
    if (p > first) {
        p[-1]++;
        return line->length;
    }
    *first = '1';
    // 999 is 000 by now; the leading 1 makes it 100 and this extra 0 makes 1000.
    line->text[line->length] = '0';
    return line->length + 1;
}

}  // namespace

void traffic_line_init(TrafficLine* line, char kind)
{
    __builtin_memcpy(line->text, kind == 'T' ? TX_LINE_TEXT : RX_LINE_TEXT, TRAFFIC_COUNT_AT);
    // A zero length sends the first line through write_count, as there are no digits to step up
    // yet.
    line->length = 0;
    line->digits_at = TRAFFIC_COUNT_AT;
    line->count = 0;
}

int traffic_line(TrafficLine* line, int channel, u_char c, dword count)
{
    line->text[TRAFFIC_CHANNEL_AT] = (char)('1' + channel);
    line->text[TRAFFIC_BYTE_AT] = (char)c;
    // The usual case: one more than the last line's count, not negative.
    if (line->length > 0 && line->count >= 0 && line->count != COUNT_MAX && count == line->count + 1)
        line->length = next_count_digits(line);
    else
        line->length = write_count(line, count);
    // Must match the digits in the text, because the next call's shortcut increments those digits
    // without checking them.
    line->count = count;
    return line->length;
}

uint16 channel_register(int port, int offset)
{
    return (uint16)((uint16)ioport + CARD_STRIDE * port + offset);
}

int GetPCICardInfo()
{
    if (IsPCIPresent() == 0)
        return 1;

    uint16 pciaddr = FindPCIDevice(CARD_DEVICE_ID);
    if (pciaddr == 0)
        return 2;

    for (uint16 index = FIRST_SCANNED_BAR; index <= LAST_SCANNED_BAR; index += 4) {
        // Bit 0 of an I/O base address register is a flag, not address: D001 gives base D000. A
        // failed read yields 0 and the scan moves on.
        ioport = (word)((uint16)ReadPCIConfigDWord(pciaddr, (int16)index) & 0xFFFE);
        if (ioport != 0)
            break;
    }
    if (ioport == 0)
        return 3;

    irq = ReadPCIConfigByte(pciaddr, INTERRUPT_LINE);
    vector = (word)((uint16)ioport + CARD_VECTOR_OFFSET);
    return 0;
}

static_assert(CARD_UART_CLOCK_HZ / UART_CLOCKS_PER_BIT / DIVISOR_9600 == 9600, "initports sets 9600 bit/s");

void initports()
{
    for (int port = 0; port < CARD_CHANNELS; port++) {
        // With DLAB set, the divisor registers replace the data and interrupt enable registers, so
        // it must be cleared again before IER is written.
        outportb(channel_register(port, REG_LCR), LCR_DLAB);
        outportb(channel_register(port, REG_DLL), (uint8)DIVISOR_9600);
        outportb(channel_register(port, REG_DLM), (uint8)(DIVISOR_9600 >> 8));
        outportb(channel_register(port, REG_LCR), LCR_8N1);
        outportb(channel_register(port, REG_IER), IER_NONE);
        outportb(channel_register(port, REG_MCR), MCR_DTR | MCR_RTS | MCR_OUT2);
        // The FIFOs are not emptied.
        outportb(channel_register(port, REG_FCR), FCR_ENABLE | FCR_BIT4 | FCR_TRIGGER_14);
    }
}

int txc(int port, uint8 c)
{
    int i = 0;
    while (i < TX_TIMEOUT_MS) {
        if (inportb(channel_register(port, REG_LSR)) & LSR_THR_EMPTY) {
            outportb(channel_register(port, REG_DATA), c);
            break;
        }
        delay(1);
        i++;
    }
    // Success breaks out with i below the limit, even on the last try at 999; only a full run of
    // waits leaves i at 1000.
    return i >= TX_TIMEOUT_MS ? 1 : 0;
}

int rxc(int port, uint8* pc)
{
    if (inportb(channel_register(port, REG_LSR)) & LSR_DATA_READY) {
        *pc = inportb(channel_register(port, REG_DATA));
        return 1;
    }
    return 0;
}

void exercise()
{
    initports();
    rxcount = 0;
    txcount = 0;

    TrafficLine tx_line, rx_line;
    traffic_line_init(&tx_line, 'T');
    traffic_line_init(&rx_line, 'R');
    for (;;) {
        word port = (word)draw(CARD_CHANNELS);
        u_char ch = (u_char)('A' + draw(TX_LETTERS));

        // The first argument is just the buffer's address, so the line is complete when print_line
        // runs whichever argument is evaluated first.
        print_line(tx_line.text, traffic_line(&tx_line, port, ch, txcount));
        txcount = next_count(txcount);
        txc(port, ch);

        // port and ch are reused here, which is fine once the letter is sent. Each pass takes at
        // most one byte per channel.
        for (port = 0; port < CARD_CHANNELS; port++) {
            if (rxc(port, &ch) == 1) {
                print_line(rx_line.text, traffic_line(&rx_line, port, ch, rxcount));
                rxcount = next_count(rxcount);
            }
        }

        if (kbhit()) {
            ch = (u_char)getch();
            if (ch == KEY_ESC)
                return;
            getch();  // paused until the next key, whatever it is
        }
    }
}

}  // namespace varno8
