#pragma once

#include <QtCore/QString>

namespace tavlon {

// How a change scan fails (file-system errors of a scan are reported apart). It carries no text for
// the user: the views and models that show a failing scan phrase it.
struct GitChangeScanError {
    enum class Kind {
        gitFailed,       // a git command of the scan exited with a non-zero status
        notARepository,  // "rev-parse --is-inside-work-tree" failed
        gitUnavailable,  // "--version" failed
    };

    Kind kind = Kind::gitFailed;
    QString command;        // gitFailed: the command, beginning with "git "
    QString standardError;  // gitFailed: git's standard error, untrimmed

    static GitChangeScanError gitFailed(QString command, QString standardError)
    {
        return {Kind::gitFailed, std::move(command), std::move(standardError)};
    }
    static GitChangeScanError notARepository() { return {Kind::notARepository, {}, {}}; }
    static GitChangeScanError gitUnavailable() { return {Kind::gitUnavailable, {}, {}}; }

    bool operator==(const GitChangeScanError&) const = default;
};

} // namespace tavlon
