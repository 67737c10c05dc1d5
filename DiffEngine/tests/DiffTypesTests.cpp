/*
 * Pins the values and small behaviours of the diff's basic types that other code can lean on:
 * algorithm names, hunk ranges and hashing, and option defaults.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "DiffTypes.h"

using namespace tavlon;

TEST(DiffTypes, AlgorithmRawValuesAreExactAndCaseSensitive)
{
    EXPECT_EQ(DiffEngine::allAlgorithms[0], DiffEngine::Algorithm::histogram);
    EXPECT_EQ(DiffEngine::allAlgorithms[1], DiffEngine::Algorithm::myers);
    // Walks the whole list, so an algorithm added there must map to its name and back.
    for (DiffEngine::Algorithm algorithm : DiffEngine::allAlgorithms)
        EXPECT_EQ(DiffEngine::algorithmFromRawValue(DiffEngine::rawValue(algorithm)), algorithm);
    EXPECT_EQ(DiffEngine::rawValue(DiffEngine::Algorithm::myers), "myers");
    EXPECT_EQ(DiffEngine::algorithmFromRawValue("Myers"), std::nullopt);
    EXPECT_EQ(DiffEngine::algorithmFromRawValue("HISTOGRAM"), std::nullopt);
    EXPECT_EQ(DiffEngine::algorithmFromRawValue(""), std::nullopt);
    EXPECT_EQ(DiffEngine::version, "0.0.1");
}

TEST(DiffTypes, HunkRangesEqualityAndHash)
{
    const DiffHunk insertAtEnd { 3, 0, 3, 2 };
    // A range holds start and end, not start and count: 3 + 0 gives 3 before, 3 + 2 gives 5 after.
    EXPECT_EQ(insertAtEnd.beforeRange(), (DiffHunk::Range { 3, 3 }));
    EXPECT_EQ(insertAtEnd.afterRange(), (DiffHunk::Range { 3, 5 }));
    std::unordered_set<DiffHunk> set { insertAtEnd, DiffHunk { 3, 0, 3, 2 }, DiffHunk { 0, 3, 3, 2 } };
    EXPECT_EQ(set.size(), 2u);
    // The same four numbers reversed: a plain sum or XOR of the fields would collide here.
    EXPECT_NE(std::hash<DiffHunk> {}(DiffHunk { 1, 2, 3, 4 }), std::hash<DiffHunk> {}(DiffHunk { 4, 3, 2, 1 }));
}

TEST(DiffTypes, OptionsWithoutCancellationFunctionNeverCancel)
{
    DiffOptions options;
    // Calling an empty std::function throws, so cancelled() has to cope with an unset one.
    EXPECT_FALSE(options.cancelled());
    options.isCancelled = [] { return true; };
    EXPECT_TRUE(options.cancelled());
    EXPECT_EQ(options.maxInputBytes, 536870912);
    EXPECT_EQ(Token { 7 }, Token { 7 });
    EXPECT_NE(Token { 7 }, Token { 8 });
}
