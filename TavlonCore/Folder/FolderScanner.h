#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <memory>

#include "Folder/IgnoreRuleSet.h"
#include "Folder/ScanEventStream.h"
#include "Support/FileContents.h"

namespace tavlon {

// Compares two folder trees in the background, in two phases: a walk of both trees that reads
// only listings and attributes, pairs entries by name, drops excluded ones and delivers the
// whole tree; then the content comparison of the file pairs, eight at a time, one status each.
//
// Symbolic links are compared by their target text and never followed; only regular files are
// opened (FIFOs, sockets and devices compare by kind), so a scan never blocks on a special file
// nor leaves the two trees. Names are bytes: each side opens its own.
class FolderScanner {
public:
    // Whether names on the volume of the folder differ only in letter case; the pairing folds
    // case when either root says yes.
    using CaseInsensitivityProbe = std::function<bool(const QByteArray& folder)>;

    static constexpr int concurrentComparisons = 8;
    static constexpr qint64 chunkSize = FileChunkBuffers::chunkSize;
    static constexpr int progressInterval = 64;

    FolderScanner(QString left, QString right, IgnoreRuleSet ignore);

    // Starts the scan on a pool thread and returns its events at once; dropping the stream
    // cancels the scan.
    std::unique_ptr<ScanEventStream> scan() const;

    void setCaseInsensitivityProbe(CaseInsensitivityProbe probe) { probe_ = std::move(probe); }
    // statfs: vfat, exFAT, NTFS, SMB/CIFS, or a folder with the ext4/f2fs casefold flag.
    static bool volumeIgnoresCase(const QByteArray& folder);

    const QString& left() const { return left_; }
    const QString& right() const { return right_; }
    const IgnoreRuleSet& ignore() const { return ignore_; }

private:
    QString left_;
    QString right_;
    IgnoreRuleSet ignore_;
    CaseInsensitivityProbe probe_;
};

} // namespace tavlon
