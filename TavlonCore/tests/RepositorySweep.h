#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace tavlon::testing {

// Runs `one` over `count` generated repositories, the n-th made from the generator started at
// `start + n`; every failure names that start and the repository, so it replays. Stops at the
// first repository that failed.
inline void sweepRepositories(unsigned start, int count, const std::function<void(std::mt19937&)>& one)
{
    for (int run = 0; run < count; ++run) {
        SCOPED_TRACE(::testing::Message() << "generator start " << start << ", repository " << run);
        std::mt19937 random(start + unsigned(run));
        one(random);
        if (::testing::Test::HasFailure())
            break;
    }
}

} // namespace tavlon::testing
