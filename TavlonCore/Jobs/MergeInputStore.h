#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <array>
#include <optional>

namespace tavlon {

// Private copies of the inputs of a tool-launched merge. git mergetool may remove or rewrite its
// temporary base, local and remote files before the merge is done, so the job router stages each
// input here before the merge is shown; the application discards a job's copies when its merge
// session closes and sweeps copies left behind at launch.
//
// Layout: "<base>/<JOB-ID>/<role>/<file name>", the job id in upper-case hyphenated form. Only
// inputs in a temporary location (isDifftoolTemporary) of at most maximumCopyBytes are copied;
// every other input, and every input whose copy fails, is read where it is. Nothing here fails.
//
// An immutable value; main thread (routing, session closing, launch). Two stores over the same
// base folder do not coordinate.
class MergeInputStore {
public:
    static constexpr qint64 maximumCopyBytes = 67108864; // 64 MiB; a file of exactly this size is copied
    static constexpr qint64 staleAgeSeconds = 86400; // what the application sweeps at launch

    // "<root>/MergeInputs"; without a root, "MergeInputs" in the application's Caches folder.
    explicit MergeInputStore(const std::optional<QString>& root = std::nullopt);

    // The store the application uses, over the Caches folder, made on first use.
    static const MergeInputStore& shared();

    const QString& baseDirectory() const { return baseDirectory_; }
    // The folder of one job's copies.
    QString jobDirectory(const QUuid& jobID) const;

    // The path the merge should read for one input: the copy, or `input` itself when no copy
    // was made. Staging the same role of the same job again replaces the earlier copy. A failed
    // folder creation or copy is logged at error level with the role name.
    QString stageInputs(const QString& input, const QString& role, const QUuid& jobID) const;
    // Stages base, local and remote in that order under the roles "base", "local", "remote".
    std::array<QString, 3> stageInputs(
        const QString& base, const QString& local, const QString& remote, const QUuid& jobID) const;

    // Removes the job's folder with everything in it, if there is one; failures are ignored.
    void discard(const QUuid& jobID) const;

    // Removes every entry of the base folder (job folders and stray files alike) whose
    // modification date is strictly earlier than `now` − `ageSeconds`; an entry without a
    // readable date is kept. Returns how many were due, failed removals included; a missing base
    // folder gives 0.
    int sweepStale(qint64 ageSeconds, const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

private:
    QString baseDirectory_;
};

} // namespace tavlon
