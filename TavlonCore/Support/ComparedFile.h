#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "Support/FileContents.h"

namespace tavlon {

// A file given to compare or merge, opened as outside input: a regular file only (a FIFO, a
// socket or a device is refused at once, never waited on), measured, and told text or binary by
// its first bytes, so that neither a binary file nor one over the limit is ever read whole. Only a
// file that may be text is read whole, and only when asked.
class ComparedFile {
public:
    enum class Kind { text, binary, tooLarge };

    // Opens `path`. More than `limit` bytes: `tooLarge`, nothing read. Otherwise the first bytes
    // tell binary content as decoding would; where they leave it to whether the whole file is
    // well-formed UTF-8, the file is read through a chunk at a time to tell (`cancelled` is asked
    // between chunks; a cancelled check leaves the file `text`). Fails with the system's words,
    // without the path.
    static std::expected<ComparedFile, QString> open(
        const QString& path, std::int64_t limit, const std::function<bool()>& cancelled = {});

    ComparedFile(ComparedFile&& other) noexcept;
    ComparedFile& operator=(ComparedFile&& other) noexcept;
    ComparedFile(const ComparedFile&) = delete;
    ComparedFile& operator=(const ComparedFile&) = delete;
    ~ComparedFile();

    Kind kind() const { return kind_; }
    // The size the file had when it was opened.
    std::int64_t size() const { return size_; }

    // Reads the whole file into `out`, never more than limit + 1 bytes, so that a file that grew
    // past the limit after it was measured is still refused by the decoder without being read
    // whole; a file whose size says 0 (as files under /proc do) is still read to its end. Answers
    // the error's text when reading fails.
    std::optional<QString> read(std::string& out) const;

    // Whether two opened files hold the same bytes: different sizes differ unread, equal ones are
    // compared a chunk at a time up to the first difference.
    static ContentComparison compare(
        const ComparedFile& left, const ComparedFile& right, const std::function<bool()>& cancelled = {});

private:
    ComparedFile(int descriptor, std::int64_t size, std::int64_t limit)
        : descriptor_(descriptor)
        , size_(size)
        , limit_(limit)
    {
    }
    // Whether the whole file is well-formed UTF-8, read a chunk at a time; none when a read fails
    // or the check was cancelled.
    std::optional<bool> readsAsWellFormedUTF8(const std::function<bool()>& cancelled) const;

    int descriptor_ = -1;
    std::int64_t size_ = 0;
    std::int64_t limit_ = 0;
    Kind kind_ = Kind::text;
};

} // namespace tavlon
