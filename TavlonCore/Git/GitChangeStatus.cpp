/*
 * Converts two enums to and from their stored texts. One table per enum serves both directions
 * through a pair of linear-search templates, so a text that rawValue gives reads back as the same
 * value.
 */
#include "Git/GitChangeStatus.h"
#include "Git/StagingState.h"

#include <array>
#include <utility>

namespace tavlon {

namespace {

// The size must equal the number of rows. Too few rows still compile and leave a null name paired
// with the enum's zero value, so an empty text would read as "added".
constexpr std::array<std::pair<GitChangeStatus, const char16_t*>, 7> changeStatusNames{{
    {GitChangeStatus::added, u"added"},
    {GitChangeStatus::modified, u"modified"},
    {GitChangeStatus::deleted, u"deleted"},
    {GitChangeStatus::renamed, u"renamed"},
    {GitChangeStatus::copied, u"copied"},
    {GitChangeStatus::typeChanged, u"typeChanged"},
    {GitChangeStatus::untracked, u"untracked"},
}};

constexpr std::array<std::pair<StagingState, const char16_t*>, 3> stagingStateNames{{
    {StagingState::unstaged, u"unstaged"},
    {StagingState::partial, u"partial"},
    {StagingState::staged, u"staged"},
}};

template <class Enum, size_t N>
QString nameOf(const std::array<std::pair<Enum, const char16_t*>, N>& names, Enum value)
{
    for (const auto& [candidate, name] : names) {
        if (candidate == value)
            return QString::fromUtf16(name);
    }
    // Reached only by a value without a row, such as a newly added enum case; the result is a null
    // string, which valueNamed does not read back.
    return {};
}

template <class Enum, size_t N>
std::optional<Enum> valueNamed(const std::array<std::pair<Enum, const char16_t*>, N>& names, QStringView text)
{
    for (const auto& [value, name] : names) {
        if (text == QStringView(name))
            return value;
    }
    return std::nullopt;
}

} // namespace

QString rawValue(GitChangeStatus status)
{
    return nameOf(changeStatusNames, status);
}

std::optional<GitChangeStatus> gitChangeStatusFromRawValue(QStringView text)
{
    return valueNamed(changeStatusNames, text);
}

QString rawValue(StagingState state)
{
    return nameOf(stagingStateNames, state);
}

std::optional<StagingState> stagingStateFromRawValue(QStringView text)
{
    return valueNamed(stagingStateNames, text);
}

} // namespace tavlon
