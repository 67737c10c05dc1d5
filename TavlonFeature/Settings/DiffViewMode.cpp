/*
 * Maps a view mode to its English label; a value outside the enumerators ends in a null string.
 */
#include "Settings/DiffViewMode.h"

namespace tavlon {

QString title(DiffViewMode mode)
{
    switch (mode) {
    case DiffViewMode::blocks:
        return QStringLiteral("Blocks");
    case DiffViewMode::fluid:
        return QStringLiteral("Fluid");
    case DiffViewMode::unified:
        return QStringLiteral("Unified");
    }
    return {};
}

} // namespace tavlon
