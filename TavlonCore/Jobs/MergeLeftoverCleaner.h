#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace tavlon {

// Removes the files git's merge tool leaves beside the file it merges: "<name>.orig" and
// "<stem>_<TAG>_<number>[.<extension>]" for the tags BACKUP, LOCAL, REMOTE and BASE. Only names
// of exactly these shapes directly inside the output's folder are touched, only regular files
// (a folder or link of such a name is the user's, not the tool's), and never the output itself.
// Synchronous, no shared state; failures are never reported to the user.
class MergeLeftoverCleaner {
public:
    // "BACKUP", "LOCAL", "REMOTE", "BASE", in the order they are tried.
    static const QStringList tags;

    // Whether `name` is a leftover name of an output called `outputName`. Exact, case-sensitive
    // matching; the number part is one or more Unicode number characters.
    static bool isLeftoverName(const QString& name, const QString& outputName);

    // The leftovers beside `outputPath` that sweepLeftovers would remove, sorted by name; nothing
    // is removed. An unreadable folder, or an output whose stem is empty, has none.
    static QStringList leftovers(const QString& outputPath);

    // Removes the leftovers when the merge came from a job ticket and the user's cleaning
    // preference is on; otherwise touches nothing. Returns the paths actually removed. A failed
    // removal is logged at debug level and skipped.
    static QStringList sweepLeftovers(const QString& outputPath, bool isJobMerge, bool cleansLeftovers);
};

} // namespace tavlon
