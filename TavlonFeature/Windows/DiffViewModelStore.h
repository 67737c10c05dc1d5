#pragma once

#include <QtCore/QHash>
#include <QtCore/QHashFunctions>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QThreadPool>
#include <QtCore/QUuid>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "Git/GitFileLocation.h"
#include "Sessions/ComparisonSession.h"
#include "Windows/CachedModels.h"

namespace tavlon {

class DiffSettings;
class LanguageChangeNotifier;
class SessionStore;

// The models of every open comparison, keyed by session id and shared by all windows. A model
// is made the first time its session's view is built and reused until a pruning no longer
// keeps its session, so switching tabs or dragging a tab into another window never rebuilds
// it. Pruning stops what must stop at once and tears the rest down after the current event.
//
// The cache also remembers per session whether a two-file comparison is an image pair, keeps
// the file-history contexts per tab and file, and has every cached model detect its syntax
// language again when the installed languages change.
//
// Main thread only. Views are not notified of changes here.
class DiffViewModelStore : public QObject {
    Q_OBJECT
public:
    // A history context belongs to a tab (not to its session, so that it outlives a session
    // replaced in the same tab) and a file.
    struct HistoryKey {
        QUuid tabID;
        GitFileLocation location;
        bool operator==(const HistoryKey&) const = default;
    };

    // `settings` is what history contexts are made with. Without a notifier the cache listens
    // to LanguageChangeNotifier::shared().
    explicit DiffViewModelStore(DiffSettings& settings, ModelFactories factories = {},
        LanguageChangeNotifier* languages = nullptr, QObject* parent = nullptr);
    ~DiffViewModelStore() override;

    const ModelFactories& factories() const { return factories_; }
    void setFactories(ModelFactories factories) { factories_ = std::move(factories); }

    // The cached model of the session, made first when there is none. A new two-file model is
    // marked as started, then starts monitoring, then loads. Null when no factory is set.
    std::shared_ptr<CachedFileModel> fileModel(const ComparisonSession& session, DiffSettings& settings);
    std::shared_ptr<CachedMergeModel> mergeModel(const ComparisonSession& session);
    std::shared_ptr<CachedFolderModel> folderModel(const ComparisonSession& session);
    // For gitChanges and pairsReview sessions alike.
    std::shared_ptr<CachedReviewModel> reviewModel(const ComparisonSession& session, DiffSettings& settings);
    std::shared_ptr<CachedImageModel> imageModel(const ComparisonSession& session, DiffSettings& settings);

    // Whether the session is a fileDiff with an image on either side (both sides are checked).
    // Decided once per session, false answers included; other cases read no file. An image whose
    // pixels do not decode still opens the image comparison, which reports it.
    //
    // The files are read off the main thread: one on a slow or stuck mount, or a device, must not
    // hold the window. An answer not known yet is waited for up to `wait`; when the read takes
    // longer there is none, and imagePairDecided follows once there is.
    std::optional<bool> imagePairAnswer(const ComparisonSession& session, std::chrono::milliseconds wait);
    // The same, waiting for the read however long it takes.
    bool isImagePair(const ComparisonSession& session);

    // Lookups that never make a model.
    std::shared_ptr<CachedMergeModel> existingMergeModel(const QUuid& sessionID) const;
    // The session's two-file model when either original side is dirty, then the dirty detail
    // models of its review model.
    QList<std::shared_ptr<CachedFileModel>> modelsWithUnsavedEdits(const QUuid& sessionID) const;

    // The history context of the file for the tab of `store` that shows the session (else the
    // store's active tab, else a new random tab id, which the next pruning drops). Null when no
    // factory is set. Comparisons picked from the history show in that tab, wherever it is by
    // then: in a new tab for a merge, a blank tab or when asked, else in place of its session.
    std::shared_ptr<CachedHistoryContext> historyContext(
        const GitFileLocation& location, SessionStore& store, const std::optional<QUuid>& sessionID);

    // Keeps the models and image answers of the given sessions and drops the rest: folder scans
    // stop and reviews tear down at once; file, merge and review detail models are torn down in
    // one step queued behind the current event; image models just go. History contexts stay
    // exactly while their tab is held by some live store, whatever the set says.
    void prune(const QSet<QUuid>& keep);

    // Every cached model detects its language again: file models, then merges, then reviews.
    void refreshLanguages();

    // The content check used when no isImage factory is set: ImageComparison::looksLikeImage, a
    // regular file with the header of an image we compare, read without decoding any pixels (never
    // SVG, never text that starts like an image). It runs on the main thread as the window picks
    // its view, so it reads no more than the header.
    static bool contentIsImage(const QString& path);

signals:
    // The answer for the session arrived after imagePairAnswer stopped waiting for it.
    void imagePairDecided(const QUuid& sessionID);

private:
    struct ImageAnswer;
    std::optional<bool> imagePairAnswer(
        const ComparisonSession& session, std::optional<std::chrono::milliseconds> wait);

    DiffSettings& settings_;
    ModelFactories factories_;
    QHash<QUuid, std::shared_ptr<CachedFileModel>> models_;
    QHash<QUuid, std::shared_ptr<CachedMergeModel>> mergeModels_;
    QHash<QUuid, std::shared_ptr<CachedFolderModel>> folderModels_;
    QHash<QUuid, std::shared_ptr<CachedReviewModel>> gitReviewModels_;
    QHash<QUuid, std::shared_ptr<CachedImageModel>> imageModels_;
    QHash<QUuid, bool> imageClassification_;
    // Reads still running, by session; a pool of their own, so that they never queue behind
    // decoding or scanning work.
    std::map<QUuid, std::shared_ptr<ImageAnswer>> pendingImageAnswers_;
    QThreadPool headerReads_;
    QHash<HistoryKey, std::shared_ptr<CachedHistoryContext>> historyContexts_;
    // Models of closed tabs, held here until the step behind the current event tears them down.
    // Never held by that step itself: a step the application drops unrun at its end would release
    // them while holding the lock that their own destruction takes.
    struct Retired {
        QList<std::shared_ptr<CachedFileModel>> files;
        QList<std::shared_ptr<CachedMergeModel>> merges;
        QList<std::shared_ptr<CachedReviewModel>> reviews;
    };
    Retired retired_;
};

size_t qHash(const DiffViewModelStore::HistoryKey& key, size_t hashSeed = 0);

} // namespace tavlon
