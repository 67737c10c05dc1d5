#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Comparison/FileDiffViewModel.h"
#include "Git/GitCommit.h"
#include "Git/GitDiffScope.h"
#include "Git/GitFileChange.h"
#include "Git/GitFileLocation.h"
#include "Sessions/ComparisonLabels.h"
#include "Sessions/SideOrigin.h"
#include "Windows/CachedModels.h"

namespace tavlon {

class DiffSettings;

// The detail of a review: one two-file comparison per change, made on first request and kept
// while the change is listed (or holds unsaved edits), and the texts of the changes the review's
// find bar searches, with the find bar's hits per file. Main thread.
class ReviewDetail : public QObject {
    Q_OBJECT

public:
    enum class Field { detailModels, searchMatches };

    // The texts of both sides of one change, as the search reads them.
    struct SearchFileText {
        QString left;
        QString right;
        bool operator==(const SearchFileText&) const = default;
    };

    // One text the find bar searches: a side of one changed file.
    struct SearchSource {
        int file = 0; // position in searchFiles()
        DiffPane pane = DiffPane::left;
        QString label; // "A" or "B"
        QString text;
        bool operator==(const SearchSource&) const = default;
    };

    // What the detail reads from and does to its review.
    struct Host {
        DiffSettings* settings = nullptr;
        QUuid reviewSessionID; // the review's tab, which its comparisons belong to
        QString repository;
        bool isPairsReview = false;
        ComparisonLabels sessionLabels; // the review's own captions
        std::function<GitDiffScope()> scope;
        std::function<ComparisonLabels()> manifestLabels; // a pairs review's manifest captions
        std::function<const QList<GitFileChange>&()> changes; // the review's changes
        std::function<const QList<GitFileChange>&()> visibleChanges; // in list order, filtered
        std::function<std::optional<QString>()> selectedID;
        std::function<void(const GitFileChange&)> reveal; // shows the change in the list
        std::function<void(const GitCommit&)> openChangeset; // a blamed line's "Open Changeset"
    };

    explicit ReviewDetail(Host host, QObject* parent = nullptr);
    ~ReviewDetail() override;

    // --- Comparisons ---
    // The change's comparison, made and cached on first request; never loaded here.
    std::shared_ptr<FileDiffViewModel> detailModel(const GitFileChange& change);
    std::shared_ptr<FileDiffViewModel> cachedDetailModel(const QString& id) const { return detailModels_.value(id); }
    const QHash<QString, std::shared_ptr<FileDiffViewModel>>& detailModels() const { return detailModels_; }
    ComparisonLabels detailLabels() const;
    SideOrigins detailOrigins(const GitFileChange& change) const;
    std::optional<GitFileLocation> detailHistoryLocation(const GitFileChange& change) const;
    // The language detection of the change's comparison: the standard one, reading each side's
    // file by the name of the path it stands for.
    LanguageDetection detailLanguages(const GitFileChange& change) const;
    FileDiffViewModel::SideBlameSources detailBlameSources() const;
    // Drops the comparisons `keep` turns down, except those holding unsaved edits.
    void dropDetailModelsExcept(const std::function<bool(const QString& id)>& keep);
    // Drops the comparisons of listed changes whose sides are no longer those they were made for
    // (other files, or another status), except those holding unsaved edits: they are made anew
    // when next asked for.
    void dropDetailModelsWithOtherSides(const QList<GitFileChange>& changes);
    // Revised changes read their files again, unless the comparison holds unsaved edits (its
    // changed-on-disk notice offers the reload instead); their search texts are read again.
    void reloadRevised(const QSet<QString>& ids);
    // The comparisons holding unsaved edits: the listed changes' in list order, then the others.
    QList<std::shared_ptr<CachedFileModel>> modelsWithUnsavedEdits() const;
    void refreshSyntaxLanguages();
    // Tears every comparison down once and forgets them; answers whether there were any (the
    // caller announces it).
    bool tearDownModels();

    // --- Search texts ---
    const QList<GitFileChange>& searchFiles() const { return searchFiles_; }
    const QHash<QString, SearchFileText>& searchFileText() const { return searchFileText_; }
    // Forgets read texts: all, or those of changes no longer listed.
    void forgetSearchTexts() { searchFileText_.clear(); }
    void keepSearchTextsOf(const QSet<QString>& ids);
    std::optional<int> searchFileIndex(const GitFileChange& change) const { return indexInSearchFiles(change.id()); }
    // The search file number each cached comparison shows the hits of (−1: none).
    int detailSearchFile(const QString& id) const { return detailSearchFiles_.value(id, -1); }
    void updateDetailSearchIndices();
    // Lists the visible changes for the search and reads the texts it lacks in one background
    // task; `done` runs on the main thread once they are stored (also when the detail went away).
    void loadSearchTexts(std::function<void()> done = {});
    // One side as the search reads it: "" for anything but a regular file of at most 8 MiB of
    // text; every line followed by one line feed.
    static QString readSearchText(const QString& path);
    QList<SearchSource> searchSources() const;
    // The search's hits came in: from now on their file numbers are those of the files the run
    // that found them read (`searchSources`), for the counts, the comparisons' links and reveals.
    void adoptSearchFiles();
    void revealSearchHit(int file, DiffPane pane, std::int64_t line);
    void setSearchResults(bool isPresented, const QHash<int, int>& matchesPerFile);
    std::optional<int> searchMatchCount(const GitFileChange& change) const;
    std::optional<int> searchMatchCount(const QString& folder) const;

signals:
    void changed(tavlon::ReviewDetail::Field field);

private:
    std::optional<int> indexInSearchFiles(const QString& id) const;
    // The files the shown hits number: those the last run that came in read; before any, the
    // files listed for the search.
    const QList<GitFileChange>& hitFiles() const { return hitFiles_ ? *hitFiles_ : searchFiles_; }
    std::optional<int> indexInHitFiles(const QString& id) const;

    Host host_;
    QHash<QString, std::shared_ptr<FileDiffViewModel>> detailModels_;
    // The sides and status each comparison was made for, by change id.
    QHash<QString, GitFileChange> detailChanges_;
    QList<GitFileChange> searchFiles_;
    QHash<QString, int> searchFilePositions_;
    // Listing the files anew for a run renumbers them before that run's hits come in: until they
    // do, the hits shown keep the numbers of the files they were found in.
    std::optional<QList<GitFileChange>> hitFiles_;
    QHash<QString, int> hitFilePositions_;
    mutable std::optional<QList<GitFileChange>> readSearchFiles_;
    QHash<QString, SearchFileText> searchFileText_;
    QHash<QString, int> detailSearchFiles_;
    bool searchPresented_ = false;
    QHash<int, int> searchMatches_;
};

} // namespace tavlon
