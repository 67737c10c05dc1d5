#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace tavlon {

// Removes the files git's merge tool leaves beside the file it merges: "<name>.orig" and
// "<stem>_<TAG>_<number>[.<extension>]" for the tags BACKUP, LOCAL, REMOTE and BASE. Only names
// of exactly these shapes directly inside the output's folder are touched, only regular files
// (a folder or link of such a name is the user's, not the tool's), and never the output itself.
// The files of a merge that git's merge tool still waits on are git's, not leftovers: the tool's
// own base, local and remote copies and the BACKUP of the same run (git moves it to "<name>.orig"
// or back over the output, or removes it, once the launcher has answered). Callers name that
// merge's inputs; every leftover carrying the number of one of them stays.
// Synchronous, no shared state; failures are never reported to the user.
class MergeLeftoverCleaner {
public:
    // "BACKUP", "LOCAL", "REMOTE", "BASE", in the order they are tried.
    static const QStringList tags;

    // Whether `name` is a leftover name of an output called `outputName`. Exact, case-sensitive
    // matching; the number part is one or more Unicode number characters.
    static bool isLeftoverName(const QString& name, const QString& outputName);

    // The leftovers beside `outputPath` that sweepLeftovers would remove, sorted by name; nothing
    // is removed. An unreadable folder, or an output whose stem is empty, has none. `toolInputs`:
    // the inputs of the merge a launcher still waits on, whose run's files are kept.
    static QStringList leftovers(const QString& outputPath, const QStringList& toolInputs = {});

    // Removes the leftovers when the merge came from a job ticket and the user's cleaning
    // preference is on; otherwise touches nothing. Returns the paths actually removed. A failed
    // removal is logged at debug level and skipped.
    static QStringList sweepLeftovers(
        const QString& outputPath, bool isJobMerge, bool cleansLeftovers, const QStringList& toolInputs = {});
};

} // namespace tavlon
