/*
 * Leaves a word bare if each character is on a list of plain ones, and otherwise puts the whole
 * word in single quotes.
 */
#include "shell_word.h"

#include <cstring>

namespace varno8::linuxpc {

std::string shell_word(const std::string& word)
{
    const char* plain = "@%+=:,./_-";
    bool quote = word.empty();
    for (char c : word) {
        // strchr also matches the terminator of its string, so a zero byte is excluded first.
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    (c != '\0' && std::strchr(plain, c) != nullptr);
        if (!safe)
            quote = true;
    }
    if (!quote)
        return word;
    std::string quoted = "'";
    // A single quote cannot be escaped inside single quotes, so it closes them, adds \' and
    // reopens them: it's becomes 'it'\''s'.
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace varno8::linuxpc
