// The printf formatter of the DOS runtime and of the line test's words. It
// includes no header and uses no library, so the same file builds for
// 16-bit DOS and on the host.
#ifndef VARNO8_LIB_FORMAT_H
#define VARNO8_LIB_FORMAT_H

namespace varno8 {

// Receives the formatted text one character at a time.
typedef void (*FormatSink)(void* context, char c);

// Formats like printf into sink and returns the number of characters sent.
// Conversions: %c %d %i %u %x %X %s %%, each with optional '-' and '0'
// flags, a width and an 'l' length. Anything else is copied as it stands.
int format(FormatSink sink, void* context, const char* fmt, __builtin_va_list args);

}  // namespace varno8

#endif
