/* CARDFRNT.BIN built with FRONT_INTERRUPT_DISABLE: see qemu_card_front.S. */
#define FRONT_INTERRUPT_DISABLE 1
#include "qemu_card_front.S"
