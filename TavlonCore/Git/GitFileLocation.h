#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QString>

#include <optional>

#include "Support/ProcessRunner.h"

namespace tavlon {

// One file named the way git names it: the top folder of the work tree that holds it and the
// file's "/"-separated path inside that tree. Blame and file history take its `path`.
struct GitFileLocation {
    QString repository; // the work tree's top folder, as git prints it
    QString path; // relative to `repository`; from `resolve`, without a leading or trailing "/"

    // The last non-empty component of `path`; `path` itself when it has none.
    QString fileName() const;

    // The location of a file (which need not exist yet) on disk; nothing when it lies in no work
    // tree. Starts at most one git process ("rev-parse --show-toplevel" in the file's folder) and
    // none when that folder does not exist. Symbolic links are resolved on both sides, so a file
    // reached through a linked folder gets the same path as the file named directly. Blocking.
    static std::optional<GitFileLocation> resolve(
        const QString& filePath, ProcessRunner& runner = SystemProcessRunner::shared());

    bool operator==(const GitFileLocation&) const = default;
};

size_t qHash(const GitFileLocation& location, size_t hashSeed = 0);

} // namespace tavlon
