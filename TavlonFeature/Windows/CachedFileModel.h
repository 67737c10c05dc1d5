#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

#include "RowModel/DiffPane.h"
#include "Sessions/FileSnapshot.h"

#include <optional>
#include <utility>

namespace tavlon {

// Whether a save may write over a file that changed on disk since the comparison read it (or last
// wrote it): only where the user chose to replace it. A choice made in answer to a question is
// about the file as it was when the question was put: another program's write while the question
// was up is refused like any other change, and the next save asks again.
class ChangedFileSave {
public:
    // Writes only over the file as the comparison read or last wrote it.
    static const ChangedFileSave refuse;
    // Writes over the file as it is when the save starts.
    static const ChangedFileSave replace;
    // Writes over the file only as it was when the user was asked (`asked`, examined then).
    static ChangedFileSave replacing(const FileSnapshot& asked) { return ChangedFileSave(true, asked); }

    bool replaces() const { return replaces_; }
    // The file the user chose to replace, where the choice was an answer to a question.
    const std::optional<FileSnapshot>& asked() const { return asked_; }

private:
    explicit ChangedFileSave(bool replaces, std::optional<FileSnapshot> asked = std::nullopt)
        : replaces_(replaces)
        , asked_(std::move(asked))
    {
    }

    bool replaces_ = false;
    std::optional<FileSnapshot> asked_;
};

inline const ChangedFileSave ChangedFileSave::refuse { false };
inline const ChangedFileSave ChangedFileSave::replace { true };

// Whether the file at `path` is no longer the one the user was asked to replace (`asked`). A file
// that is gone has nothing left to lose: the save writes it afresh.
inline bool changedSinceAsked(const QString& path, const FileSnapshot& asked)
{
    const FileSnapshot now(QUrl::fromLocalFile(path));
    return now.exists && now != asked;
}

// What the window's model cache needs of a two-file comparison model: the cache (in Windows/)
// keeps FileDiffViewModel through this interface, so the model knows nothing of the cache.
class CachedFileModel {
public:
    virtual ~CachedFileModel() = default;

    // Set to true by whoever starts the first load; the cache does so right before it starts
    // monitoring and loading a model it has just made.
    virtual void setDidStartLoading(bool started) = 0;
    // Starts watching both original files for changes made outside the application.
    virtual void startMonitoring() = 0;
    // Starts (or restarts) reading and comparing both files in the background.
    virtual void load() = 0;
    // Unsaved edits of the original left or right file (whichever pane shows it).
    virtual bool isOriginalLeftDirty() const = 0;
    virtual bool isOriginalRightDirty() const = 0;
    // The files of the request's left and right side, whichever pane shows them.
    virtual const QString& originalLeftURL() const = 0;
    virtual const QString& originalRightURL() const = 0;
    // The panes show the two files swapped now: the left pane shows the original right file.
    virtual bool arePanesSwapped() const = 0;
    // The pane that shows now the file `pane` showed when the panes were `swappedThen`. A swap's
    // comparison applied since (while a question about saving was open) shows each file in the
    // other pane: an answer given by pane is carried out for the files it was given for.
    DiffPane paneShowingNow(DiffPane pane, bool swappedThen) const
    {
        if (arePanesSwapped() == swappedThen)
            return pane;
        return pane == DiffPane::left ? DiffPane::right : DiffPane::left;
    }
    // Takes the current text of the edited panes from their editors, so that a following save
    // writes exactly what is shown.
    virtual void captureEditedText() = 0;
    // Whether the file a pane shows changed on disk since the comparison read or wrote it: a save
    // would replace what another program (or another comparison) wrote there.
    virtual bool changedOnDiskSinceRead(DiffPane pane) const = 0;
    // Writes the pane's text to its file; false when the pane may not be edited, writing failed,
    // or the file changed on disk since it was read and `changed` is not `replace`.
    virtual bool save(DiffPane pane, ChangedFileSave changed) = 0;
    // Waits for a save that is running and takes its outcome, so that the dirty flags are what the
    // disk holds (before a close asks anything).
    virtual void finishSaving() = 0;
    // Detects the syntax language again and reloads when it changed (a loaded comparison
    // without unsaved edits only).
    virtual void refreshLanguage() = 0;
    // Cancels every task and stops the monitor; the model is unusable afterwards.
    virtual void tearDown() = 0;
};

} // namespace tavlon
