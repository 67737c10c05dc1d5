/*
 * Checks that zero and the limit itself fit, while one byte more and minus one don't.
 */
#include <gtest/gtest.h>

#include "Limits.h"

TEST(Limits, ComparisonLimitIsInclusive)
{
    EXPECT_TRUE(tavlon::fitsComparisonLimit(0));
    EXPECT_TRUE(tavlon::fitsComparisonLimit(tavlon::maxComparisonInputBytes));
    EXPECT_FALSE(tavlon::fitsComparisonLimit(tavlon::maxComparisonInputBytes + 1));
    EXPECT_FALSE(tavlon::fitsComparisonLimit(-1));
}
