/*
 * Counts the program's key checks and queues scripted keys when a check's number comes up; reads
 * drain that queue in order without advancing the count.
 */
#include "keyboard_script.h"

namespace varno8::sim {

void key_script_init(KeyScript* script, uint64_t esc_check, const std::vector<uint64_t>& pause_checks)
{
    *script = KeyScript();
    script->esc_check = esc_check;
    script->pause_checks = pause_checks;
}

int key_script_kbhit(KeyScript* script)
{
    // Raised before the comparisons, so checks are numbered from 1 and an esc_check of 0 matches
    // none.
    script->checks++;
    for (uint64_t check : script->pause_checks)
        if (check == script->checks) {
            script->waiting.push_back(SCRIPT_PAUSE_KEY);
            script->waiting.push_back(SCRIPT_RESUME_KEY);
        }
    if (script->checks == script->esc_check)
        script->waiting.push_back(SCRIPT_ESC_KEY);
    return script->waiting.empty() ? 0 : 1;
}

int key_script_getch(KeyScript* script)
{
    if (script->waiting.empty())
        return SCRIPT_ESC_KEY;
    int key = script->waiting.front();
    script->waiting.pop_front();
    return key;
}

}  // namespace varno8::sim
