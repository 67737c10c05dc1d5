#include "Folder/FolderStatusPalette.h"

#include "Syntax/MergePalette.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {
namespace {

DynamicColor pair(double lr, double lg, double lb, double dr, double dg, double db)
{
    return DynamicColor(QColor::fromRgbF(lr, lg, lb), QColor::fromRgbF(dr, dg, db));
}

} // namespace

DynamicColor FolderStatusPalette::added() { return pair(0.28, 0.66, 0.36, 0.24, 0.66, 0.36); }
DynamicColor FolderStatusPalette::removed() { return pair(0.82, 0.30, 0.30, 0.86, 0.34, 0.34); }
DynamicColor FolderStatusPalette::modified() { return pair(0.30, 0.52, 0.88, 0.34, 0.56, 0.94); }
// The merge editor's amber of an unresolved conflict and green of a settled one, so that one
// state keeps one colour across the windows.
DynamicColor FolderStatusPalette::unreadable() { return MergePalette::conflictInk(); }
DynamicColor FolderStatusPalette::complete() { return MergePalette::doneInk(); }

DynamicColor FolderStatusPalette::forStatus(FolderEntryStatus status)
{
    switch (status) {
    case FolderEntryStatus::modified: return modified();
    case FolderEntryStatus::onlyLeft: return removed();
    case FolderEntryStatus::onlyRight: return added();
    case FolderEntryStatus::error: return unreadable();
    case FolderEntryStatus::scanning:
    case FolderEntryStatus::identical: break;
    }
    return ThemePalette::shared().secondaryText;
}

} // namespace tavlon
