/*
 * Describes the order of the folder rows as a column plus a direction, comparable by value, and
 * ties each column to a text name through a RawValueTable specialization; the default is ascending
 * by name.
 */
#pragma once

#include <array>

#include "Support/RawValueEnum.h"

namespace tavlon {

// The column that orders the folder rows.
enum class FolderSortField { name, status, leftSize, rightSize };

template <> struct RawValueTable<FolderSortField> {
    static constexpr std::array<RawValueCase<FolderSortField>, 4> cases {{
        {FolderSortField::name, "name"},
        {FolderSortField::status, "status"},
        {FolderSortField::leftSize, "leftSize"},
        {FolderSortField::rightSize, "rightSize"},
    }};
};

struct FolderSort {
    FolderSortField field = FolderSortField::name;
    bool ascending = true;

    bool operator==(const FolderSort&) const = default;
};

} // namespace tavlon
