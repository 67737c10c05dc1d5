#pragma once

#include <QtWidgets/QScrollArea>

#include <functional>
#include <optional>

#include "Git/GitCommit.h"
#include "Git/GitNameStatus.h"

namespace tavlon {

// The card of one commit: author monogram, author and date, the short hash as a chip that copies
// the full hash, subject and message, the files it changed (the first twelve, then "and N more")
// when the owner listed them, and the actions the owner offers ("Open Changeset", "Compare with
// Previous", "Show in" A and B). Subjects, names and paths are shown as plain text. Main thread.
class CommitDetailView : public QScrollArea {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> openChangeset;
        std::function<void()> showInA;
        std::function<void()> showInB;
        std::function<void()> compareWithPrevious;
    };

    CommitDetailView(const GitCommit& commit, const std::optional<QList<GitNameStatusRecord>>& files,
        Actions actions = {}, QWidget* parent = nullptr);

    const GitCommit& commit() const { return commit_; }
    // Puts the full hash on the clipboard (the id chip's action).
    void copyFullSHA() const;

    // "1 file", "3 files"; "Merge commit — 2 parents".
    static QString fileCountText(qsizetype count);
    static QString mergeText(qsizetype parents);
    static constexpr int listedFiles = 12;

private:
    GitCommit commit_;
};

} // namespace tavlon
