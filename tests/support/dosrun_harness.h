// Runs a .COM in-process on the emulator runner's library and keeps what
// it did: each write with the simulated time it was made at, the key
// checks, the BIOS-wait sleeps, the machine afterwards.
#ifndef VARNO8_TESTS_SUPPORT_DOSRUN_HARNESS_H
#define VARNO8_TESTS_SUPPORT_DOSRUN_HARNESS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/dosrun/dos_emulator.h"

namespace dosrun_harness {

struct RunSetup {
    std::string setting = "clock=virtual";
    // Keys the console gives, after quiet_checks key checks that find none;
    // with neither, the setting's scripted keyboard when it has one.
    std::deque<int> keys;
    int quiet_checks = 0;
    uint64_t budget = 100000;  // instructions; 0 for none
    varno8::dosrun::DosMachine pc;
    std::string tail;
    // What a write to handle 1 of size bytes, the n-th from 0, takes: by
    // default all of it; fewer, or a negative DOS error code.
    std::function<long(size_t n, size_t size)> stdout_answer;
};

struct Write {
    int handle;
    std::string data;
    varno8::sim::Nanos at;  // simulated time of the write
};

struct Run {
    std::unique_ptr<varno8::sim::Machine> machine = std::make_unique<varno8::sim::Machine>();
    varno8::dosrun::Outcome outcome;
    std::vector<Write> writes;
    std::string out;  // everything taken on handle 1
    std::string err;  // everything written to handle 2
    int key_checks = 0;
    std::vector<uint32_t> sleeps;
};

inline std::unique_ptr<Run> run(const std::vector<uint8_t>& image, RunSetup setup)
{
    auto r = std::make_unique<Run>();
    varno8::sim::SimSettings settings;
    std::string error;
    EXPECT_TRUE(varno8::sim::parse_sim_settings(setup.setting.c_str(), &settings, &error)) << error;
    varno8::sim::machine_init(r->machine.get(), settings);
    Run* p = r.get();
    auto keys = std::make_shared<std::deque<int>>(std::move(setup.keys));
    int quiet = setup.quiet_checks;
    auto answer = setup.stdout_answer;
    size_t stdout_writes = 0;
    varno8::dosrun::DosConsole console;
    console.write = [p, answer, stdout_writes](int handle, const char* data, size_t size) mutable -> long {
        long taken = (long)size;
        if (handle == 1 && answer)
            taken = answer(stdout_writes, size);
        if (handle == 1)
            stdout_writes++;
        size_t kept = taken < 0 ? 0 : (size_t)taken;
        p->writes.push_back({handle, std::string(data, kept), varno8::sim::clock_now(&p->machine->clock)});
        (handle == 1 ? p->out : p->err).append(data, kept);
        return taken;
    };
    console.kbhit = [p, keys, quiet] {
        p->key_checks++;
        return p->key_checks > quiet && !keys->empty() ? 1 : 0;
    };
    console.getch = [keys] {
        if (keys->empty())
            return 27;
        int key = keys->front();
        keys->pop_front();
        return key;
    };
    if (keys->empty() && quiet == 0 && settings.keyboard_scripted()) {
        console.kbhit = [p] {
            p->key_checks++;
            return varno8::sim::key_script_kbhit(&p->machine->keys);
        };
        console.getch = [p] { return varno8::sim::key_script_getch(&p->machine->keys); };
    }
    console.sleep_us = [p](uint32_t us) { p->sleeps.push_back(us); };
    r->outcome = varno8::dosrun::run_com(image, setup.tail, r->machine.get(), console, setup.pc, setup.budget);
    return r;
}

inline std::vector<uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace dosrun_harness

#endif
