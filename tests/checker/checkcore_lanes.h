// Lanes for the checker core's tests, with the memory a front gives them.
#ifndef VARNO8_TESTS_CHECKER_CHECKCORE_LANES_H
#define VARNO8_TESTS_CHECKER_CHECKCORE_LANES_H

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "checker/check_core.h"

namespace lanefix {

// Attaches n lanes to one arena, reused (and cleared) by each call.
inline void attach(varno8::checkcore::Lane* lanes, int n, varno8::checkcore::u32 band = varno8::checkcore::BAND_MAX,
                   int states = varno8::checkcore::LANE_STATES)
{
    namespace cc = varno8::checkcore;
    static std::vector<unsigned char> memory;
    const size_t per = cc::lane_memory(band, states);
    memory.assign(per * (size_t)n, 0);
    for (int i = 0; i < n; i++)
        ASSERT_TRUE(cc::lane_attach(&lanes[i], memory.data() + per * (size_t)i, per, band));
}

}  // namespace lanefix

#endif
