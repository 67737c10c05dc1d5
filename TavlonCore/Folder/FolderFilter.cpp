/*
 * Gives a filter its title; anything but `all` is "Changes Only".
 */
#include "Folder/FolderFilter.h"

namespace tavlon {

QString title(FolderFilter filter)
{
    return filter == FolderFilter::all ? QStringLiteral("All") : QStringLiteral("Changes Only");
}

} // namespace tavlon
