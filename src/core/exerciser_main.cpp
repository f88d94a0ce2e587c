// The exerciser's entry: the card report, then the exercise loop. Kept
// apart from the locator and the driver, which other programs of the card
// share, since each program has its own main.
#include "exerciser.h"

namespace varno8 {

int main()
{
    if (GetPCICardInfo() != 0) {
        printf("%s", NO_CARD_LINE);
        return 1;
    }
    // The globals are signed 16-bit; the report shows them as the unsigned
    // addresses they are, so a base such as D000 is not sign-extended.
    printf("I/O address: %04X   IRQ: %d   Vector: %04X\n",
           (unsigned)(uint16)ioport, irq, (unsigned)(uint16)vector);
    exercise();
    return 0;
}

}  // namespace varno8
