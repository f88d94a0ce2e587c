/*
 * Turns an incoming byte stream into printable lines. Raw bytes gather in partial_ across calls of
 * take and are made visible only when a line feed arrives or rest empties the remainder.
 */
#include "line_echo.h"

namespace varno8::host {

std::string LineEcho::take(const char* data, size_t size)
{
    std::string out;
    for (size_t i = 0; i < size; i++) {
        unsigned char c = (unsigned char)data[i];
        if (c == '\n') {
            if (!partial_.empty() && partial_.back() == '\r')
                partial_.pop_back();
            for (unsigned char k : partial_)
                visible(&out, k);
            out += '\n';
            partial_.clear();
        } else if (partial_.size() < LINE_MAX_SHOWN) {
            // Bytes past the limit are dropped until the next line feed, so a stream without one
            // cannot make partial_ grow without end.
            partial_ += (char)c;
        }
    }
    return out;
}

std::string LineEcho::rest()
{
    std::string out;
    for (unsigned char k : partial_)
        visible(&out, k);
    partial_.clear();
    return out.empty() ? out : out + "\n";
}

void LineEcho::visible(std::string* out, unsigned char c)
{
    // 0x8D gives M- and leaves 0x0D, which then shows as ^M; 0x7F ^ 0x40 is 0x3F, so 0x7F shows as
    // ^?.
    if (c >= 0x80) {
        *out += "M-";
        c &= 0x7F;
    }
    if (c < 0x20 || c == 0x7F) {
        *out += '^';
        *out += (char)(c ^ 0x40);
    } else {
        *out += (char)c;
    }
}

}  // namespace varno8::host
