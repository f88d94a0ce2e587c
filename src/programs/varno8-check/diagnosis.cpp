/*
 * Turns the core's result for one run into lines of text: say_run() hands each line to take(),
 * which files it in the CheckResult.
 */
#include "diagnosis.h"

#include "checker/words.h"

#include "lib/exerciser_lines.h"

namespace varno8::check {

namespace cc = checkcore;

namespace {

void take(void* context, cc::SaidKind kind, cc::i32 channel, const char* text, cc::u32 size, cc::u32 head)
{
    CheckResult& r = *static_cast<CheckResult*>(context);
    std::string line(text, size);
    if (kind == cc::SAID_NOTE) {
        r.notes.push_back(line);
        return;
    }
    // A channel's own list leaves out the first head characters; failures keeps the whole line.
    if (channel != cc::NOWHERE)
        r.channels[channel].faults.push_back(line.substr(head));
    r.failures.push_back(line);
}

}  // namespace

std::string how_many(uint64_t n, const std::string& one, const std::string& more)
{
    return std::to_string(n) + " " + (n == 1 ? one : more);
}

std::string byte_name(uint8_t byte)
{
    cc::Sentence s;
    cc::sentence_clear(&s);
    cc::put_byte_name(&s, byte);
    return s.text;
}

void diagnose(CheckResult* result)
{
    CheckResult& r = *result;
    // Kept in a local because names holds only a pointer into it, which must last through
    // say_run().
    std::string found = plug_text(r.found);
    cc::RunNames names = {r.judged.name.c_str(), found.c_str()};
    cc::say_run(r.core, names, cc::HOST_WORDS, take, &r);
}

}  // namespace varno8::check
