#include "Image/PixelDataBounds.h"

#include <QtCore/QByteArrayList>
#include <QtCore/QFile>
#include <QtCore/QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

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

// a + b of sizes that are not negative, or `unbounded` when that does not fit.
std::int64_t sum(std::int64_t a, std::int64_t b) { return a > unbounded - b ? unbounded : a + b; }

// Reads bytes of a file (or of any device that seeks) by offset through a window of 64 KiB, so that
// walking a chain of small blocks costs one read per window rather than one per block.
class Reader {
public:
    explicit Reader(const QString& path)
        : file_(path)
    {
        if (file_.open(QIODevice::ReadOnly)) {
            device_ = &file_;
            size_ = file_.size();
        }
    }
    explicit Reader(QIODevice& device)
    {
        if (device.isOpen() && device.isReadable() && !device.isSequential()) {
            device_ = &device;
            size_ = device.size();
        }
    }
    std::int64_t size() const { return size_; }
    // The byte at `offset`; none past the end or on a read error.
    std::optional<unsigned char> at(std::int64_t offset)
    {
        if (offset < 0 || offset >= size_)
            return std::nullopt;
        if (offset < windowStart_ || offset >= windowStart_ + window_.size()) {
            if (!device_->seek(offset))
                return std::nullopt;
            window_ = device_->read(64 * 1024);
            windowStart_ = offset;
            if (window_.isEmpty())
                return std::nullopt;
        }
        return static_cast<unsigned char>(window_.at(offset - windowStart_));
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
    QIODevice* device_ = nullptr;
    std::int64_t size_ = 0;
    QByteArray window_;
    std::int64_t windowStart_ = 0;
};

quint16 le16(const QByteArray& b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }
qint16 le16s(const QByteArray& b, int at) { return qFromLittleEndian<qint16>(b.constData() + at); }
qint32 le32(const QByteArray& b, int at) { return qFromLittleEndian<qint32>(b.constData() + at); }
quint16 be16(const QByteArray& b, int at) { return qFromBigEndian<quint16>(b.constData() + at); }
quint32 be32(const QByteArray& b, int at) { return qFromBigEndian<quint32>(b.constData() + at); }

PixelData heldWhen(bool held) { return held ? PixelData::held : PixelData::notHeld; }

// Whether the file has `needed` bytes.
PixelData heldWithin(Reader& file, std::int64_t needed) { return heldWhen(file.size() >= needed); }

// How many blocks (GIF extensions, JPEG segments) before the first image a walk reads; a file with
// more is refused, as a walk that cannot finish cannot tell what the file holds.
constexpr int maximumBlocks = 10000;
// And how many GIF data sub-blocks: an extension of a million one-byte pieces is no real one.
constexpr int maximumSubBlocks = 1 << 20;
// And how many stray bytes between JPEG segments.
constexpr std::int64_t maximumSkippedBytes = 1 << 20;

// BMP, read as Qt's reader reads it: a Windows header (40, 64, 108 or 124 bytes) with 32-bit sides,
// any other size taken for the old 12-byte one with 16-bit sides and no compression.
PixelData bmpData(Reader& file)
{
    const QByteArray header = file.bytes(0, 54);
    if (header.size() < 18 || !header.startsWith("BM"))
        return PixelData::noHeader;
    const qint32 dataOffset = le32(header, 10);
    const qint32 infoSize = le32(header, 14);
    const bool windows = infoSize == 40 || infoSize == 64 || infoSize == 108 || infoSize == 124;
    if (header.size() < (windows ? 54 : 26))
        return PixelData::noHeader;
    std::int64_t width = 0;
    std::int64_t height = 0;
    int planes = 0;
    int bitsPerPixel = 0;
    qint32 compression = 0;
    std::int64_t colours = 0;
    if (windows) {
        width = le32(header, 18);
        height = std::abs(std::int64_t(le32(header, 22))); // negative: rows top-down
        planes = le16(header, 26);
        bitsPerPixel = le16(header, 28);
        compression = le32(header, 30);
        colours = qFromLittleEndian<quint32>(header.constData() + 46);
    } else {
        width = le16s(header, 18);
        height = std::abs(std::int64_t(le16s(header, 20)));
        planes = le16(header, 22);
        bitsPerPixel = le16(header, 24);
    }
    constexpr qint32 rgb = 0, rle8 = 1, rle4 = 2, bitFields = 3;
    const bool knownDepth = bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 16
        || bitsPerPixel == 24 || bitsPerPixel == 32;
    const bool knownCoding = compression == rgb || (compression == rle8 && bitsPerPixel == 8)
        || (compression == rle4 && bitsPerPixel == 4)
        || (compression == bitFields && (bitsPerPixel == 16 || bitsPerPixel == 32));
    if (bitsPerPixel > 8)
        colours = 0;
    else if (colours == 0)
        colours = std::int64_t(1) << bitsPerPixel;
    if (planes != 1 || !knownDepth || !knownCoding || colours > 256)
        return PixelData::noHeader; // the reader refuses it before reading any pixel
    if (width <= 0 || height <= 0)
        return PixelData::notHeld;
    // The pixels follow the headers, the colour masks and the colour table, or start at the data
    // offset when that lies further on.
    std::int64_t start = 14 + std::int64_t(infoSize);
    if (compression == bitFields && infoSize < 108)
        start += 12;
    start += colours * (windows ? 4 : 3);
    start = std::max<std::int64_t>(start, dataOffset);
    const std::int64_t pixels = product(width, height);
    if (compression == rle8 || compression == rle4) {
        // A run codes at the most 255 pixels in two bytes; skips and ends of lines leave pixels
        // uncoded, which encoders write only for the few a picture leaves out.
        return heldWithin(file, sum(start, product((pixels + 254) / 255, 2)));
    }
    const std::int64_t rowBits = width * bitsPerPixel;
    const std::int64_t stride = (rowBits + 31) / 32 * 4;
    const std::int64_t lastRow = (rowBits + 7) / 8;
    return heldWithin(file, sum(sum(start, product(stride, height - 1)), lastRow));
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

// GIF: the blocks before the first frame are walked to its descriptor and LZW data. Qt's reader
// allocates the logical screen, taking a frame's sides for sides of none, and fills it before it
// decodes a pixel, so the screen counts as well as the frame.
PixelData gifData(Reader& file)
{
    const QByteArray header = file.bytes(0, 13);
    if (header.size() < 13 || !(header.startsWith("GIF87a") || header.startsWith("GIF89a")))
        return PixelData::noHeader;
    const std::int64_t screen = product(le16(header, 6), le16(header, 8));
    const auto colourTable = [](unsigned char flags) -> std::int64_t {
        return (flags & 0x80) ? 3 * (std::int64_t(2) << (flags & 7)) : 0;
    };
    std::int64_t offset = 13 + colourTable(static_cast<unsigned char>(header[10]));
    int subBlocksLeft = maximumSubBlocks;
    // Sub-blocks from `from` to their terminator: the offset after it and the data bytes seen;
    // `enough` stops the count early once that many bytes were seen. None when the file ends
    // first, or when there are more sub-blocks than are walked.
    struct Run {
        std::int64_t end = 0;
        std::int64_t data = 0;
        bool cutShort = false;
    };
    const auto subBlocks = [&file, &subBlocksLeft](std::int64_t from, std::int64_t enough) -> std::optional<Run> {
        Run run { from, 0, false };
        while (run.data < enough) {
            if (--subBlocksLeft < 0)
                return std::nullopt;
            const std::optional<unsigned char> length = file.at(run.end);
            if (!length) {
                run.cutShort = true;
                return run;
            }
            ++run.end;
            if (*length == 0)
                return run;
            run.data += std::min<std::int64_t>(*length, file.size() - run.end);
            run.end += *length;
        }
        return run;
    };
    for (int blocks = 0; blocks < maximumBlocks; ++blocks) {
        const std::optional<unsigned char> introducer = file.at(offset);
        if (introducer == 0x21) {
            const std::optional<Run> skipped = subBlocks(offset + 2, unbounded);
            if (!skipped)
                return PixelData::notHeld;
            if (skipped->cutShort || skipped->end >= file.size())
                return PixelData::noHeader; // cut short before the first frame
            offset = skipped->end;
            continue;
        }
        if (introducer != 0x2C)
            return PixelData::noHeader; // text, a file cut short, or no frame at all
        const QByteArray descriptor = file.bytes(offset + 1, 9);
        if (descriptor.size() < 9)
            return PixelData::noHeader;
        const std::int64_t frame = product(le16(descriptor, 4), le16(descriptor, 6));
        offset += 10 + colourTable(static_cast<unsigned char>(descriptor[8]));
        const std::optional<unsigned char> codeSize = file.at(offset);
        if (!codeSize || *codeSize < 1 || *codeSize > 8)
            return PixelData::noHeader;
        if (screen == 0 || frame == 0)
            return PixelData::notHeld;
        const std::int64_t pixels = std::max(screen, frame);
        // Enough data for the frame ends the walk: a large GIF is not read to its end.
        std::int64_t enough = 1;
        while (enough < file.size() && lzwPixels(enough, *codeSize) < pixels)
            enough *= 2;
        const std::optional<Run> data = subBlocks(offset + 1, enough);
        return heldWhen(data && lzwPixels(data->data, *codeSize) >= pixels);
    }
    return PixelData::notHeld;
}

// The fewest bytes of JPEG data that can code `width` × `height` with components sampled as
// `sampling` states (horizontal and vertical factors): one bit for each 8 × 8 block of each
// component, which the scans that cover it code with at least one bit.
std::int64_t jpegBytes(std::int64_t width, std::int64_t height, const std::vector<std::pair<int, int>>& sampling = { { 1, 1 } })
{
    int horizontal = 1;
    int vertical = 1;
    for (const auto& [h, v] : sampling) {
        horizontal = std::max(horizontal, h);
        vertical = std::max(vertical, v);
    }
    std::int64_t blocks = 0;
    for (const auto& [h, v] : sampling) {
        const std::int64_t across = (product(width, std::max(h, 1)) + horizontal - 1) / horizontal;
        const std::int64_t down = (product(height, std::max(v, 1)) + vertical - 1) / vertical;
        blocks = sum(blocks, product((across + 7) / 8, (down + 7) / 8));
    }
    return (blocks + 7) / 8;
}

// JPEG: the segments before the frame header are walked to it, for the bytes its size needs after
// it, where the scans are (arithmetic coding could take less, but no picture but a flat one does).
// Bytes between segments are skipped to the next marker, as libjpeg does.
PixelData jpegData(Reader& file)
{
    if (file.at(0) != 0xFF || file.at(1) != 0xD8)
        return PixelData::noHeader;
    std::int64_t offset = 2;
    std::int64_t skipsLeft = maximumSkippedBytes;
    for (int segments = 0; segments < maximumBlocks; ++segments) {
        std::optional<unsigned char> byte = file.at(offset);
        while (byte && *byte != 0xFF && --skipsLeft >= 0)
            byte = file.at(++offset);
        if (skipsLeft < 0)
            return PixelData::notHeld;
        if (!byte)
            return PixelData::noHeader;
        const std::optional<unsigned char> marker = file.at(offset + 1);
        if (!marker)
            return PixelData::noHeader;
        if (*marker == 0xFF) { // fill byte
            ++offset;
            continue;
        }
        if (*marker == 0x00 || *marker == 0x01 || (*marker >= 0xD0 && *marker <= 0xD7)) { // no length follows
            offset += 2;
            continue;
        }
        if (*marker == 0xDA || *marker == 0xD9)
            return PixelData::noHeader; // a scan or the end before any frame header
        const QByteArray lengthBytes = file.bytes(offset + 2, 2);
        if (lengthBytes.size() < 2 || be16(lengthBytes, 0) < 2)
            return PixelData::noHeader;
        const int length = be16(lengthBytes, 0);
        const bool frame = *marker >= 0xC0 && *marker <= 0xCF && *marker != 0xC4 && *marker != 0xC8 && *marker != 0xCC;
        if (!frame) {
            offset += 2 + length;
            continue;
        }
        const QByteArray header = file.bytes(offset + 4, std::min(length - 2, 6 + 3 * 255));
        if (header.size() < 6)
            return PixelData::noHeader;
        const std::int64_t height = be16(header, 1);
        const std::int64_t width = be16(header, 3);
        const int components = static_cast<unsigned char>(header[5]);
        if (components == 0 || header.size() < 6 + 3 * components)
            return PixelData::noHeader;
        if (height == 0 || width == 0)
            return PixelData::notHeld; // a height given later (DNL) is not read either
        std::vector<std::pair<int, int>> sampling;
        for (int c = 0; c < components; ++c) {
            const auto factors = static_cast<unsigned char>(header[6 + 3 * c + 1]);
            sampling.emplace_back(factors >> 4, factors & 15);
        }
        return heldWithin(file, sum(offset + 2 + length, jpegBytes(width, height, sampling)));
    }
    return PixelData::notHeld;
}

// The first directory of a TIFF file: where each entry's values lie, read as libtiff reads them.
// Classic TIFF: 2-byte entry count, 12-byte entries with 4 bytes of values inline; BigTIFF: 8, 20
// and 8.
class TiffDirectory {
public:
    struct Entry {
        quint16 tag = 0;
        quint16 type = 0;
        std::uint64_t count = 0;
        std::int64_t entryAt = 0; // the offset of the entry in the file
    };

    // None without a whole header and directory.
    static std::optional<TiffDirectory> read(Reader& file)
    {
        const QByteArray header = file.bytes(0, 16);
        if (header.size() < 8)
            return std::nullopt;
        TiffDirectory directory;
        directory.little_ = header.startsWith("II");
        if (!directory.little_ && !header.startsWith("MM"))
            return std::nullopt;
        const quint16 version = directory.u16(header, 2);
        directory.big_ = version == 43;
        if ((!directory.big_ && version != 42) || (directory.big_ && header.size() < 16))
            return std::nullopt;
        const std::int64_t at = directory.big_ ? directory.offset(header, 8) : std::int64_t(directory.u32(header, 4));
        const int countBytes = directory.big_ ? 8 : 2;
        const QByteArray countField = file.bytes(at, countBytes);
        if (countField.size() < countBytes)
            return std::nullopt;
        const std::uint64_t count = directory.big_ ? directory.u64(countField, 0) : directory.u16(countField, 0);
        if (count > std::uint64_t(maximumBlocks))
            return std::nullopt;
        const int entryBytes = directory.big_ ? 20 : 12;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::int64_t entryAt = at + countBytes + std::int64_t(i) * entryBytes;
            const QByteArray entry = file.bytes(entryAt, 12);
            if (entry.size() < 12 || file.size() < entryAt + entryBytes)
                return std::nullopt;
            const std::uint64_t values = directory.big_ ? directory.u64(file.bytes(entryAt + 4, 8), 0) : directory.u32(entry, 4);
            directory.entries_.push_back({ directory.u16(entry, 0), directory.u16(entry, 2), values, entryAt });
        }
        return directory;
    }

    const std::vector<Entry>& entries() const { return entries_; }
    const Entry* find(quint16 tag) const
    {
        const auto found = std::find_if(entries_.begin(), entries_.end(), [tag](const Entry& e) { return e.tag == tag; });
        return found == entries_.end() ? nullptr : &*found;
    }
    // The bytes of one value of the entry's type; 0 for a type libtiff does not know.
    static int valueBytes(quint16 type)
    {
        switch (type) {
        case 1: case 2: case 6: case 7: return 1; // BYTE, ASCII, SBYTE, UNDEFINED
        case 3: case 8: return 2; // SHORT, SSHORT
        case 4: case 9: case 11: case 13: return 4; // LONG, SLONG, FLOAT, IFD
        case 5: case 10: case 12: case 16: case 17: case 18: return 8; // rationals, DOUBLE, LONG8, SLONG8, IFD8
        default: return 0;
        }
    }
    // Where the entry's values lie: inside the entry when they fit, else at the offset it holds.
    std::int64_t valuesAt(Reader& file, const Entry& entry) const
    {
        const int inlineBytes = big_ ? 8 : 4;
        const std::int64_t inside = entry.entryAt + (big_ ? 12 : 8);
        if (product(std::int64_t(std::min<std::uint64_t>(entry.count, std::uint64_t(unbounded))), valueBytes(entry.type)) <= inlineBytes)
            return inside;
        const QByteArray field = file.bytes(inside, inlineBytes);
        if (field.size() < inlineBytes)
            return unbounded;
        return big_ ? offset(field, 0) : std::int64_t(u32(field, 0));
    }
    // The bytes the entry's values take.
    static std::int64_t valuesBytes(const Entry& entry)
    {
        return product(std::int64_t(std::min<std::uint64_t>(entry.count, std::uint64_t(unbounded))), valueBytes(entry.type));
    }
    // The `index`th value of a SHORT, LONG or LONG8 entry; none for other types or past the file.
    std::optional<std::int64_t> value(Reader& file, const Entry& entry, std::uint64_t index) const
    {
        const int bytes = entry.type == 3 ? 2 : entry.type == 4 ? 4 : entry.type == 16 ? 8 : 0;
        if (bytes == 0 || index >= entry.count)
            return std::nullopt;
        const QByteArray field = file.bytes(sum(valuesAt(file, entry), std::int64_t(index) * bytes), bytes);
        if (field.size() < bytes)
            return std::nullopt;
        return bytes == 2 ? u16(field, 0) : bytes == 4 ? std::int64_t(u32(field, 0)) : offset(field, 0);
    }

private:
    quint16 u16(const QByteArray& b, int at) const
    {
        return little_ ? qFromLittleEndian<quint16>(b.constData() + at) : qFromBigEndian<quint16>(b.constData() + at);
    }
    quint32 u32(const QByteArray& b, int at) const
    {
        return little_ ? qFromLittleEndian<quint32>(b.constData() + at) : qFromBigEndian<quint32>(b.constData() + at);
    }
    quint64 u64(const QByteArray& b, int at) const
    {
        if (b.size() < at + 8)
            return std::numeric_limits<quint64>::max();
        return little_ ? qFromLittleEndian<quint64>(b.constData() + at) : qFromBigEndian<quint64>(b.constData() + at);
    }
    std::int64_t offset(const QByteArray& b, int at) const { return std::int64_t(std::min<quint64>(u64(b, at), quint64(unbounded))); }

    bool little_ = true;
    bool big_ = false;
    std::vector<Entry> entries_;
};

// At most how many strips or tiles of a TIFF are checked; a file with more is refused, as for the
// other walks. A 100-megapixel image in rows of one pixel has 10,000 strips.
constexpr std::uint64_t maximumStrips = 1 << 20;

// Whether the values of every tag of the directory, and every strip or tile of its image, lie in
// the file.
bool tiffBlocksHeld(Reader& file, const TiffDirectory& directory)
{
    for (const TiffDirectory::Entry& entry : directory.entries()) {
        if (sum(directory.valuesAt(file, entry), TiffDirectory::valuesBytes(entry)) > file.size())
            return false;
    }
    for (const auto [offsetsTag, countsTag] : { std::pair<quint16, quint16> { 273, 279 }, { 324, 325 } }) {
        const TiffDirectory::Entry* offsets = directory.find(offsetsTag);
        const TiffDirectory::Entry* counts = directory.find(countsTag);
        if (!offsets || !counts)
            continue;
        const std::uint64_t blocks = std::min(offsets->count, counts->count);
        if (blocks > maximumStrips)
            return false;
        for (std::uint64_t i = 0; i < blocks; ++i) {
            const std::optional<std::int64_t> at = directory.value(file, *offsets, i);
            const std::optional<std::int64_t> length = directory.value(file, *counts, i);
            if (!at || !length || sum(*at, *length) > file.size())
                return false;
        }
    }
    return true;
}

// The sides the first directory states; none when it states none.
std::optional<QSize> tiffSides(Reader& file, const TiffDirectory& directory)
{
    const TiffDirectory::Entry* width = directory.find(256);
    const TiffDirectory::Entry* height = directory.find(257);
    if (!width || !height)
        return std::nullopt;
    const auto side = [&file, &directory](const TiffDirectory::Entry& entry) {
        return int(std::clamp<std::int64_t>(directory.value(file, entry, 0).value_or(0), 0, std::numeric_limits<int>::max()));
    };
    return QSize(side(*width), side(*height));
}

// TIFF: the first directory's blocks, sides and compression. Its JPEG-coded strips (libjpeg
// again) are filled in where their data ends, like a JPEG file; libtiff's other decoders stop
// there.
PixelData tiffData(Reader& file)
{
    const std::optional<TiffDirectory> directory = TiffDirectory::read(file);
    if (!directory || !tiffBlocksHeld(file, *directory))
        return PixelData::notHeld;
    const std::optional<QSize> sides = tiffSides(file, *directory);
    if (!sides || sides->isEmpty())
        return PixelData::notHeld;
    constexpr int oldJpeg = 6, jpeg = 7;
    const TiffDirectory::Entry* compression = directory->find(259);
    const std::int64_t coding = compression ? directory->value(file, *compression, 0).value_or(1) : 1;
    if (coding == oldJpeg || coding == jpeg)
        return heldWithin(file, jpegBytes(sides->width(), sides->height()));
    return PixelData::held;
}

// The first icon of an ICO file as Qt's reader finds it: its directory entry, and where its image
// starts. None without a whole directory and first entry.
struct Icon {
    int width = 0; // the entry's, 0 for 256 or more
    int height = 0;
    int bitCount = 0;
    std::int64_t bytes = 0; // of its image
    std::int64_t offset = 0;
};

std::optional<Icon> firstIcon(Reader& file)
{
    const QByteArray directory = file.bytes(0, 6 + 16);
    if (directory.size() < 22 || le16(directory, 0) != 0 || (le16(directory, 2) != 1 && le16(directory, 2) != 2)
        || le16(directory, 4) == 0)
        return std::nullopt;
    Icon icon;
    icon.width = static_cast<unsigned char>(directory[6]);
    icon.height = static_cast<unsigned char>(directory[7]);
    icon.bitCount = le16(directory, 6 + 6);
    icon.bytes = qFromLittleEndian<quint32>(directory.constData() + 6 + 8);
    icon.offset = qFromLittleEndian<quint32>(directory.constData() + 6 + 12);
    return icon;
}

// Whether the icon's image, as its directory entry states it, lies in the file.
bool iconHeld(Reader& file, const Icon& icon) { return sum(icon.offset, icon.bytes) <= file.size(); }

constexpr char pngSignature[] = "\x89PNG\r\n\x1a\n";

// The sides of the PNG at `offset`, from its IHDR; none when there is no PNG there.
std::optional<QSize> pngSides(Reader& file, std::int64_t offset)
{
    const QByteArray header = file.bytes(offset, 8 + 8 + 8);
    if (header.size() < 24 || !header.startsWith(QByteArray(pngSignature, 8)) || header.mid(12, 4) != "IHDR")
        return std::nullopt;
    const quint32 width = be32(header, 16);
    const quint32 height = be32(header, 20);
    if (width > quint32(std::numeric_limits<int>::max()) || height > quint32(std::numeric_limits<int>::max()))
        return QSize(-1, -1);
    return QSize(int(width), int(height));
}

// The BMP inside an icon: the sides, colours and depth the reader takes from its header and entry.
struct IconBitmap {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int bits = 0;
    std::int64_t colours = 0;
};

std::optional<IconBitmap> iconBitmap(Reader& file, const Icon& icon)
{
    const QByteArray header = file.bytes(icon.offset, 40);
    if (header.size() < 40)
        return std::nullopt;
    IconBitmap bitmap;
    bitmap.bits = le16(header, 14) ? le16(header, 14) : icon.bitCount;
    bitmap.width = icon.width ? icon.width : le32(header, 4);
    bitmap.height = icon.height ? icon.height : le32(header, 8) / 2; // the mask is the other half
    const quint32 used = qFromLittleEndian<quint32>(header.constData() + 32);
    const bool trueColour = bitmap.bits == 16 || bitmap.bits == 24 || bitmap.bits == 32;
    bitmap.colours = trueColour ? 0 : (used ? std::int64_t(used) : std::int64_t(1) << std::min(bitmap.bits, 62));
    return bitmap;
}

PixelData iconData(Reader& file)
{
    const std::optional<Icon> icon = firstIcon(file);
    if (!icon)
        return PixelData::noHeader;
    if (!iconHeld(file, *icon))
        return PixelData::notHeld;
    if (const std::optional<QSize> png = pngSides(file, icon->offset))
        return png->isEmpty() ? PixelData::notHeld : PixelData::held; // its own reader stops where its data does
    const std::optional<IconBitmap> bitmap = iconBitmap(file, *icon);
    if (!bitmap || bitmap->colours > 256 || bitmap->bits == 16)
        return PixelData::noHeader; // the reader refuses it before reading any row
    if (bitmap->width <= 0 || bitmap->height <= 0)
        return PixelData::notHeld;
    // The rows of the image, as wide as the reader reads them, then those of the 1-bit mask.
    const std::int64_t width = bitmap->width;
    std::int64_t row = 0;
    switch (bitmap->bits) {
    case 1:
        row = (width + 31) / 32 * 4;
        break;
    case 4:
        row = (width + 7) / 8 * 4;
        break;
    case 8:
        row = (width + 3) / 4 * 4;
        break;
    case 24:
    case 32:
        row = (width * bitmap->bits + 31) / 32 * 4;
        break;
    default:
        break; // other depths are not read, only their mask
    }
    const std::int64_t mask = (width + 31) / 32 * 4;
    const std::int64_t start = icon->offset + 40 + bitmap->colours * 4;
    return heldWithin(file, sum(start, product(sum(row, mask), bitmap->height)));
}

// How far a PNG's chunks are walked: to the first image data, all its reader reads for a size, or
// to the end, as it reads them when it decodes.
enum class PngWalk { toImageData, whole };

// The PNG chunks libpng keeps whole, allocating them before it reads a byte of them: text, Exif,
// suggested palettes, and the profile (which it unpacks up to a limit of its own). Chunks it does
// not know (an animation's frames, an application's own data) it skips as it reads them.
bool pngMetadataChunk(const QByteArray& type)
{
    static const QByteArrayList kept { "tEXt", "zTXt", "iTXt", "eXIf", "sPLT", "iCCP" };
    return kept.contains(type);
}

// PNG: the chunks from the header on. libpng takes a chunk's length for what follows; image data
// it reads as a stream, so a file cut short inside it is left to its reader (which reports it).
PixelData pngData(Reader& file, PngWalk walk)
{
    if (file.size() < 8 + 12 + 13 || !pngSides(file, 0) || file.bytes(8, 4) != QByteArray::fromHex("0000000d"))
        return PixelData::noHeader;
    std::int64_t offset = 8;
    for (int blocks = 0;;) {
        const QByteArray header = file.bytes(offset, 8);
        if (header.isEmpty())
            return PixelData::held; // the file ends between two chunks: its reader says what is missing
        if (header.size() < 8)
            return PixelData::notHeld;
        const std::int64_t length = be32(header, 0);
        const QByteArray type = header.mid(4, 4);
        const bool past = sum(offset + 12, length) > file.size();
        if (type == "IEND" || (type == "IDAT" && (past || walk == PngWalk::toImageData)))
            return PixelData::held;
        if (past || (length > maximumMetadataBlock && pngMetadataChunk(type)))
            return PixelData::notHeld;
        // Image data may come in any number of chunks; the others are few.
        if (type != "IDAT" && ++blocks > maximumBlocks)
            return PixelData::notHeld;
        offset += 12 + length;
    }
}

// WebP: the RIFF container and its chunks, and the sides of the first image's header (VP8X's
// canvas, a lossless or a lossy frame).
StatedBlocks webpBlocks(Reader& file)
{
    const QByteArray riff = file.bytes(0, 12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WEBP")
        return { PixelData::noHeader, std::nullopt };
    StatedBlocks stated;
    const std::int64_t end = sum(8, qFromLittleEndian<quint32>(riff.constData() + 4));
    if (end > file.size())
        stated.data = PixelData::notHeld;
    std::int64_t offset = 12;
    for (int blocks = 0; offset + 8 <= std::min(end, file.size()); ++blocks) {
        const QByteArray chunk = file.bytes(offset, 8 + 10);
        const std::int64_t length = qFromLittleEndian<quint32>(chunk.constData() + 4);
        if (blocks >= maximumBlocks || sum(offset + 8, length) > std::min(end, file.size()))
            return { PixelData::notHeld, stated.size };
        const QByteArray type = chunk.left(4);
        const auto le24 = [&chunk](int at) {
            return int(quint8(chunk[at])) | int(quint8(chunk[at + 1])) << 8 | int(quint8(chunk[at + 2])) << 16;
        };
        if (!stated.size && chunk.size() >= 18) {
            if (type == "VP8X")
                stated.size = QSize(le24(8 + 4) + 1, le24(8 + 7) + 1);
            else if (type == "VP8L" && quint8(chunk[8]) == 0x2f) {
                const quint32 bits = qFromLittleEndian<quint32>(chunk.constData() + 9);
                stated.size = QSize(int(bits & 0x3fff) + 1, int(bits >> 14 & 0x3fff) + 1);
            } else if (type == "VP8 " && chunk.mid(8 + 3, 3) == QByteArray::fromHex("9d012a")) {
                stated.size = QSize(le16(chunk, 8 + 6) & 0x3fff, le16(chunk, 8 + 8) & 0x3fff);
            }
        }
        offset = sum(offset + 8, length + (length & 1));
    }
    return stated;
}

// The size of the first icon as Qt's reader decodes it.
std::optional<QSize> iconSides(Reader& file)
{
    const std::optional<Icon> icon = firstIcon(file);
    if (!icon)
        return std::nullopt;
    if (const std::optional<QSize> png = pngSides(file, icon->offset))
        return *png;
    const std::optional<IconBitmap> bitmap = iconBitmap(file, *icon);
    if (!bitmap)
        return std::nullopt;
    const auto side = [](std::int64_t value) {
        return int(std::clamp<std::int64_t>(value, -1, std::numeric_limits<int>::max()));
    };
    return QSize(side(bitmap->width), side(bitmap->height));
}

StatedBlocks statedBlocks(Reader& file, const QByteArray& format)
{
    const QByteArray lower = format.toLower();
    if (lower == "png")
        return { pngData(file, PngWalk::toImageData), pngSides(file, 0) };
    if (lower == "tiff" || lower == "tif") {
        const std::optional<TiffDirectory> directory = TiffDirectory::read(file);
        if (!directory)
            return { PixelData::noHeader, std::nullopt };
        return { tiffBlocksHeld(file, *directory) ? PixelData::held : PixelData::notHeld, tiffSides(file, *directory) };
    }
    if (lower == "webp")
        return webpBlocks(file);
    if (lower == "ico") {
        const std::optional<Icon> icon = firstIcon(file);
        if (!icon)
            return { PixelData::noHeader, std::nullopt };
        return { iconHeld(file, *icon) ? PixelData::held : PixelData::notHeld, iconSides(file) };
    }
    return {};
}

PixelData statedPixelData(Reader& file, const QByteArray& format, QSize size)
{
    const QByteArray lower = format.toLower();
    if (lower == "bmp")
        return bmpData(file);
    if (lower == "gif")
        return gifData(file);
    if (lower == "jpeg" || lower == "jpg")
        return jpegData(file);
    if (lower == "ico")
        return iconData(file);
    if (lower == "tiff" || lower == "tif")
        return size.isEmpty() ? PixelData::notHeld : tiffData(file);
    if (lower == "png") {
        if (const PixelData blocks = pngData(file, PngWalk::whole); blocks != PixelData::held)
            return blocks;
    } else if (lower == "webp") {
        if (const PixelData blocks = webpBlocks(file).data; blocks != PixelData::held)
            return blocks;
    }
    return size.isEmpty() ? PixelData::notHeld : PixelData::held;
}

} // namespace

StatedBlocks statedBlocks(const QString& path, const QByteArray& format)
{
    Reader file(path);
    return statedBlocks(file, format);
}

StatedBlocks statedBlocks(QIODevice& device, const QByteArray& format)
{
    Reader data(device);
    return statedBlocks(data, format);
}

PixelData statedPixelData(const QString& path, const QByteArray& format, QSize size)
{
    Reader file(path);
    return statedPixelData(file, format, size);
}

PixelData statedPixelData(QIODevice& device, const QByteArray& format, QSize size)
{
    Reader data(device);
    return statedPixelData(data, format, size);
}

std::optional<QSize> iconSize(const QString& path)
{
    Reader file(path);
    return iconSides(file);
}

} // namespace tavlon::ImagePixels
