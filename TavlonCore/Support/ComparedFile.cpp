#include "Support/ComparedFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "LargeMemory.h"
#include "Support/PrivateFiles.h"
#include "Support/SystemError.h"
#include "TextEncoding.h"
#include "TextFile.h"

namespace tavlon {

std::expected<ComparedFile, QString> ComparedFile::open(
    const QString& path, std::int64_t limit, const std::function<bool()>& cancelled)
{
    const auto descriptor = openRegularFile(path);
    if (!descriptor)
        return std::unexpected(descriptor.error());
    struct stat info { };
    if (::fstat(*descriptor, &info) != 0) {
        const QString error = systemErrorText(errno);
        ::close(*descriptor);
        return std::unexpected(error);
    }
    ComparedFile file(*descriptor, std::int64_t(info.st_size), limit);
    if (file.size_ > limit) {
        file.kind_ = Kind::tooLarge;
        return file;
    }
    std::string head(TextFile::contentKindBytes, '\0');
    const std::int64_t got = readFullyAt(file.descriptor_, head.data(), std::int64_t(head.size()), 0);
    if (got < 0)
        return std::unexpected(systemErrorText(errno));
    head.resize(std::size_t(got));
    switch (TextFile::contentKind(head)) {
    case TextFile::ContentKind::text:
        break;
    case TextFile::ContentKind::binary:
        file.kind_ = Kind::binary;
        break;
    case TextFile::ContentKind::binaryIfWellFormedUTF8: {
        // The first bytes are the whole file: they tell it.
        if (std::size_t(got) < head.size()) {
            file.kind_ = tavlon::isWellFormedUTF8(head) ? Kind::binary : Kind::text;
            break;
        }
        const std::optional<bool> wellFormed = file.readsAsWellFormedUTF8(cancelled);
        if (!wellFormed && !(cancelled && cancelled()))
            return std::unexpected(systemErrorText(errno));
        file.kind_ = wellFormed.value_or(false) ? Kind::binary : Kind::text;
        break;
    }
    }
    return file;
}

ComparedFile::ComparedFile(ComparedFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1))
    , size_(other.size_)
    , limit_(other.limit_)
    , kind_(other.kind_)
{
}

ComparedFile& ComparedFile::operator=(ComparedFile&& other) noexcept
{
    if (this != &other) {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        size_ = other.size_;
        limit_ = other.limit_;
        kind_ = other.kind_;
    }
    return *this;
}

ComparedFile::~ComparedFile()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

std::optional<bool> ComparedFile::readsAsWellFormedUTF8(const std::function<bool()>& cancelled) const
{
    std::vector<char> chunk(FileChunkBuffers::chunkSize);
    WellFormedUTF8Check check;
    for (std::int64_t offset = 0;; offset += std::int64_t(chunk.size())) {
        if (cancelled && cancelled())
            return std::nullopt;
        const std::int64_t got = readFullyAt(descriptor_, chunk.data(), std::int64_t(chunk.size()), offset);
        if (got < 0)
            return std::nullopt;
        if (!check.add(std::string_view(chunk.data(), std::size_t(got))))
            return false;
        if (got < std::int64_t(chunk.size()))
            return check.isWellFormed();
    }
}

std::optional<QString> ComparedFile::read(std::string& out) const
{
    const std::int64_t cap = limit_ + 1;
    std::int64_t capacity = std::clamp<std::int64_t>(size_, 0, cap);
    // The bytes are read straight into room that nothing wrote before: filling it with zeros
    // first would fault every page in before the read writes them again. Large pages for that
    // room where the system gives them on request: memory faulted in by large pages costs a
    // fraction of what it costs by small ones, and a long file's read is mostly those faults.
    out.clear();
    out.reserve(static_cast<std::size_t>(capacity));
    adviseHugePages(out.data(), out.capacity());
    bool failed = false;
    out.resize_and_overwrite(static_cast<std::size_t>(capacity), [&](char* data, std::size_t size) {
        const std::int64_t got = readFullyAt(descriptor_, data, std::int64_t(size), 0);
        failed = got < 0;
        return failed ? 0 : std::size_t(got);
    });
    if (failed)
        return systemErrorText(errno);
    // Past the size the file had when it was opened: it grew meanwhile.
    std::int64_t total = static_cast<std::int64_t>(out.size());
    capacity = total;
    while (total < cap) {
        if (total == capacity) {
            // Usually the whole file is in and this read only meets its end. Probe with a small
            // buffer first: growing `out` to look would leave the text with twice its size,
            // half of it zeroed and resident, for as long as the comparison is open.
            std::string probe(static_cast<std::size_t>(std::min<std::int64_t>(cap - total, 64 * 1024)), '\0');
            const std::int64_t more = readFullyAt(descriptor_, probe.data(), std::int64_t(probe.size()), total);
            if (more < 0)
                return systemErrorText(errno);
            if (more == 0)
                break;
            capacity = std::min(cap, capacity + std::max<std::int64_t>(capacity, 1 << 20));
            out.resize(static_cast<std::size_t>(capacity));
            std::copy_n(probe.data(), more, out.data() + total);
            total += more;
            continue;
        }
        const std::int64_t got = readFullyAt(descriptor_, out.data() + total, capacity - total, total);
        if (got < 0)
            return systemErrorText(errno);
        if (got == 0)
            break;
        total += got;
    }
    out.resize(static_cast<std::size_t>(total));
    return std::nullopt;
}

ContentComparison ComparedFile::compare(
    const ComparedFile& left, const ComparedFile& right, const std::function<bool()>& cancelled)
{
    if (left.size_ != right.size_)
        return ContentComparison::different;
    FileChunkBuffers buffers;
    return compareFileContents(left.descriptor_, right.descriptor_, buffers, cancelled);
}

} // namespace tavlon
