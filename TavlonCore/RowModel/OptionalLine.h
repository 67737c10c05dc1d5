#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

namespace tavlon {

// A line number or none, in the four bytes of the number: a table with a row per line of a long
// pair keeps two of these a row, where `std::optional<std::int32_t>` would take eight bytes each.
// Reads as that optional does (`if (line)`, `*line`, `value_or`) and converts to and from it (and
// to a 64-bit one, as row and line indexes are elsewhere).
class OptionalLine {
public:
    constexpr OptionalLine() = default;
    constexpr OptionalLine(std::nullopt_t) { }
    constexpr OptionalLine(std::int32_t line)
        : value_(line)
    {
    }
    constexpr OptionalLine(const std::optional<std::int32_t>& line)
        : value_(line ? *line : none)
    {
    }

    constexpr bool has_value() const { return value_ != none; }
    constexpr explicit operator bool() const { return has_value(); }
    // The line; only for a line that is there.
    constexpr std::int32_t operator*() const { return value_; }
    constexpr std::int32_t value_or(std::int32_t fallback) const { return has_value() ? value_ : fallback; }
    constexpr operator std::optional<std::int32_t>() const
    {
        return has_value() ? std::optional<std::int32_t>(value_) : std::nullopt;
    }
    constexpr operator std::optional<std::int64_t>() const
    {
        return has_value() ? std::optional<std::int64_t>(value_) : std::nullopt;
    }

    friend constexpr bool operator==(const OptionalLine&, const OptionalLine&) = default;

private:
    // No line number is negative; the smallest value stands for none.
    static constexpr std::int32_t none = std::numeric_limits<std::int32_t>::min();
    std::int32_t value_ = none;
};

static_assert(sizeof(OptionalLine) == 4);

} // namespace tavlon

template <> struct std::hash<tavlon::OptionalLine> {
    std::size_t operator()(const tavlon::OptionalLine& line) const noexcept
    {
        return std::hash<std::optional<std::int32_t>> {}(line);
    }
};
