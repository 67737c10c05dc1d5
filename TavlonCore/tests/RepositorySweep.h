#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace tavlon::testing {

// The choices of a generator of test repositories, all drawn from one generator so that a start
// value replays them.
class SweepChoices {
public:
    explicit SweepChoices(std::mt19937& random)
        : random_(random)
    {
    }
    // A number in [0, count).
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
    bool chance(int percent) { return pick(100) < percent; }
    // One element of a list that is not empty.
    template <typename List> const auto& any(const List& list) { return list.at(pick(int(list.size()))); }

private:
    std::mt19937& random_;
};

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
