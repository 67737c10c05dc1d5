/*
 * Turns preference choices into what the interface and the diff engine use: labels, a fixed
 * appearance or none, and a whitespace rule read back from text. The functions share no state and
 * depend only on their argument. Labels are separate from the stored raw values, so rewording one
 * leaves saved settings readable.
 */
#include "Settings/SettingChoices.h"

namespace tavlon {

QString title(AppAppearance appearance)
{
    switch (appearance) {
    case AppAppearance::system:
        return QStringLiteral("System");
    case AppAppearance::light:
        return QStringLiteral("Light");
    case AppAppearance::dark:
        return QStringLiteral("Dark");
    }
    return {};
}

std::optional<Appearance> colorScheme(AppAppearance appearance)
{
    switch (appearance) {
    case AppAppearance::light:
        return Appearance::light;
    case AppAppearance::dark:
        return Appearance::dark;
    case AppAppearance::system:
        // Breaking out gives `system` the same empty result as a value outside the enumerators.
        break;
    }
    return std::nullopt;
}

QString title(CollapseDefault collapse)
{
    switch (collapse) {
    case CollapseDefault::automatic:
        return QStringLiteral("On large files");
    case CollapseDefault::always:
        return QStringLiteral("Always");
    case CollapseDefault::never:
        return QStringLiteral("Never");
    }
    return {};
}

QString title(WrapDefault wrap)
{
    switch (wrap) {
    case WrapDefault::prose:
        return QStringLiteral("Prose files only");
    case WrapDefault::always:
        return QStringLiteral("Always");
    case WrapDefault::never:
        return QStringLiteral("Never");
    }
    return {};
}

DiffOptions::Whitespace whitespaceFromSettingsText(QStringView text)
{
    // "ignoreAll" matches the table and is returned; "all" matches nothing, so value_or supplies
    // `exact`.
    return fromRawValue<DiffOptions::Whitespace>(text).value_or(DiffOptions::Whitespace::exact);
}

QString title(DiffOptions::Whitespace whitespace)
{
    switch (whitespace) {
    case DiffOptions::Whitespace::exact:
        return QStringLiteral("Exact");
    case DiffOptions::Whitespace::ignoreTrailing:
        return QStringLiteral("Ignore Trailing");
    case DiffOptions::Whitespace::ignoreAll:
        return QStringLiteral("Ignore All");
    }
    return {};
}

} // namespace tavlon
