// Words of the commands varno8 suggests, quoted for a POSIX shell, so a
// path with a blank or a quote in it pastes as one word.
#ifndef VARNO8_PLATFORM_LINUX_SHELL_WORD_H
#define VARNO8_PLATFORM_LINUX_SHELL_WORD_H

#include <string>

namespace varno8::linuxpc {

// The word itself when it holds only letters, digits and @%+=:,./_-
// (every sysfs path and PCI address does); else in single quotes, each
// quote in it written '\''. An empty word is ''.
std::string shell_word(const std::string& word);

}  // namespace varno8::linuxpc

#endif
