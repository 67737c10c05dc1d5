#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <expected>

#include "Git/GitErrors.h"
#include "Support/ProcessRunner.h"

namespace tavlon {

// Every file the index of a repository tracks, for the review's repository browser. Submodules are
// left out, and a conflicted file is listed once. Synchronous; holds no state; any thread.
class GitTrackedFiles {
public:
    using ListError = GitTrackedFilesError;

    // `repository`: the working tree.
    explicit GitTrackedFiles(QString repository, ProcessRunner& runner = SystemProcessRunner::shared());

    const QString& repository() const { return repository_; }

    // The repository-relative paths in the index's order.
    std::expected<QStringList, ListError> list() const;

    // Paths from "ls-files --stage -z" output: NUL-terminated records of mode, object id and stage
    // separated by blanks, a TAB, and the path. Malformed records are skipped.
    static QStringList parse(const QByteArray& output);

private:
    QString repository_;
    ProcessRunner* runner_;
};

} // namespace tavlon
