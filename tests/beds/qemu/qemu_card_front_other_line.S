/* CARDFRNT.BIN built with FRONT_OTHER_LINE: see qemu_card_front.S. */
#define FRONT_OTHER_LINE 1
#include "qemu_card_front.S"
