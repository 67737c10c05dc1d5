#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <optional>

#include "Git/GitHunk.h"
#include "Git/StagingState.h"

namespace tavlon {

// What the comparison's stage and unstage controls need of a git review's hunk staging for the
// file on screen: the file's staging state, its unstaged and staged hunks, and the two writes.
// The review keeps the hunk lists current and emits hunksChanged when they change. Main thread.
class HunkStagingSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The file's staging state when the review made the source; absent when unknown.
    virtual std::optional<StagingState> staging() const = 0;
    virtual QList<GitHunk> unstagedHunks() const = 0;
    virtual QList<GitHunk> stagedHunks() const = 0;
    // Why this file takes no hunk staging at all (the controls are then disabled and say so).
    virtual std::optional<QString> hunkStagingRefusal() const { return std::nullopt; }
    // Writes the hunk into the index, or takes it back out.
    virtual void stage(const GitHunk& hunk) = 0;
    virtual void unstage(const GitHunk& hunk) = 0;

signals:
    void hunksChanged();
};

} // namespace tavlon
