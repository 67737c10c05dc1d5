/*
 * Stands in for the windows, models and stores that the registry and the cache work with. The
 * fakes answer queries from public fields that a test sets beforehand, and note many of the calls
 * made on them as text. A window keeps its own list of calls, while models write to a log they can
 * share, so the order of calls across several models can be checked. Saves finish before they
 * return, and deferred steps run when a test calls runPostedEvents(). WindowsFixture supplies
 * settings and stores that live in a temporary folder.
 */
#pragma once

// Fakes for the window registry and the view-model cache: windows without a display and
// models that record what the cache asks of them.

#include <QtCore/QCoreApplication>
#include <QtCore/QSettings>
#include <QtCore/QStringList>

#include <memory>

#include "Sessions/RecentComparisons.h"
#include "Sessions/SessionStore.h"
#include "Settings/DiffSettings.h"
#include "Settings/UserDefaults.h"
#include "TestSupport.h"
#include "Windows/CachedModels.h"
#include "Windows/ComparisonWindow.h"
#include "Windows/ComparisonWindows.h"

#include <ostream>

namespace tavlon::testing {

// Runs the events posted so far (the deferred steps of the registry and the cache).
inline void runPostedEvents()
{
    // Delivers queued events at once without running an event loop, so a step that waits for a
    // timer does not happen here.
    QCoreApplication::sendPostedEvents();
}

// A window that records the calls made on it. Closing reports to the registry the way a real
// window does.
class FakeWindow : public ComparisonWindow {
public:
    // The registry and workspace are kept by reference and must outlive the window, since close()
    // uses both.
    FakeWindow(ComparisonWindows& registry, ComparisonWorkspace& workspace, bool visible = true)
        : visible(visible)
        , registry_(registry)
        , workspace_(workspace)
    {
    }

    bool isVisible() const override { return visible; }
    bool isKeyWindow() const override { return key; }
    void deminiaturize() override { calls.append(QStringLiteral("deminiaturize")); }
    // Only records the call: neither key nor visible changes, so a test that needs the window to
    // become key sets that itself.
    void makeKeyAndOrderFront() override { calls.append(QStringLiteral("makeKeyAndOrderFront")); }
    void close() override
    {
        calls.append(QStringLiteral("close"));
        // Cleared before the report, so a registry that asks isVisible() during windowDidClose()
        // already sees a closed window. The report comes last, and nothing here touches the window
        // after it.
        visible = false;
        registry_.windowDidClose(workspace_, this);
    }
    void setFrameTopLeftPoint(const QPointF& point) override
    {
        // A point of (100, 50.5) is recorded as "topLeft 100,50.5".
        calls.append(QStringLiteral("topLeft %1,%2").arg(point.x()).arg(point.y()));
    }

    bool visible = true;
    bool key = false;
    QStringList calls;

private:
    ComparisonWindows& registry_;
    ComparisonWorkspace& workspace_;
};

// One log that every fake model writes its calls into, as "<name> <call>".
using CallLog = std::shared_ptr<QStringList>;

// The dirty, URL and changed-on-disk fields belong to the original sides, while methods that take
// a DiffPane speak of the pane as shown. When swapped is true, the left pane shows the original
// right side.
class FakeFileModel : public CachedFileModel {
public:
    FakeFileModel(CallLog log, QString name)
        : log_(std::move(log))
        , name_(std::move(name))
    {
    }
    void setDidStartLoading(bool started) override
    {
        didStartLoading = started;
        record(started ? "didStartLoading" : "didStartLoading false");
    }
    void startMonitoring() override { record("startMonitoring"); }
    void load() override { record("load"); }
    bool isOriginalLeftDirty() const override { return leftDirty; }
    bool isOriginalRightDirty() const override { return rightDirty; }
    const QString& originalLeftURL() const override { return leftURL; }
    const QString& originalRightURL() const override { return rightURL; }
    bool arePanesSwapped() const override { return swapped; }
    void captureEditedText() override { record("captureEditedText"); }
    bool changedOnDiskSinceRead(DiffPane pane) const override
    {
        // The comparison maps pane to side. For the left pane it gives true != false, the left
        // side, when not swapped, and true != true, the right side, when swapped.
        return (pane == DiffPane::left) != swapped ? leftChangedOnDisk : rightChangedOnDisk;
    }
    bool save(DiffPane pane, ChangedFileSave changed) override
    {
        // The attempt is logged before its outcome is known, so refused and failed saves appear in
        // the log too.
        const bool left = pane == DiffPane::left;
        if (changed.replaces())
            record(left ? "save left replacing" : "save right replacing");
        else
            record(left ? "save left" : "save right");
        // A refused save leaves the dirty flags alone. Saving does not clear the changed-on-disk
        // flags, even when it replaces the file, so a later save without replacing is refused
        // again.
        if (changedOnDiskSinceRead(pane) && !changed.replaces())
            return false;
        // Success is chosen by pane, not by original side: with swapped set, saving the left pane
        // consults saveLeftSucceeds but clears rightDirty.
        const bool saved = left ? saveLeftSucceeds : saveRightSucceeds;
        // A successful save leaves the side that the pane shows clean.
        if (saved)
            (left != swapped ? leftDirty : rightDirty) = false;
        return saved;
    }
    // Nothing is left to wait for, because save() is complete when it returns. The call is not
    // logged.
    void finishSaving() override {}
    void refreshLanguage() override { record("refreshLanguage"); }
    void tearDown() override { record("tearDown"); }

    bool didStartLoading = false;
    bool leftDirty = false;
    bool rightDirty = false;
    QString leftURL;
    QString rightURL;
    bool swapped = false;
    bool saveLeftSucceeds = true;
    bool saveRightSucceeds = true;
    // The original side's file changed on disk since it was read.
    bool leftChangedOnDisk = false;
    bool rightChangedOnDisk = false;

private:
    // The text is read as Latin-1, so calls should be plain ASCII literals. A model named "m1"
    // logs "m1 load".
    void record(const char* call) { log_->append(name_ + ' ' + QLatin1String(call)); }
    CallLog log_;
    QString name_;
};

// canSave() and unresolvedCount() only report what the test set; save() consults neither, so a
// caller that skips those checks still gets its save.
class FakeMergeModel : public CachedMergeModel {
public:
    FakeMergeModel(CallLog log, QString name)
        : log_(std::move(log))
        , name_(std::move(name))
    {
    }
    void refreshLanguage() override { log_->append(name_ + QStringLiteral(" refreshLanguage")); }
    void close() override { log_->append(name_ + QStringLiteral(" close")); }
    bool isCleanSaved() const override { return cleanSaved; }
    bool canSave() const override { return savable; }
    // As the merge model: an output changed on disk is written over only when the caller says the
    // user chose to replace it.
    bool save(ChangedFileSave changed) override
    {
        log_->append(name_ + (changed.replaces() ? QStringLiteral(" save replacing") : QStringLiteral(" save")));
        if (changedOnDisk && !changed.replaces())
            return false;
        // A failed save leaves cleanSaved as it was and does not reset it to false.
        if (saveSucceeds)
            cleanSaved = true;
        return saveSucceeds;
    }
    void startSave(ChangedFileSave changed, std::function<void(bool)> finished) override
    {
        // Goes through save(), so the log shows the same entry for both ways of saving. The
        // callback, if there is one, runs before startSave() returns, so callers must be ready for
        // it within their own call.
        const bool saved = save(changed);
        if (finished)
            finished(saved);
    }
    void finishSaving() override {}
    void cleanUpLeftovers() override { log_->append(name_ + QStringLiteral(" cleanUpLeftovers")); }
    QString outputFileName() const override { return name_; }
    bool outputChangedOnDisk() const override { return changedOnDisk; }
    // The snapshot stays default-constructed even when changedOnDisk is true; the two are not
    // linked.
    FileSnapshot outputOnDisk() const override { return {}; }
    std::int64_t unresolvedCount() const override { return unresolved; }
    bool closingRestoresGitsCopy() const override { return restoresGitsCopy; }

    bool cleanSaved = false;
    bool saveSucceeds = true;
    bool savable = true;
    bool changedOnDisk = false;
    std::int64_t unresolved = 0;
    bool restoresGitsCopy = false;

private:
    CallLog log_;
    QString name_;
};

class FakeFolderModel : public CachedFolderModel {
public:
    FakeFolderModel(CallLog log, QString name, SessionStore* initialStore)
        : initialStore(initialStore)
        , log_(std::move(log))
        , name_(std::move(name))
    {
    }
    void stopScan() override { log_->append(name_ + QStringLiteral(" stopScan")); }

    // Not owned and never dereferenced here; it lets a test compare which store the model was
    // created with.
    SessionStore* initialStore;

private:
    CallLog log_;
    QString name_;
};

class FakeReviewModel : public CachedReviewModel {
public:
    FakeReviewModel(CallLog log, QString name)
        : log_(std::move(log))
        , name_(std::move(name))
    {
    }
    // Returns the list exactly as the test filled it, without asking the models whether they are
    // dirty. Neither tearDown() nor resetDetailModels() empties it.
    QList<std::shared_ptr<CachedFileModel>> modelsWithUnsavedEdits() const override { return dirtyDetails; }
    void refreshSyntaxLanguages() override { log_->append(name_ + QStringLiteral(" refreshSyntaxLanguages")); }
    void tearDown() override { log_->append(name_ + QStringLiteral(" tearDown")); }
    void resetDetailModels() override { log_->append(name_ + QStringLiteral(" resetDetailModels")); }

    QList<std::shared_ptr<CachedFileModel>> dirtyDetails;

private:
    CallLog log_;
    QString name_;
};

class FakeImageModel : public CachedImageModel { };

class FakeHistoryContext : public CachedHistoryContext {
public:
    explicit FakeHistoryContext(std::function<void(const FileHistoryLoad&)> present)
        : present(std::move(present))
    {
    }
    // Public so that a test can call it with a load of its own, at the moment it chooses.
    std::function<void(const FileHistoryLoad&)> present;
};

// Preferences, recents and a first store in a temporary folder; DiffSettings over its own file.
class WindowsFixture {
public:
    // Set explicitly so that tests start from a known value, whatever the default is.
    WindowsFixture() { settings.setOpensComparisonsInWindows(false); }

    std::unique_ptr<SessionStore> makeStore() const
    {
        // Each call makes a new store, but all of them get the same recents and the same History
        // folder, so they are not isolated from one another.
        return std::make_unique<SessionStore>(recents, HistoryStore(folder.filePath(QStringLiteral("History"))));
    }

    // The order of these members matters: the folder must exist before the files in it are opened,
    // and recents is built from *defaults.
    TempFolder folder;
    std::unique_ptr<QSettings> defaults = UserDefaults::open(folder.filePath(QStringLiteral("defaults.json")));
    std::shared_ptr<RecentComparisons> recents = std::make_shared<RecentComparisons>(*defaults);
    DiffSettings settings { folder.filePath(QStringLiteral("settings.json")) };
};

inline ComparisonRequest files(int n)
{
    // files(1) compares /work/a1.txt with /work/b1.txt. Equal numbers give equal paths and
    // different numbers share none, so a test can ask for the same comparison twice or for
    // distinct ones.
    return ComparisonRequest::fileDiff(QStringLiteral("/work/a%1.txt").arg(n), QStringLiteral("/work/b%1.txt").arg(n));
}

} // namespace tavlon::testing
