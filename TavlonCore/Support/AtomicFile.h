#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <functional>

namespace tavlon {

// The mode of a file of ours that holds anything of the user's: readable by the user alone.
inline constexpr mode_t privateFileMode = 0600;

// Replaces the file at `path` in one step, so that readers see either the old or the new file,
// never half of one, and a crash or power loss leaves one of the two:
// - the bytes go to a temporary file beside the target, created exclusively (O_EXCL) under a
//   unique hidden name that carries our mark, ".<name>.tavlon-save-XXXXXXXX.tmp", never
//   clobbering a file of the same name;
// - it is created with the target's permissions when the target exists, else with
//   `newFileMode` (0600 for our own files), so there is no moment at the umask's mode;
// - its data is flushed to the disk (fsync) before it is renamed over the target, and the folder
//   is flushed after the rename, so the new name itself survives a power loss.
// Missing folders are created private (0700). On failure the temporary file is removed, the
// target is left as it was, and the error says what failed with the system's reason ("Could not
// write /x/y: No space left on device").
std::expected<void, QString> writeFileAtomically(
    const QString& path, const QByteArray& bytes, mode_t newFileMode = privateFileMode);

// Makes a new file at `path` in one step, never over anything already there (a file, a link, a
// leftover): the bytes go to a temporary file beside it as above, flushed to the disk, and then
// take the name only when it is still free. A write killed half-way leaves no file under the name
// (and its temporary file is removed at the next write of that name). The folder must exist. On
// failure nothing is left behind, and the error is the system's reason alone ("File exists").
std::expected<void, QString> writeNewFileAtomically(
    const QString& path, QByteArrayView bytes, mode_t mode = privateFileMode);

// The same for a file of the user's (an edited side, a copy saved where the user chose): a final
// symbolic link is followed, so its target is replaced and the link stays a link; a file that
// does not exist yet gets the ordinary mode the umask allows; the folder must exist. The error is
// the system's reason alone ("No space left on device"), for a message that names the file.
// The saved file is still what it was: its owner, group, mode and extended attributes (access
// control lists among them) are given to the new file, and where a new file cannot keep them
// (another user's file, several hard links, a folder that takes no new file) the file is written
// in place. Only a regular file is written.
//
// A save in place first copies the old bytes into a backup beside the file,
// "<name>.tavlon-backup-XXXXXXXX" (mode 0600), flushed to the disk before the first byte of the
// file is overwritten; where the file's folder cannot hold it (a read-only folder, no room), the
// backup goes into the lasting folder of interrupted saves instead (interruptedSavesFolder, which
// a restart does not clear, unlike the temporary folder), and without that folder the save
// refuses before it changes a byte. The file's length never runs ahead of
// its bytes. The backup is removed once the new bytes are flushed, or once the old ones are put
// back after a failed write; one that could not be put back stays, and the error names it. So a
// save killed at any moment leaves the old bytes or the new ones in the file, or the old bytes
// whole in a backup that interruptedSaveBackups finds.
//
// Both leave nothing behind on failure, and remove what a save that was killed left beside the
// file (".<name>.tavlon-save-XXXXXXXX.tmp", ours and no longer being written) at the next save of
// it. A file without our mark is never removed, whatever its name: "<name>.20261216.tmp" is the
// user's, and so are the "<name>.XXXXXXXX.tmp" that earlier versions' killed saves left.
std::expected<void, QString> writeUserFileAtomically(const QString& path, QByteArrayView bytes);

// How a checked write of a user's file ended, when no step failed.
enum class CheckedWrite { written, changed };

// writeUserFileAtomically, asking `unchanged` right before the file is replaced: after the new
// bytes are in the temporary file and flushed, just before the rename (or, for a save in place,
// after the backup is flushed and before the first byte of the file is overwritten). When it
// answers false, the file is left as it is, nothing of the save stays behind, and the answer is
// `changed`. Only the rename itself is left between that check and the replacement: another
// program's write while the bytes were written is never replaced unasked. The save reports its
// steps to the save step observer. `written`, when given, receives the file's state as this save
// left it, taken before anything else can write it (right before the rename, or right after the
// bytes went into the file in place; left zeroed, inode 0, where it could not be taken): a later
// look at the file would take another program's write made since for our own.
std::expected<CheckedWrite, QString> writeCheckedUserFile(const QString& path, QByteArrayView bytes,
    const std::function<bool()>& unchanged, struct stat* written = nullptr);

// The steps of a save of a user's file, in their order.
enum class SaveStep {
    // The save is about to make its bytes (BackgroundSave).
    encoding,
    // The bytes are in the temporary file, not yet flushed.
    written,
    // The temporary file (or, for a save in place, the backup of the old bytes) is on the disk.
    synced,
    // Right before the last check of the file and its replacement.
    replacing,
    // The file was replaced (renamed or written in place), before the folder is flushed.
    replaced,
    // The save ended: on the main thread, before its owner hears how it went (BackgroundSave).
    ended,
};

// A test seam: called on the thread that saves (for `ended`, the main thread), as a save of a
// user's file reaches each step, with the path the save was given. Tests hold a save at a step there and act meanwhile; a
// benchmark takes the time of the steps. None in the application. Set while no save runs.
using SaveStepObserver = std::function<void(SaveStep, const QString& path)>;
void setSaveStepObserver(SaveStepObserver observer);
void reachSaveStep(SaveStep step, const QString& path);

// The backups of `path`'s old text that in-place saves left because they were killed before they
// finished (beside the file or in the lasting folder of interrupted saves), sorted; backups of saves still running
// are not among them. They hold the only whole copy of the old text when the file was cut off
// half-way: they are for the user to look at, and nothing removes them.
QStringList interruptedSaveBackups(const QString& path);

// Where backups of saves in place go when the file's own folder cannot hold them, and copies
// that earlier versions left are kept: "<data>/Tavlon/Interrupted Saves".
QString interruptedSavesFolder();

// Earlier versions copied a file's old text into our private temporary folder before a save in
// place, as "saved-copy.XXXXXXXX.tmp" or, where the file's folder could not hold a backup, as
// "<digest>-<name>.tavlon-backup-XXXXXXXX", and a save killed half-way left that copy there, where
// a clean-up of temporary files or a restart may take it. Moves each such copy in `from` (one
// still locked by a running save stays) into the private folder `keptIn`, under its own name (so
// interruptedSaveBackups finds the backups there); across file systems the copy is written and
// flushed before the old one goes. Answers the paths the copies have now.
QStringList keepEarlierSaveCopies(const QString& from, const QString& keptIn);

// JSON pretty-printed (indented) with sorted keys (QJsonObject keeps its keys sorted), written
// atomically as one of our own files.
std::expected<void, QString> writeJsonAtomically(const QString& path, const QJsonDocument& document);

} // namespace tavlon
