/*
 * Lets folder tests drive the comparison model by hand instead of reading real trees. Building a
 * Fixture presents a session and gives its model a scan source that opens an event stream, keeps
 * the sink and hands back the stream. A test starts the model, pushes built events into the newest
 * sink, then waits in settle for the model to take them.
 */
#pragma once

// A folder-comparison model in a session store over a temporary folder, whose scans the test
// feeds itself, and small builders of scan trees.

#include <QtCore/QDir>
#include <QtCore/QSettings>

#include "Folder/FolderCompareViewModel.h"
#include "Sessions/HistoryStore.h"
#include "Sessions/RecentComparisons.h"
#include "Sessions/SessionStore.h"
#include "Settings/UserDefaults.h"
#include "TestSupport.h"

namespace tavlon::testing::folder {


inline ScanNode entry(const QString& path, FolderEntryStatus status, bool folder = false, QList<ScanNode> children = {})
{
    ScanNode node;
    node.relativePath = path;
    node.name = path.section(u'/', -1);
    node.isDirectory = folder;
    node.status = status;
    // onlyLeft passes this check and fails the next, so it gets left data alone; a two-sided
    // status such as scanning gets both, each of size 1.
    if (status != FolderEntryStatus::onlyRight) {
        node.left = EntryMetadata {1, std::nullopt};
        node.leftRelativePath = path;
    }
    if (status != FolderEntryStatus::onlyLeft) {
        node.right = EntryMetadata {1, std::nullopt};
        node.rightRelativePath = path;
    }
    node.children = std::move(children);
    return node;
}

inline ScanEvent treeEvent(QList<ScanNode> children, int pairs, int excluded = 0)
{
    ScanNode root = entry(QString(), FolderEntryStatus::scanning, true, std::move(children));
    return ScanEvent {ScanEvent::Tree {root, pairs, excluded}};
}
inline ScanEvent resolved(const QString& path, FolderEntryStatus status) { return ScanEvent {ScanEvent::Resolved {path, status}}; }
inline ScanEvent finished() { return ScanEvent {ScanEvent::Finished {}}; }

// A store over a temporary folder and a model whose scans are fed by the test.
struct Fixture {
    // Declared first so it is destroyed last, after the settings, store and model that were set up
    // over it.
    TempFolder folder;
    std::unique_ptr<QSettings> defaults = UserDefaults::open(folder.filePath("defaults.json"));
    SessionStore store {std::make_shared<RecentComparisons>(*defaults), HistoryStore(folder.filePath("History"))};
    std::vector<ScanEventStream::Sink> sinks;
    std::vector<IgnoreRuleSet> rules;
    std::unique_ptr<FolderCompareViewModel> model;
    QUuid sessionID;

    explicit Fixture(std::optional<bool> external = false, std::optional<IgnoreRuleSet> fixed = IgnoreRuleSet::minimal(),
        QString left = {}, QString right = {})
    {
        QDir(folder.path()).mkpath("L");
        QDir(folder.path()).mkpath("R");
        // An empty left replaces both sides, so a right passed without a left is dropped.
        if (left.isEmpty()) {
            left = folder.filePath("L");
            right = folder.filePath("R");
        }
        sessionID = store.present(ComparisonRequest::folderDiff(left, right));
        model = std::make_unique<FolderCompareViewModel>(*store.activeSession(), external, fixed, store);
        // The source captures this, so the fixture must not move while the model can still scan.
        model->setScanSource([this](const QString&, const QString&, const IgnoreRuleSet& set) {
            auto [stream, sink] = ScanEventStream::make();
            sinks.push_back(sink);
            rules.push_back(set);
            return std::move(stream);
        });
    }
    // Valid only once a scan has begun. The next scan may reallocate the vector, so copy the sink
    // to keep using it across a rescan.
    ScanEventStream::Sink& sink() { return sinks.back(); }
    void feed(std::initializer_list<ScanEvent> events)
    {
        for (const ScanEvent& event : events)
            sink().push(event);
    }
    // Lets queued wake-ups and timer ticks run until the model has taken what was fed.
    bool settle(const std::function<bool()>& done) { return waitUntil(done, 10000); }
};


} // namespace tavlon::testing::folder
