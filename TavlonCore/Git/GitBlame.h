#pragma once

#include <QtCore/QString>

#include <expected>
#include <optional>

#include "Git/BlameResult.h"
#include "Git/GitErrors.h"
#include "Support/ProcessRunner.h"

namespace tavlon {

// Which commit last changed each line of one file, from "git blame --porcelain". Synchronous: it
// blocks for the two checks of `GitProcess::preflight` and git's blame (one more process to resolve
// a revision), so callers run it in background work.
class GitBlame {
public:
    using BlameError = GitBlameError;

    // `repository`: the top folder of the work tree.
    explicit GitBlame(QString repository, ProcessRunner& runner = SystemProcessRunner::shared());

    const QString& repository() const { return repository_; }

    // Blames `path` ("/"-separated, relative to the repository): the working-tree file, uncommitted
    // edits included, or the file as of `revision`. With `contents` (and no revision), those bytes
    // are blamed in place of the working-tree file's, as a text edited but not saved yet: lines
    // not in the file's last commit are uncommitted, and the others keep their commits where the
    // edits moved them.
    std::expected<BlameResult, BlameError> run(const QString& path,
        const std::optional<QString>& revision = std::nullopt,
        const std::optional<QByteArray>& contents = std::nullopt) const;

    // Reads porcelain output. Never fails: lines that fit no rule are ignored, and entries that no
    // record fills keep the uncommitted hash and line number 0.
    static BlameResult parse(const QString& porcelain);

private:
    QString repository_;
    ProcessRunner* runner_;
};

} // namespace tavlon
