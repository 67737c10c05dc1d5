#pragma once

#include <array>

#include "Support/RawValueEnum.h"

namespace tavlon {

// The status of one entry of a folder comparison. The raw values take part in sorting.
enum class FolderEntryStatus { scanning, identical, modified, onlyLeft, onlyRight, error };

template <> struct RawValueTable<FolderEntryStatus> {
    static constexpr std::array<RawValueCase<FolderEntryStatus>, 6> cases {{
        {FolderEntryStatus::scanning, "scanning"},
        {FolderEntryStatus::identical, "identical"},
        {FolderEntryStatus::modified, "modified"},
        {FolderEntryStatus::onlyLeft, "onlyLeft"},
        {FolderEntryStatus::onlyRight, "onlyRight"},
        {FolderEntryStatus::error, "error"},
    }};
};

// True for the statuses the "Changes Only" filter keeps: modified, onlyLeft, onlyRight, error.
constexpr bool isChange(FolderEntryStatus status)
{
    return status == FolderEntryStatus::modified || status == FolderEntryStatus::onlyLeft
        || status == FolderEntryStatus::onlyRight || status == FolderEntryStatus::error;
}

} // namespace tavlon
