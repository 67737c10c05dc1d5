#pragma once

#include <QtCore/QString>

#include <expected>
#include <optional>
#include <variant>

#include "Git/GitChangeScanError.h"
#include "Git/GitChangeSet.h"
#include "Git/GitDiffScope.h"
#include "Git/GitProcess.h"

namespace tavlon {

// A side file of a scan could not be written (or its folder could not be made).
struct GitScanFileError {
    QString path; // the file or folder concerned
    QString message; // the file system's own description

    bool operator==(const GitScanFileError&) const = default;
};

// Why a scan failed: a git failure, or a file-system failure while writing the sides.
struct GitChangeScanFailure {
    std::variant<GitChangeScanError, GitScanFileError> reason;

    const GitChangeScanError* gitError() const { return std::get_if<GitChangeScanError>(&reason); }
    const GitScanFileError* fileError() const { return std::get_if<GitScanFileError>(&reason); }
    // A plain account for logs; views phrase git failures themselves.
    QString description() const;

    bool operator==(const GitChangeScanFailure&) const = default;
};

// Lists the changed files of a scope and writes both sides of each as plain files under one
// materialisation root: "old/<old path>" and "new/<path>", or a numbered name beside that place
// where it is another change's side or a folder the sides need. A fresh root is the folder
// "tavlon-gitreview-<UUID>" inside the user's private temporary folder, created with mode 0700 when
// its first file is written.
//
// Rescanning into the root of an earlier result rewrites only the sides whose bytes changed (their
// ids are the result's `revisedIDs`) and removes the files and emptied folders of changes that are
// gone. Scans of one root never overlap: a scan that is given a root another scan in this process is
// using waits for it to finish, so one scan's pruning can never remove the other's files.
//
// The sides git holds are read through one "git cat-file --batch" process per scan (a handful of
// other git commands list the changes), so a scan's cost does not grow by a process per file.
//
// A work-tree side is what git compares: the file's bytes after git's line-ending conversion
// (core.autocrlf, the "text", "crlf" and "eol" attributes), so that a checkout with CR LF line ends
// shows the lines "git diff" shows. Paths keep bytes that are not UTF-8 (`GitPathBytes`): such a
// file is read under its real name, and its sides are written under its displayed name.
//
// Blocking: runs on the calling thread; call it from background work.
class GitChangeScanner {
public:
    using ScanError = GitChangeScanFailure;

    explicit GitChangeScanner(QString repository, ProcessRunner& runner = SystemProcessRunner::shared(),
        QString envTool = QString::fromLatin1(GitProcess::defaultEnvTool));

    const QString& repository() const { return repository_; }

    // `root`: the materialisation root of an earlier result to bring up to date, or none for a
    // fresh folder. The caller owns the returned root (`GitChangeSet::removeMaterialization()`).
    // `cancel`: polled between files and while waiting for git; a cancelled scan fails, and a fresh
    // folder it had begun is removed.
    std::expected<GitChangeSet, GitChangeScanFailure> scan(const GitDiffScope& scope,
        const std::optional<QString>& root = std::nullopt, const CancelFlag& cancel = nullptr) const;

    // The listing arguments of a scope, as the scan runs them: a raw diff, so that both sides' objects
    // are named and read in one batch.
    static QStringList listingArguments(const GitDiffScope& scope);

private:
    QString repository_;
    ProcessRunner* runner_;
    QString envTool_;
};

} // namespace tavlon
