// The exerciser's entry: the card report, then the exercise loop. Kept
// apart from the locator and the driver, which other programs of the card
// share, since each program has its own main.
#include "exerciser.h"

namespace varno8 {

int main()
{
    if (GetPCICardInfo() != 0) {
        printf("%s\n", NO_CARD_TEXT);
        return EXERCISER_EXIT_NO_CARD;
    }
    // The globals are signed 16-bit; the report shows them as the unsigned
    // addresses they are, so a base such as D000 is not sign-extended.
    printf(REPORT_FORMAT, (unsigned)(uint16)ioport, irq, (unsigned)(uint16)vector);
    exercise();
    return 0;
}

}  // namespace varno8
