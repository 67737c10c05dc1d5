#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace tavlon {

// Why the engine refused to work on some bytes. The engine attaches no user-facing wording of its
// own: views turn each case into their own "too large" or "binary" state. `description()` exists
// for logs and tests.
struct DiffError {
    // The input has `bytes` bytes, more than the `limit` the caller allowed.
    struct InputTooLarge {
        std::int64_t bytes = 0;
        std::int64_t limit = 0;
        bool operator==(const InputTooLarge&) const = default;
    };
    // The bytes do not look like text.
    struct BinaryContent {
        bool operator==(const BinaryContent&) const = default;
    };
    // A line of `bytes` bytes, more than the `limit` the line diff can key.
    struct LineTooLong {
        std::int64_t bytes = 0;
        std::int64_t limit = 0;
        bool operator==(const LineTooLong&) const = default;
    };
    // The two texts have `lines` lines together, more than the `limit` the line diff can number.
    struct TooManyLines {
        std::int64_t lines = 0;
        std::int64_t limit = 0;
        bool operator==(const TooManyLines&) const = default;
    };

    // In the order of the alternatives of `value`.
    enum class Kind { inputTooLarge, binaryContent, lineTooLong, tooManyLines };

    std::variant<InputTooLarge, BinaryContent, LineTooLong, TooManyLines> value;

    static DiffError inputTooLarge(std::int64_t bytes, std::int64_t limit)
    {
        return { InputTooLarge { bytes, limit } };
    }
    static DiffError binaryContent() { return { BinaryContent {} }; }
    static DiffError lineTooLong(std::int64_t bytes, std::int64_t limit) { return { LineTooLong { bytes, limit } }; }
    static DiffError tooManyLines(std::int64_t lines, std::int64_t limit) { return { TooManyLines { lines, limit } }; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    // The payload of an `inputTooLarge` error, or nullptr for any other case.
    const InputTooLarge* asInputTooLarge() const { return std::get_if<InputTooLarge>(&value); }

    std::string description() const;

    bool operator==(const DiffError&) const = default;
};

} // namespace tavlon
