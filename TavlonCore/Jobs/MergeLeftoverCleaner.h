#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace tavlon {

// Clears away the files git's merge tool leaves beside the file it merges: "<name>.orig" and
// "<stem>_<TAG>_<number>[.<extension>]" for the tags BACKUP, LOCAL, REMOTE and BASE. Only names
// of exactly these shapes directly inside the output's folder are touched, only regular files
// (a folder or link of such a name is the user's, not the tool's), and never the output itself.
// The files of a merge that git's merge tool still waits on are git's, not leftovers: the tool's
// own base, local and remote copies and the BACKUP of the same run (git moves it to "<name>.orig"
// or back over the output, or removes it, once the launcher has answered). Callers name that
// merge's inputs; every leftover carrying the number of one of them stays.
//
// A name of that shape may still be the user's own file: one that git tracks (it is in the index
// of the work tree around the folder) is never a leftover, and every leftover goes to the user's
// Trash rather than being deleted, so a file taken by mistake can be put back.
// No shared state; failures are never reported to the user.
class MergeLeftoverCleaner {
public:
    // "BACKUP", "LOCAL", "REMOTE", "BASE", in the order they are tried.
    static const QStringList tags;

    // Whether `name` is a leftover name of an output called `outputName`. Exact, case-sensitive
    // matching; the number part is one or more Unicode number characters.
    static bool isLeftoverName(const QString& name, const QString& outputName);

    // The files beside `outputPath` with a leftover's name, sorted by name; nothing is moved and git
    // is not asked. An unreadable folder, or an output whose stem is empty, has none. `toolInputs`:
    // the inputs of the merge a launcher still waits on, whose run's files are kept.
    static QStringList leftovers(const QString& outputPath, const QStringList& toolInputs = {});

    // One sweep, split in two: the files are found at once (a folder listing), and are then moved to
    // the Trash by `finish`, which asks git and so belongs on a background thread. A file that was
    // replaced between the two (git's merge tool moving its backup to "<name>.orig" once answered)
    // is not the one found and stays.
    struct Sweep {
        struct Found {
            QString path;
            quint64 device = 0;
            quint64 inode = 0;
        };
        QString outputPath;
        QList<Found> found;
        // The program that starts git ("/usr/bin/env", which finds git on the search path).
        QString gitProgram;
    };

    // The leftovers to sweep when the merge came from a job ticket and the user's cleaning
    // preference is on; none otherwise. Quick and without git: any thread.
    static Sweep prepareSweep(const QString& outputPath, bool isJobMerge, bool cleansLeftovers,
        const QStringList& toolInputs = {}, const QString& gitProgram = QStringLiteral("/usr/bin/env"));
    // Moves to the Trash every found file that git does not track and that is still the file found;
    // answers the paths moved. When the folder lies in a git work tree and git cannot tell which
    // files it tracks, nothing is moved. A failed move is logged at debug level and skipped. Blocks
    // while git runs: call it from background work.
    static QStringList finishSweep(const Sweep& sweep);
    // Both steps on the calling thread.
    static QStringList sweepLeftovers(const QString& outputPath, bool isJobMerge, bool cleansLeftovers,
        const QStringList& toolInputs = {}, const QString& gitProgram = QStringLiteral("/usr/bin/env"));
};

} // namespace tavlon
