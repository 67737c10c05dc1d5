#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "HashCombine.h"

namespace tavlon {

// The pane of a comparison that a searched text belongs to. Where two hits share a file and a
// row, this order (leading, center, trailing) decides which comes first.
enum class SearchPanel : std::int8_t {
    leading = 0, // the left pane
    center = 1, // a single pane, or the middle one
    trailing = 2, // the right pane
};

inline constexpr std::array<SearchPanel, 3> allSearchPanels
    = { SearchPanel::leading, SearchPanel::center, SearchPanel::trailing };

inline constexpr int rawValue(SearchPanel panel)
{
    return static_cast<int>(panel);
}

// The panel of a raw value: 0, 1 or 2; nothing for any other value.
inline constexpr std::optional<SearchPanel> searchPanelFromRawValue(int value)
{
    if (value < 0 || value > 2)
        return std::nullopt;
    return static_cast<SearchPanel>(value);
}

// The key of everything the search keeps per pane: the host's index of the pane's file, and the
// pane.
struct SearchPanelKey {
    std::int64_t file = 0;
    SearchPanel panel = SearchPanel::center;

    friend bool operator==(const SearchPanelKey&, const SearchPanelKey&) = default;
};

} // namespace tavlon

template <> struct std::hash<tavlon::SearchPanelKey> {
    std::size_t operator()(const tavlon::SearchPanelKey& key) const noexcept
    {
        std::size_t hash = std::hash<std::int64_t> {}(key.file);
        tavlon::detail::hashCombine(hash, static_cast<std::size_t>(key.panel));
        return hash;
    }
};
