#include "Image/PixelDataBounds.h"

#include <QtCore/QFile>
#include <QtCore/QtEndian>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <optional>

namespace tavlon::ImagePixels {
namespace {

constexpr std::int64_t unbounded = std::numeric_limits<std::int64_t>::max();

// a × b, or `unbounded` when that does not fit.
std::int64_t product(std::int64_t a, std::int64_t b)
{
    if (a <= 0 || b <= 0)
        return 0;
    return a > unbounded / b ? unbounded : a * b;
}

// Reads bytes of a file by offset through a window of 64 KiB, so that walking a chain of small
// blocks costs one read per window rather than one per block.
class Reader {
public:
    explicit Reader(const QString& path)
        : file_(path)
    {
        if (file_.open(QIODevice::ReadOnly))
            size_ = file_.size();
    }
    std::int64_t size() const { return size_; }
    // The byte at `offset`; none past the end or on a read error.
    std::optional<unsigned char> at(std::int64_t offset)
    {
        if (offset < 0 || offset >= size_)
            return std::nullopt;
        if (offset < windowStart_ || offset >= windowStart_ + window_.size()) {
            if (!file_.seek(offset))
                return std::nullopt;
            window_ = file_.read(64 * 1024);
            windowStart_ = offset;
            if (window_.isEmpty())
                return std::nullopt;
        }
        return static_cast<unsigned char>(window_[offset - windowStart_]);
    }
    // `length` bytes at `offset`; shorter at the end of the file.
    QByteArray bytes(std::int64_t offset, int length)
    {
        QByteArray read;
        for (int i = 0; i < length; ++i) {
            const std::optional<unsigned char> byte = at(offset + i);
            if (!byte)
                break;
            read.append(char(*byte));
        }
        return read;
    }

private:
    QFile file_;
    std::int64_t size_ = 0;
    QByteArray window_;
    std::int64_t windowStart_ = 0;
};

quint16 le16(const QByteArray& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }
qint32 le32(const QByteArray& b, int at) { return qFromLittleEndian<qint32>(b.constData() + at); }
quint16 be16(const QByteArray& b, int at) { return qFromBigEndian<quint16>(b.constData() + at); }

// The bytes an uncompressed BMP needs: the headers and every row (the last one may lack its
// padding, which some writers leave out). None for a header we do not know or a compressed one.
std::optional<std::int64_t> bmpBytes(Reader& file)
{
    const QByteArray header = file.bytes(0, 34);
    if (header.size() < 26 || !header.startsWith("BM"))
        return std::nullopt;
    const qint32 infoSize = le32(header, 14);
    std::int64_t width = 0;
    std::int64_t height = 0;
    int planes = 0;
    int bitsPerPixel = 0;
    qint32 compression = 0;
    if (infoSize == 12) {
        width = le16(header, 18);
        height = le16(header, 20);
        planes = le16(header, 22);
        bitsPerPixel = le16(header, 24);
    } else if (header.size() == 34
        && (infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 64 || infoSize == 108 || infoSize == 124)) {
        width = le32(header, 18);
        height = std::abs(std::int64_t(le32(header, 22))); // negative: rows top-down
        planes = le16(header, 26);
        bitsPerPixel = le16(header, 28);
        compression = le32(header, 30);
    } else {
        return std::nullopt;
    }
    constexpr qint32 rgb = 0, bitFields = 3, alphaBitFields = 6;
    const bool knownDepth = bitsPerPixel == 1 || bitsPerPixel == 2 || bitsPerPixel == 4 || bitsPerPixel == 8
        || bitsPerPixel == 16 || bitsPerPixel == 24 || bitsPerPixel == 32;
    if (planes != 1 || !knownDepth || width <= 0 || height <= 0
        || (compression != rgb && compression != bitFields && compression != alphaBitFields))
        return std::nullopt;
    const std::int64_t rowBits = width * bitsPerPixel;
    const std::int64_t stride = (rowBits + 31) / 32 * 4;
    const std::int64_t lastRow = (rowBits + 7) / 8;
    const std::int64_t rows = product(stride, height - 1);
    if (rows == unbounded)
        return unbounded;
    return 14 + infoSize + rows + lastRow;
}

// At most how many pixels an LZW stream of `dataBytes` bytes unpacks to, with codes of at least
// `minimumCodeSize` + 1 bits: the k-th code stands for at most k pixels (each new table entry is
// one longer than an earlier one), and no code for more than the table's 4096 entries.
std::int64_t lzwPixels(std::int64_t dataBytes, int minimumCodeSize)
{
    const std::int64_t codes = product(dataBytes, 8) / (minimumCodeSize + 1);
    constexpr std::int64_t longest = 4096;
    if (codes <= longest)
        return codes * (codes + 1) / 2;
    return product(codes - longest, longest) == unbounded ? unbounded
                                                           : longest * (longest + 1) / 2 + (codes - longest) * longest;
}

// Whether a GIF's first frame can be in the file: its descriptor and LZW data are found by
// walking the blocks before it; none when the walk fails (not a GIF we can read, or text that
// starts like one), so that the readers decide.
std::optional<bool> gifHoldsFirstFrame(Reader& file)
{
    const QByteArray header = file.bytes(0, 13);
    if (header.size() < 13 || !(header.startsWith("GIF87a") || header.startsWith("GIF89a")))
        return std::nullopt;
    const auto colourTable = [](unsigned char flags) -> std::int64_t {
        return (flags & 0x80) ? 3 * (std::int64_t(2) << (flags & 7)) : 0;
    };
    std::int64_t offset = 13 + colourTable(static_cast<unsigned char>(header[10]));
    // Sub-blocks from `offset` to their terminator; the offset after it and the data bytes, none
    // when the file ends first. `enough` stops the count early once that many bytes were seen.
    const auto subBlocks = [&file](std::int64_t from, std::int64_t enough) -> std::optional<std::pair<std::int64_t, std::int64_t>> {
        std::int64_t data = 0;
        while (data < enough) {
            const std::optional<unsigned char> length = file.at(from);
            if (!length)
                return std::make_pair(from, data); // cut short: what is there counts
            if (*length == 0)
                return std::make_pair(from + 1, data);
            data += std::min<std::int64_t>(*length, file.size() - from - 1);
            from += 1 + *length;
        }
        return std::make_pair(from, data);
    };
    for (int blocks = 0; blocks < 10000; ++blocks) {
        const std::optional<unsigned char> introducer = file.at(offset);
        if (introducer == 0x21) {
            const auto skipped = subBlocks(offset + 2, unbounded);
            if (!skipped || skipped->first >= file.size())
                return std::nullopt;
            offset = skipped->first;
            continue;
        }
        if (introducer != 0x2C)
            return std::nullopt;
        const QByteArray descriptor = file.bytes(offset + 1, 9);
        if (descriptor.size() < 9)
            return std::nullopt;
        const std::int64_t pixels = product(le16(descriptor, 4), le16(descriptor, 6));
        offset += 10 + colourTable(static_cast<unsigned char>(descriptor[8]));
        const std::optional<unsigned char> codeSize = file.at(offset);
        if (!codeSize || *codeSize < 2 || *codeSize > 8)
            return std::nullopt;
        // Enough data for the frame ends the walk: a large GIF is not read to its end.
        std::int64_t enough = 1;
        while (enough < file.size() && lzwPixels(enough, *codeSize) < pixels)
            enough *= 2;
        const auto data = subBlocks(offset + 1, enough);
        return data && lzwPixels(data->second, *codeSize) >= pixels;
    }
    return std::nullopt;
}

// The bytes a Huffman-coded JPEG needs: one bit for each block of its largest component, which
// every scan that covers it codes with at least one bit. None for arithmetic coding (which may
// take less), for a height given later in the file, and for markers we cannot walk.
std::optional<std::int64_t> jpegBytes(Reader& file)
{
    if (file.at(0) != 0xFF || file.at(1) != 0xD8)
        return std::nullopt;
    std::int64_t offset = 2;
    for (int segments = 0; segments < 10000; ++segments) {
        if (file.at(offset) != 0xFF)
            return std::nullopt;
        const std::optional<unsigned char> marker = file.at(offset + 1);
        if (!marker)
            return std::nullopt;
        if (*marker == 0xFF) { // fill byte
            ++offset;
            continue;
        }
        if (*marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD7)) { // no length follows
            offset += 2;
            continue;
        }
        if (*marker == 0xDA || *marker == 0xD9)
            return std::nullopt; // a scan or the end before any frame header
        const QByteArray lengthBytes = file.bytes(offset + 2, 2);
        if (lengthBytes.size() < 2 || be16(lengthBytes, 0) < 2)
            return std::nullopt;
        const int length = be16(lengthBytes, 0);
        const bool frame = *marker >= 0xC0 && *marker <= 0xCF && *marker != 0xC4 && *marker != 0xC8 && *marker != 0xCC;
        if (!frame) {
            offset += 2 + length;
            continue;
        }
        if (*marker >= 0xC9)
            return std::nullopt; // arithmetic coding
        const QByteArray header = file.bytes(offset + 4, std::min(length - 2, 6 + 3 * 255));
        if (header.size() < 6)
            return std::nullopt;
        const std::int64_t height = be16(header, 1);
        const std::int64_t width = be16(header, 3);
        const int components = static_cast<unsigned char>(header[5]);
        if (height == 0 || width == 0 || components == 0 || header.size() < 6 + 3 * components)
            return std::nullopt;
        int horizontal = 1;
        int vertical = 1;
        for (int c = 0; c < components; ++c) {
            const auto sampling = static_cast<unsigned char>(header[6 + 3 * c + 1]);
            horizontal = std::max(horizontal, sampling >> 4);
            vertical = std::max(vertical, sampling & 15);
        }
        const std::int64_t blocksAcross = (width + 8 * horizontal - 1) / (8 * horizontal);
        const std::int64_t blocksDown = (height + 8 * vertical - 1) / (8 * vertical);
        return (product(blocksAcross, blocksDown) + 7) / 8;
    }
    return std::nullopt;
}

} // namespace

bool holdsStatedPixels(const QString& path, const QByteArray& format)
{
    const QByteArray lower = format.toLower();
    if (lower != "bmp" && lower != "gif" && lower != "jpeg" && lower != "jpg")
        return true;
    Reader file(path);
    if (lower == "gif")
        return gifHoldsFirstFrame(file).value_or(true);
    const std::optional<std::int64_t> needed = lower == "bmp" ? bmpBytes(file) : jpegBytes(file);
    return !needed || file.size() >= *needed;
}

} // namespace tavlon::ImagePixels
