/*
 * Builds the user's text for each kind of write failure, reading only the payload field that the
 * kind's factory fills.
 */
#include "Git/GitErrors.h"

#include "Git/GitPathBytes.h"

namespace tavlon {

QString GitWriteError::message() const
{
    switch (kind) {
    case Kind::operationInProgress:
        return QStringLiteral("A ") + operation + QStringLiteral(" is in progress. Finish or abort it before staging.");
    case Kind::pathOutsideRepository:
        return path + QStringLiteral(" is outside this repository.");
    case Kind::pathBeyondSymbolicLink:
        return path + QStringLiteral(" is beyond a symbolic link; Tavlon changes only files inside the repository.");
    case Kind::gitFailed: {
        // Trimmed for display only; `standardError` itself stays untouched. Output of nothing but
        // line breaks counts as blank and gets the fallback sentence.
        const QString trimmed = standardError.trimmed();
        return trimmed.isEmpty() ? QStringLiteral("git refused the change.") : trimmed;
    }
    case Kind::trashFailed:
        // Passed on unchanged, so whoever creates the error has to supply a complete sentence.
        return trashMessage;
    case Kind::gitUnavailable:
        return QStringLiteral("Tavlon couldn't find git.");
    case Kind::notARepository:
        return QStringLiteral("This folder isn't a git repository.");
    case Kind::changedSinceAsked:
        return GitPathBytes::shown(path)
            + QStringLiteral(" changed on disk after you were asked; nothing was discarded.");
    case Kind::hunkChanged:
        return GitPathBytes::shown(path)
            + QStringLiteral(" changed since its hunks were read; nothing was staged or unstaged.");
    }
    // Reached only by a value outside the enum, as each case above returns.
    return {};
}

} // namespace tavlon
