#pragma once

#include "Jobs/MergeGitContext.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include <optional>

namespace tavlon {

// The strip across the top of a merge that git's merge tool started: on the left the local side
// (the checked-out branch, HEAD and its commit), in the middle which operation stopped on a
// conflict and one sentence of what is combined with what, on the right the incoming side. It only
// draws; its only interactive parts are the chips' tooltips. Branch names, authors and subjects
// come from the repository: they are drawn as plain text, never interpreted as markup.
class MergeGitBanner : public QWidget {
    Q_OBJECT
public:
    // One branch chip: a branch name, or "HEAD".
    struct Chip {
        enum class Kind { branch, head };
        QString text;
        Kind kind = Kind::branch;

        // "branch-main", "head-HEAD".
        QString id() const;
        // "Branch main", "Current HEAD".
        QString toolTip() const;
        bool operator==(const Chip&) const = default;
    };

    // The centre sentence as plain text, with the ranges (start, length) of the two branch names,
    // which are drawn semibold.
    struct Sentence {
        QString text;
        QList<std::pair<qsizetype, qsizetype>> emphasis;
        bool operator==(const Sentence&) const = default;
    };

    explicit MergeGitBanner(QWidget* parent = nullptr);

    // Rebuilds the banner when the context differs from the one shown.
    void setContext(const MergeGitContext& context);
    const std::optional<MergeGitContext>& context() const { return context_; }
    // A new theme repaints the background, which the active themes shade.
    void setThemeGeneration(qint64 generation);

    // The local side: its branch when HEAD is on one, then always "HEAD".
    static QList<Chip> localChips(const MergeGitContext& context);
    // The incoming side: the branch brought in, when git names one.
    static QList<Chip> incomingChips(const MergeGitContext& context);
    // "Merging branch feature (1a2b3c4) into branch main (5d6e7f8)".
    static Sentence sentence(const MergeGitContext& context);
    // A commit's date: the time alone ("09:05:07") when it falls on today's date in local time,
    // else the medium date with the short time.
    static QString dateText(const QDateTime& date, const QDateTime& now = QDateTime::currentDateTime());

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    QWidget* makeSide(const MergeGitContext::Commit& commit, const QList<Chip>& chips, const QString& name);
    QWidget* makeCentre(const MergeGitContext& context);

    std::optional<MergeGitContext> context_;
    qint64 themeGeneration_ = 0;
    QWidget* content_ = nullptr;
};

} // namespace tavlon
