#pragma once

// Stand-in until the diff engine's own options type lands: only the whitespace rule, which the
// settings store keeps.

namespace tavlon {

struct DiffOptions {
    // Which whitespace differences make two lines different.
    enum class Whitespace { exact, ignoreTrailing, ignoreAll };

    Whitespace whitespace = Whitespace::exact;
};

} // namespace tavlon
