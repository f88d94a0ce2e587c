// The stand-in keyboard of a scripted run: Esc at the passes-th key check,
// and at each pause check a pause key followed by the key that resumes.
#ifndef VARNO8_HW_SIM_KEYBOARD_SCRIPT_H
#define VARNO8_HW_SIM_KEYBOARD_SCRIPT_H

#include <cstdint>
#include <deque>
#include <vector>

namespace varno8::sim {

const int SCRIPT_PAUSE_KEY = 'p';
const int SCRIPT_RESUME_KEY = ' ';
const int SCRIPT_ESC_KEY = 27;

struct KeyScript {
    uint64_t esc_check = 0;  // 0: never
    std::vector<uint64_t> pause_checks;
    uint64_t checks = 0;     // key checks so far
    std::deque<int> waiting;
};

void key_script_init(KeyScript* script, uint64_t esc_check, const std::vector<uint64_t>& pause_checks);
// One key check: is a key code waiting?
int key_script_kbhit(KeyScript* script);
// The next key code. A script never leaves a reader waiting: with nothing
// queued it answers Esc.
int key_script_getch(KeyScript* script);

}  // namespace varno8::sim

#endif
