// The printf formatter of the DOS runtime. It includes no header and uses no
// library, so the same file builds for 16-bit DOS and, for testing, on the
// host.
#ifndef VARNO8_PLATFORM_DOS_FORMAT_H
#define VARNO8_PLATFORM_DOS_FORMAT_H

namespace varno8 {
namespace dos {

// Receives the formatted text one character at a time.
typedef void (*FormatSink)(void* context, char c);

// Formats like printf into sink and returns the number of characters sent.
// Conversions: %c %d %i %u %x %X %s %%, each with optional '-' and '0'
// flags, a width and an 'l' length. Anything else is copied as it stands.
int format(FormatSink sink, void* context, const char* fmt, __builtin_va_list args);

}  // namespace dos
}  // namespace varno8

#endif
