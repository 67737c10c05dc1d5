#pragma once

#include <QtCore/QString>

#include "Git/GitChangeScanError.h"
#include "Git/GitProcess.h"

namespace tavlon {

// The failures of the git front ends. Each front end names its own as a nested type, e.g.
// `class GitBlame { public: using BlameError = GitBlameError; … };`. Only the writer's failure carries
// texts for the user; the views and models that show the others phrase them. `standardError` is
// always git's standard error exactly as the run returned it; `command` begins with "git "
// (`GitProcess::commandText`).

// Failures of blame.
struct GitBlameError {
    enum class Kind { gitFailed, gitUnavailable, notARepository };

    Kind kind = Kind::gitFailed;
    QString standardError;  // gitFailed

    static GitBlameError gitFailed(QString standardError) { return {Kind::gitFailed, std::move(standardError)}; }
    static GitBlameError gitUnavailable() { return {Kind::gitUnavailable, {}}; }
    static GitBlameError notARepository() { return {Kind::notARepository, {}}; }

    bool operator==(const GitBlameError&) const = default;
};

// Failures of the commit log, file history and file contents.
struct GitLogError {
    enum class Kind { gitFailed, gitUnavailable, notARepository };

    Kind kind = Kind::gitFailed;
    QString command;        // gitFailed
    QString standardError;  // gitFailed

    static GitLogError gitFailed(QString command, QString standardError)
    {
        return {Kind::gitFailed, std::move(command), std::move(standardError)};
    }
    static GitLogError gitUnavailable() { return {Kind::gitUnavailable, {}, {}}; }
    static GitLogError notARepository() { return {Kind::notARepository, {}, {}}; }

    bool operator==(const GitLogError&) const = default;
};

// Failures of listing the tracked files.
struct GitTrackedFilesError {
    enum class Kind { gitFailed, gitUnavailable, notARepository };

    Kind kind = Kind::gitFailed;
    QString standardError;  // gitFailed

    static GitTrackedFilesError gitFailed(QString standardError) { return {Kind::gitFailed, std::move(standardError)}; }
    static GitTrackedFilesError gitUnavailable() { return {Kind::gitUnavailable, {}}; }
    static GitTrackedFilesError notARepository() { return {Kind::notARepository, {}}; }

    bool operator==(const GitTrackedFilesError&) const = default;
};

// Failures of the index and working-tree writer, with the texts its banners show.
struct GitWriteError {
    enum class Kind {
        operationInProgress,
        pathOutsideRepository,
        pathBeyondSymbolicLink,
        gitFailed,
        trashFailed,
        gitUnavailable,
        notARepository,
        changedSinceAsked,
        hunkChanged,
    };

    Kind kind = Kind::gitFailed;
    QString operation;      // operationInProgress: "merge", "cherry-pick", "revert" or "rebase"
    QString path;           // as given: the path refusals, changedSinceAsked, hunkChanged
    QString command;        // gitFailed
    QString standardError;  // gitFailed, untrimmed
    QString trashMessage;   // trashFailed: the complete message

    static GitWriteError operationInProgress(QString word)
    {
        GitWriteError error;
        error.kind = Kind::operationInProgress;
        error.operation = std::move(word);
        return error;
    }
    static GitWriteError pathOutsideRepository(QString path)
    {
        GitWriteError error;
        error.kind = Kind::pathOutsideRepository;
        error.path = std::move(path);
        return error;
    }
    static GitWriteError pathBeyondSymbolicLink(QString path)
    {
        GitWriteError error;
        error.kind = Kind::pathBeyondSymbolicLink;
        error.path = std::move(path);
        return error;
    }
    static GitWriteError gitFailed(QString command, QString standardError)
    {
        GitWriteError error;
        error.kind = Kind::gitFailed;
        error.command = std::move(command);
        error.standardError = std::move(standardError);
        return error;
    }
    static GitWriteError trashFailed(QString message)
    {
        GitWriteError error;
        error.kind = Kind::trashFailed;
        error.trashMessage = std::move(message);
        return error;
    }
    // The work tree changed at the path after the user was asked about discarding it.
    static GitWriteError changedSinceAsked(QString path)
    {
        GitWriteError error;
        error.kind = Kind::changedSinceAsked;
        error.path = std::move(path);
        return error;
    }
    // The hunk to be written is no longer among the file's hunks: the file or the index changed since
    // the hunks were read.
    static GitWriteError hunkChanged(QString path)
    {
        GitWriteError error;
        error.kind = Kind::hunkChanged;
        error.path = std::move(path);
        return error;
    }
    static GitWriteError gitUnavailable() { return withKind(Kind::gitUnavailable); }
    static GitWriteError notARepository() { return withKind(Kind::notARepository); }

    // The text shown to the user, e.g. "A merge is in progress. Finish or abort it before staging."
    // A git failure shows git's standard error trimmed, or "git refused the change." when blank.
    QString message() const;
    QString description() const { return message(); }

    bool operator==(const GitWriteError&) const = default;

private:
    static GitWriteError withKind(Kind kind)
    {
        GitWriteError error;
        error.kind = kind;
        return error;
    }
};

// A front end's own error for a failed preflight: `Error::gitUnavailable()` or `Error::notARepository()`.
template <class Error>
Error gitPreflightError(GitPreflightFailure failure)
{
    return failure == GitPreflightFailure::gitUnavailable ? Error::gitUnavailable() : Error::notARepository();
}

} // namespace tavlon
