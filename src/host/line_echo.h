// Lines read, shown on a terminal as they come. Only whole lines are
// written; control characters show as ^X and bytes from 0x80 as M-x (as
// cat -v shows them), so a received byte cannot steer the terminal; a
// carriage return before the line feed is dropped.
#ifndef VARNO8_HOST_LINE_ECHO_H
#define VARNO8_HOST_LINE_ECHO_H

#include <cstddef>
#include <string>

namespace varno8::host {

class LineEcho {
public:
    // Returns the visible form of the whole lines in data; keeps the rest.
    std::string take(const char* data, size_t size);
    // The last line, if it had no line feed.
    std::string rest();

private:
    static const size_t LINE_MAX_SHOWN = 1024;

    static void visible(std::string* out, unsigned char c);

    std::string partial_;
};

}  // namespace varno8::host

#endif
