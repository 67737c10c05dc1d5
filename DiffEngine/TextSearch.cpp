#include "TextSearch.h"

#include <algorithm>
#include <climits>
#include <memory>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

namespace tavlon {

namespace {

using Result = TextSearch::Result;

// Cancellation is polled once every this many steps (occurrences or matches looked at).
constexpr std::int64_t pollInterval = 256;

bool isWordUnit(char16_t unit)
{
    if (unit == u'_')
        return true;
    if (U16_IS_SURROGATE(unit))
        return false;
    return (U_GET_GC_MASK(unit) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// Simple case folding, code point by code point, keeping every position where it was: a code point
// whose folding would take a different number of code units stays as it is.
std::u16string folded(std::u16string_view text)
{
    std::u16string result(text);
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t i = 0;
    while (i < length) {
        const char16_t unit = text[static_cast<std::size_t>(i)];
        if (unit < 0x80) {
            if (unit >= u'A' && unit <= u'Z')
                result[static_cast<std::size_t>(i)] = static_cast<char16_t>(unit + (u'a' - u'A'));
            ++i;
            continue;
        }
        const std::int64_t start = i;
        UChar32 c;
        // An unpaired surrogate comes back as itself, one unit long.
        U16_NEXT(text.data(), i, length, c);
        const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        if (f == c || U16_LENGTH(f) != i - start)
            continue;
        if (U16_LENGTH(f) == 1) {
            result[static_cast<std::size_t>(start)] = static_cast<char16_t>(f);
        } else {
            result[static_cast<std::size_t>(start)] = U16_LEAD(f);
            result[static_cast<std::size_t>(start) + 1] = U16_TRAIL(f);
        }
    }
    return result;
}

class StepCounter {
public:
    explicit StepCounter(const std::function<bool()>& isCancelled)
        : isCancelled_(isCancelled)
    {
    }

    // Counts one step; true when this step is a poll and the caller asked to stop.
    bool stepCancels()
    {
        ++steps_;
        return steps_ % pollInterval == 0 && isCancelled_ && isCancelled_();
    }

private:
    const std::function<bool()>& isCancelled_;
    std::int64_t steps_ = 0;
};

Result findLiteral(std::u16string_view pattern, std::u16string_view text, const SearchOptions& options,
    std::int64_t limit, const std::function<bool()>& isCancelled)
{
    const auto p = static_cast<std::int64_t>(pattern.size());
    const auto n = static_cast<std::int64_t>(text.size());
    if (p < 1 || n < p)
        return Result::empty;

    std::u16string foldedText;
    std::u16string foldedPattern;
    std::u16string_view haystack = text;
    std::u16string_view needle = pattern;
    if (!options.caseSensitive) {
        foldedText = folded(text);
        foldedPattern = folded(pattern);
        haystack = foldedText;
        needle = foldedPattern;
    }

    Result result;
    StepCounter counter(isCancelled);
    bool limitReached = false;
    std::int64_t start = 0;
    while (n - p >= start) {
        if (counter.stepCancels())
            break;
        const std::size_t found = haystack.find(needle, static_cast<std::size_t>(start));
        if (found == std::u16string_view::npos)
            break;
        const auto at = static_cast<std::int64_t>(found);
        const bool rejected = options.wholeWord
            && ((at > 0 && isWordUnit(text[static_cast<std::size_t>(at - 1)]))
                || (at + p < n && isWordUnit(text[static_cast<std::size_t>(at + p)])));
        if (!rejected) {
            // Truncated only when a match beyond the limit really exists.
            if (limitReached) {
                result.isTruncated = true;
                break;
            }
            result.ranges.push_back({ at, p });
            limitReached = static_cast<std::int64_t>(result.ranges.size()) >= limit;
        }
        start = at + std::max<std::int64_t>(p, 1);
    }
    return result;
}

// The expression that `find` compiles for a regular-expression search.
icu::UnicodeString expression(std::u16string_view pattern, bool wholeWord)
{
    icu::UnicodeString result;
    if (wholeWord)
        result.append(u"\\b(?:");
    result.append(pattern.data(), static_cast<std::int32_t>(pattern.size()));
    if (wholeWord)
        result.append(u")\\b");
    return result;
}

std::unique_ptr<icu::RegexPattern> compile(std::u16string_view pattern, bool wholeWord, std::uint32_t flags)
{
    // ICU strings hold at most INT32_MAX code units.
    if (pattern.size() > static_cast<std::size_t>(INT32_MAX) - 16)
        return nullptr;
    UParseError parseError {};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(expression(pattern, wholeWord), flags, parseError, status));
    if (U_FAILURE(status))
        return nullptr;
    return compiled;
}

struct UTextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

// Lets a single match that backtracks for a long time be stopped too.
UBool continueMatching(const void* context, int32_t)
{
    const auto& isCancelled = *static_cast<const std::function<bool()>*>(context);
    return !isCancelled();
}

Result findExpression(std::u16string_view pattern, std::u16string_view text, const SearchOptions& options,
    std::int64_t limit, const std::function<bool()>& isCancelled)
{
    std::uint32_t flags = UREGEX_MULTILINE;
    if (!options.caseSensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    const std::unique_ptr<icu::RegexPattern> compiled = compile(pattern, options.wholeWord, flags);
    if (!compiled)
        return Result::empty;

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> input(
        utext_openUChars(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status));
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(status));
    if (U_FAILURE(status) || !matcher)
        return Result::empty;
    matcher->reset(input.get());
    if (isCancelled)
        matcher->setMatchCallback(continueMatching, &isCancelled, status);
    if (U_FAILURE(status))
        return Result::empty;

    Result result;
    StepCounter counter(isCancelled);
    bool limitReached = false;
    while (matcher->find(status) && U_SUCCESS(status)) {
        if (counter.stepCancels())
            break;
        const std::int64_t start = matcher->start64(status);
        const std::int64_t end = matcher->end64(status);
        if (U_FAILURE(status))
            break;
        if (end - start < 1)
            continue;
        if (limitReached) {
            result.isTruncated = true;
            break;
        }
        result.ranges.push_back({ start, end - start });
        limitReached = static_cast<std::int64_t>(result.ranges.size()) >= limit;
    }
    return result;
}

} // namespace

Result TextSearch::find(std::u16string_view pattern, std::u16string_view text, const SearchOptions& options,
    std::int64_t limit, const std::function<bool()>& isCancelled)
{
    if (pattern.empty() || text.empty() || limit <= 0)
        return Result::empty;
    if (options.regularExpression)
        return findExpression(pattern, text, options, limit, isCancelled);
    return findLiteral(pattern, text, options, limit, isCancelled);
}

bool TextSearch::isValidPattern(std::u16string_view pattern, const SearchOptions& options)
{
    if (!options.regularExpression || pattern.empty())
        return true;
    return compile(pattern, options.wholeWord, 0) != nullptr;
}

} // namespace tavlon
