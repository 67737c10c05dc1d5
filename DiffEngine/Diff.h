#pragma once

// The two-way line diff: interning, common head and tail, the chosen algorithm, sliding, hunks.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DiffError.h"
#include "DiffTypes.h"
#include "TextFile.h"

namespace tavlon::Diff {

// Diffs two decoded texts; a cancelled run still returns a well-formed result. Fails only with
// `tooManyLines` for texts beyond what the line interner can number (see `limitError`), which no
// text of the decoding limit reaches; no line record is long enough for `lineTooLong`.
std::expected<FileDiff, DiffError> compute(
    const TextFile& before, const TextFile& after, DiffEngine::Algorithm algorithm, const DiffOptions& options);

// Why texts of `lineCount` lines together, whose longest line has `longestLineBytes` content
// bytes, cannot be diffed; nothing when they can.
std::optional<DiffError> limitError(std::int64_t lineCount, std::int64_t longestLineBytes);

// Decodes the before bytes, then the after bytes, each with the options' `maxInputBytes` as the
// limit, and diffs the texts. The first decoding error ends the call (the after bytes are not
// decoded when the before bytes fail). Buffers moved in are decoded without a copy where possible.
std::expected<FileDiff, DiffError> compute(std::string beforeData, std::string afterData,
                                           DiffEngine::Algorithm algorithm, const DiffOptions& options);

// The same stages on token lists that the caller interned (the three-way merge uses this form).
// `tokenCount` bounds the token numbers; `beforeBlank`/`afterBlank` are the blank flags.
FileDiff computeTokens(std::span<const Token> before, std::span<const Token> after, std::size_t tokenCount,
    std::span<const std::uint8_t> beforeBlank, std::span<const std::uint8_t> afterBlank,
    DiffEngine::Algorithm algorithm, const DiffOptions& options);

// One byte per line, 1 where the line's content holds only spaces, tabs and form feeds.
std::vector<std::uint8_t> blankFlags(const TextFile& text);

// The same written to `flags`, which holds one byte per line of `text`.
void markBlankLines(const TextFile& text, std::span<std::uint8_t> flags);

// The hunks read off the two change-flag lists.
std::vector<DiffHunk> buildHunks(std::span<const std::uint8_t> beforeFlags, std::span<const std::uint8_t> afterFlags);

// How many leading (trailing) positions of before[lo1, hi1) and after[lo2, hi2) hold equal tokens.
std::int64_t commonPrefixLength(std::span<const Token> before, std::int64_t lo1, std::int64_t hi1,
    std::span<const Token> after, std::int64_t lo2, std::int64_t hi2);
std::int64_t commonSuffixLength(std::span<const Token> before, std::int64_t lo1, std::int64_t hi1,
    std::span<const Token> after, std::int64_t lo2, std::int64_t hi2);

} // namespace tavlon::Diff
