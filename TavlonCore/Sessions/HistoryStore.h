#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <optional>
#include <utility>

namespace tavlon {

// Copies of compared file pairs and folder pairs, so that a recent comparison can point at a
// copy when the inputs lay in a temporary location. One snapshot is a folder named by a new
// upper-case UUID directly under the history directory, holding "left" and "right". Failures
// are logged (category "HistoryStore") and reported only as an absent result.
//
// The store is a plain value; its operations may run on any thread.
class HistoryStore {
public:
    static constexpr qint64 maximumInputBytes = 209715200; // both sides together, 200 MiB
    static constexpr int maximumEntries = 50;
    static constexpr qint64 maximumTotalBytes = 419430400; // 400 MiB

    using Pair = std::pair<QString, QString>;

    // The history directory; by default "Tavlon/History" in Application Support. Nothing is created.
    explicit HistoryStore(QString baseDirectory = defaultDirectory());
    static QString defaultDirectory();

    QString baseDirectory() const { return baseDirectory_; }
    // Creates the history directory (a failure is ignored) and returns it.
    QString directory() const;

    // Copies the two files to "<UUID>/left/<name>" and "<UUID>/right/<name>" and prunes the
    // history; nothing when the files hold more than maximumInputBytes together or a copy fails
    // (then no snapshot folder is left behind).
    std::optional<Pair> snapshotPair(const QString& leftFile, const QString& rightFile) const;
    // Copies the two folders recursively to "<UUID>/left" and "<UUID>/right"; links inside are
    // copied as links. Same limits and clean-up as snapshotPair.
    std::optional<Pair> snapshotTree(const QString& leftFolder, const QString& rightFolder) const;

    // Runs snapshotPair or snapshotTree on the work pool and delivers the result on the
    // main thread, to which `context` belongs; nothing is delivered when the context is gone by
    // then.
    void snapshotInBackground(const QString& left, const QString& right, bool folders, QObject* context,
        std::function<void(std::optional<Pair>)> deliver) const;

    // Deletes the oldest snapshot folders (by creation time, or modification time where the file
    // system keeps no creation time) until at most `maxEntries` remain and they hold at most
    // `maxBytes`. The folder named `newest` counts as the newest whatever its dates say. Files
    // lying directly in the history directory are neither counted nor deleted.
    void prune(int maxEntries = maximumEntries, qint64 maxBytes = maximumTotalBytes, const QString& newest = {}) const;

    // Removes the snapshot folder holding a pair of copies this store made; anything else is left.
    void remove(const Pair& copies) const;
    // Removes everything in the history directory, stray files included.
    void clear() const;

    // Whether the path lies inside the history directory (textually; links are not resolved).
    bool contains(const QString& path) const;

private:
    std::optional<Pair> snapshot(const QString& left, const QString& right, bool folders) const;

    QString baseDirectory_;
};

} // namespace tavlon
