#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "Windows/CachedFileModel.h"
#include "Git/GitFileLocation.h"
#include "History/FileHistoryLoad.h"
#include "RowModel/DiffPane.h"
#include "Sessions/ComparisonLabels.h"
#include "Sessions/ComparisonRequest.h"
#include "Sessions/ComparisonSession.h"
#include "Sessions/SideOrigin.h"

namespace tavlon {

class DiffSettings;
class SessionStore;

// What the view-model cache (DiffViewModelStore) needs of the comparison models it keeps.
//
// Each comparison model derives from the interface of its kind: the two-file model
// (FileDiffViewModel) from CachedFileModel, the merge model from CachedMergeModel, the folder
// model from CachedFolderModel, the review model from CachedReviewModel, the image model from
// CachedImageModel and the file-history context from CachedHistoryContext. The cache makes
// them through the factories below and calls nothing but these members; the window host, which
// needs the whole model for its view, casts the cached pointer to the concrete class
// (std::dynamic_pointer_cast). All members are called on the main thread.

// A three-way merge.
class CachedMergeModel {
public:
    virtual ~CachedMergeModel() = default;

    // Detects the language of a loaded merge without unsaved resolutions again and reloads it
    // when it changed; otherwise nothing.
    virtual void refreshLanguage() = 0;
    // The merged result was saved and not changed since.
    virtual bool isCleanSaved() const = 0;
    // Whether there is a merged result to write: none for a binary, too large or failed merge.
    virtual bool canSave() const = 0;
    // Writes the merged result to the output file (which also cleans up the merge leftovers) off the
    // main thread; `finished(false)` when writing failed or was refused. An output that changed on
    // disk since the merge read or wrote it is written over only when `changed` is `replace`.
    virtual void startSave(ChangedFileSave changed, std::function<void(bool saved)> finished) = 0;
    // The same, waiting for the outcome; false when writing failed or was refused.
    virtual bool save(ChangedFileSave changed) = 0;
    // Waits for a save that is running and takes its outcome, so that the merge's state is what
    // the disk holds (before a close asks anything).
    virtual void finishSaving() = 0;
    // What the questions before saving and closing name and weigh: the output's file name, whether
    // the output changed on disk since the merge loaded or was last saved, and the conflicts left.
    virtual QString outputFileName() const = 0;
    virtual bool outputChangedOnDisk() const = 0;
    // The output file as it is on disk now: what an answer to replace it is about.
    virtual FileSnapshot outputOnDisk() const = 0;
    virtual std::int64_t unresolvedCount() const = 0;
    // Whether closing the merge now makes git put its own copy back over a file this merge wrote:
    // git's merge tool waits on the merge, and closing will tell it the merge was not finished, so
    // git moves its backup of the conflicted file over the output.
    virtual bool closingRestoresGitsCopy() const = 0;
    // Removes the files git's merge tool left beside the output, as the preferences say.
    virtual void cleanUpLeftovers() = 0;
    // Cancels the tasks, stops the monitors and empties the panes; unusable afterwards.
    virtual void close() = 0;
};

// A folder comparison.
class CachedFolderModel {
public:
    virtual ~CachedFolderModel() = default;

    // Cancels the scan and the pending status updates.
    virtual void stopScan() = 0;
};

// A git or pairs review.
class CachedReviewModel {
public:
    virtual ~CachedReviewModel() = default;

    // Its cached detail models with unsaved edits, in the order of the changed files.
    virtual QList<std::shared_ptr<CachedFileModel>> modelsWithUnsavedEdits() const = 0;
    // refreshLanguage() of every cached detail model.
    virtual void refreshSyntaxLanguages() = 0;
    // Cancels every task of the review and stops its watchers.
    virtual void tearDown() = 0;
    // tearDown() of every cached detail model, then forgets them.
    virtual void resetDetailModels() = 0;
};

// An image comparison. The cache only keeps it.
class CachedImageModel {
public:
    virtual ~CachedImageModel() = default;
};

// How the cache makes its models. A factory that is not set makes nothing: the cache then
// answers no model for that kind and stores nothing.
struct ModelFactories {
    // A two-file model for a fileDiff session that belongs to the session itself. It must not
    // start loading: the cache starts it.
    std::function<std::shared_ptr<CachedFileModel>(const ComparisonSession&, DiffSettings&)> file;
    // A merge model for a merge session; it loads nothing by itself.
    std::function<std::shared_ptr<CachedMergeModel>(const ComparisonSession&)> merge;
    // A folder model whose external-job flag comes from the given store.
    std::function<std::shared_ptr<CachedFolderModel>(const ComparisonSession&, SessionStore& initialStore)> folder;
    // A review model (gitChanges or pairsReview) whose comparisons open in the given store.
    std::function<std::shared_ptr<CachedReviewModel>(const ComparisonSession&, DiffSettings&, SessionStore& store)>
        review;
    std::function<std::shared_ptr<CachedImageModel>(const ComparisonSession&, DiffSettings&)> image;
    // The history of one file; `present` shows a comparison the user picks from it.
    std::function<std::shared_ptr<CachedHistoryContext>(
        const GitFileLocation&, DiffSettings&, std::function<void(const FileHistoryLoad&)> present)>
        historyContext;
    // Whether the file's content is an image (not SVG). Unset: DiffViewModelStore's own
    // content check.
    std::function<bool(const QString& path)> isImage;
};

} // namespace tavlon
