/*
 * Turns a failure's kind and payload into the sentence shown to the user. The payload fills the
 * one gap in a kind's text, and for file system failures it is the whole text.
 */
#include "Integrations/IntegrationError.h"

namespace tavlon {

QString IntegrationError::description() const
{
    switch (kind) {
    case Kind::cliLauncherMissing:
        return QStringLiteral("The bundled launcher wasn't found at %1.").arg(payload);
    case Kind::cliPathOccupied:
        return QStringLiteral("A file already exists at %1. Remove it, then use the manual command.").arg(payload);
    case Kind::gitConfigFailed:
        return QStringLiteral("git config failed setting %1. Is git installed?").arg(payload);
    case Kind::jjConfigFailed:
        return QStringLiteral("jj config failed setting %1. Is jj installed and current?").arg(payload);
    case Kind::towerNotInstalled:
        return QStringLiteral("Tower's support folder wasn't found. Launch Tower once, then try again.");
    case Kind::fileSystem:
        return payload;
    }
    // Reached when `kind` holds none of the listed values; without it the function would end with
    // no result.
    return payload;
}

} // namespace tavlon
