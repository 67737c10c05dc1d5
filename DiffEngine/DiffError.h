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

    enum class Kind { inputTooLarge, binaryContent };

    std::variant<InputTooLarge, BinaryContent> value;

    static DiffError inputTooLarge(std::int64_t bytes, std::int64_t limit)
    {
        return { InputTooLarge { bytes, limit } };
    }
    static DiffError binaryContent() { return { BinaryContent {} }; }

    Kind kind() const
    {
        return std::holds_alternative<InputTooLarge>(value) ? Kind::inputTooLarge : Kind::binaryContent;
    }
    // The payload of an `inputTooLarge` error, or nullptr for any other case.
    const InputTooLarge* asInputTooLarge() const { return std::get_if<InputTooLarge>(&value); }

    std::string description() const;

    bool operator==(const DiffError&) const = default;
};

} // namespace tavlon
