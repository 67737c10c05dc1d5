#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

#include "DiffOptions.h"
#include "Support/Appearance.h"
#include "Support/RawValueEnum.h"

#include <array>
#include <optional>

// The multiple-choice preferences of the settings store. Each is stored as its raw value
// (see Support/RawValueEnum.h: rawValue, fromRawValue<E>, allCases<E>); display titles are
// never stored.

namespace tavlon {

// When the text panes draw marks for spaces, tabs and line endings: `automatic` only on rows
// that differ between the sides, `always` on every text row, `never` not at all.
enum class InvisiblesMode { automatic, always, never };

template <> struct RawValueTable<InvisiblesMode> {
    static constexpr std::array<RawValueCase<InvisiblesMode>, 3> cases { {
        { InvisiblesMode::automatic, "automatic" },
        { InvisiblesMode::always, "always" },
        { InvisiblesMode::never, "never" },
    } };
};

// The light or dark appearance of comparison content and of the theme choice; `system`
// follows the desktop. Menus and dialogs always follow the desktop.
enum class AppAppearance { system, light, dark };

template <> struct RawValueTable<AppAppearance> {
    static constexpr std::array<RawValueCase<AppAppearance>, 3> cases { {
        { AppAppearance::system, "system" },
        { AppAppearance::light, "light" },
        { AppAppearance::dark, "dark" },
    } };
};

// "System", "Light", "Dark".
QString title(AppAppearance appearance);
// The fixed appearance the content is drawn in, or none for `system` (then the desktop's
// appearance applies, see currentAppearance()). The theme store resolves theme colours in it.
std::optional<Appearance> colorScheme(AppAppearance appearance);

// Whether long runs of unchanged rows fold when a comparison opens.
enum class CollapseDefault { automatic, always, never };

template <> struct RawValueTable<CollapseDefault> {
    static constexpr std::array<RawValueCase<CollapseDefault>, 3> cases { {
        { CollapseDefault::automatic, "automatic" },
        { CollapseDefault::always, "always" },
        { CollapseDefault::never, "never" },
    } };
};

// "On large files", "Always", "Never".
QString title(CollapseDefault collapse);

// Whether a newly opened comparison soft-wraps its lines (see DiffSettings::wrapsByDefault).
enum class WrapDefault { prose, always, never };

template <> struct RawValueTable<WrapDefault> {
    static constexpr std::array<RawValueCase<WrapDefault>, 3> cases { {
        { WrapDefault::prose, "prose" },
        { WrapDefault::always, "always" },
        { WrapDefault::never, "never" },
    } };
};

// "Prose files only", "Always", "Never".
QString title(WrapDefault wrap);

// The diff engine's whitespace rule as a setting: its stored texts are the case names
// ("exact", "ignoreTrailing", "ignoreAll"), so rawValue and allCases apply to it as well.
template <> struct RawValueTable<DiffOptions::Whitespace> {
    static constexpr std::array<RawValueCase<DiffOptions::Whitespace>, 3> cases { {
        { DiffOptions::Whitespace::exact, "exact" },
        { DiffOptions::Whitespace::ignoreTrailing, "ignoreTrailing" },
        { DiffOptions::Whitespace::ignoreAll, "ignoreAll" },
    } };
};

// Unlike the other choices, reading the whitespace rule never fails: "ignoreTrailing" and
// "ignoreAll" give their cases, every other text (an absent key's empty one included) `exact`.
DiffOptions::Whitespace whitespaceFromSettingsText(QStringView text);
// "Exact", "Ignore Trailing", "Ignore All".
QString title(DiffOptions::Whitespace whitespace);

} // namespace tavlon
