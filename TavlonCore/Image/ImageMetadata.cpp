/*
 * Gathers the facts shown about an image file: its size, alpha, type name, resolution and colour
 * profile name. ImageMetadata::read first asks rasterFormat whether the file is an image at all,
 * then takes size and pixel format from Qt's reader. Resolution and profile come from walking the
 * PNG, JPEG or TIFF structure by hand. The walkers fetch small ranges through one Source and fill
 * one ContainerFacts, which read copies into the result at the end. Whatever is absent or
 * malformed stays unset rather than failing the whole read.
 */
#include "Image/ImageMetadata.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QScopeGuard>
#include <QtCore/QtEndian>
#include <QtGui/QColorSpace>
#include <QtGui/QImageReader>

#include <cmath>
#include <map>
#include <optional>

#include <zlib.h>

#include "Image/ImageComparison.h"
#include "Image/ImagePixels.h"
#include "Image/PixelDataBounds.h"

namespace tavlon {
namespace {

constexpr double metresPerInch = 0.0254;
// A profile larger than this is not read (profiles are a few kilobytes; the largest a few MB).
constexpr qint64 maximumProfile = 16 * 1024 * 1024;

// What the container walkers collect. The resolution is in dots per inch whatever unit the file
// used, each axis may be missing on its own, and the profile holds uncompressed ICC bytes, empty
// when there are none.
struct ContainerFacts {
    std::optional<double> dpiWidth;
    std::optional<double> dpiHeight;
    QByteArray profile;
};

// Reads ranges of a file on demand; every read is bounded.
class Source {
public:
    explicit Source(const QString& path) : file_(path) { open_ = file_.open(QIODevice::ReadOnly); }
    bool isOpen() const { return open_; }
    qint64 size() const { return file_.size(); }
    QByteArray at(qint64 offset, qint64 length)
    {
        // The result may be shorter than asked near the end of the file, or empty on a refused
        // range, so callers check its size before indexing. The length limit keeps a false length
        // field from causing a huge allocation.
        if (!open_ || offset < 0 || length < 0 || length > maximumProfile || !file_.seek(offset))
            return {};
        return file_.read(length);
    }

private:
    QFile file_;
    bool open_ = false;
};

// Neither helper checks bounds: the caller must have made sure that the four or two bytes from
// `at` on are there.
quint32 be32(const QByteArray& b, qsizetype at) { return qFromBigEndian<quint32>(b.constData() + at); }
quint16 be16(const QByteArray& b, qsizetype at) { return qFromBigEndian<quint16>(b.constData() + at); }

// Zero, negative and non-finite values leave the axis as it was, so callers can pass 0 for an axis
// they did not find without erasing an earlier value.
void setDpi(ContainerFacts& facts, double x, double y)
{
    if (std::isfinite(x) && x > 0)
        facts.dpiWidth = x;
    if (std::isfinite(y) && y > 0)
        facts.dpiHeight = y;
}

// zlib data unpacked, at most `limit` bytes of it; none when it is damaged or unpacks to more. A
// megabyte of zlib can unpack to a gigabyte, and qUncompress takes all of it.
std::optional<QByteArray> inflated(QByteArrayView compressed, qint64 limit)
{
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    // Set up only after inflateInit succeeded, so every return below frees zlib's state exactly
    // once.
    const auto ending = qScopeGuard([&stream] { inflateEnd(&stream); });
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    QByteArray output;
    char buffer[64 * 1024];
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            return std::nullopt;
        const qsizetype produced = qsizetype(sizeof buffer - stream.avail_out);
        // Checked before appending, so the output never grows past the limit; at most one 64 KiB
        // buffer is unpacked in vain.
        if (output.size() + produced > limit)
            return std::nullopt;
        output.append(buffer, produced);
        if (status == Z_STREAM_END)
            return output;
        if (produced == 0 && stream.avail_in == 0)
            return std::nullopt; // cut short
    }
}

void readPng(Source& source, ContainerFacts& facts)
{
    // The chunks start after the 8-byte PNG signature.
    qint64 offset = 8;
    for (int chunks = 0; chunks < 10000; ++chunks) {
        const QByteArray header = source.at(offset, 8);
        if (header.size() < 8)
            return;
        const quint32 length = be32(header, 0);
        const QByteArray type = header.mid(4, 4);
        // pHYs and iCCP must stand before the first IDAT, so the walk can stop here without
        // touching pixel data.
        if (type == "IDAT" || type == "IEND")
            return;
        if (type == "pHYs" && length >= 9) {
            const QByteArray data = source.at(offset + 8, 9);
            // Unit 1 means pixels per metre; any other unit gives only an aspect ratio. 11811 per
            // metre × 0.0254 is 299.9994 dpi, which resolutionText rounds to 300.
            if (data.size() == 9 && static_cast<unsigned char>(data[8]) == 1)
                setDpi(facts, be32(data, 0) * metresPerInch, be32(data, 4) * metresPerInch);
        } else if (type == "iCCP" && length < maximumProfile) {
            const QByteArray data = source.at(offset + 8, length);
            const qsizetype nameEnd = data.indexOf('\0');
            // The profile's name ends with a zero byte, and one compression method byte follows
            // it, so the zlib data starts two bytes past nameEnd. A profile that does not unpack
            // counts as none.
            if (nameEnd >= 0 && nameEnd + 2 <= data.size())
                facts.profile = inflated(QByteArrayView(data).sliced(nameEnd + 2), maximumProfile).value_or(QByteArray());
        }
        // Length, type and checksum take 12 bytes besides the data: an IHDR of 13 bytes at offset
        // 8 puts the next chunk at 33.
        offset += 12 + static_cast<qint64>(length);
    }
}

// One TIFF structure (a TIFF file, or the Exif block of a JPEG) starting at `base`.
void readTiff(Source& source, qint64 base, ContainerFacts& facts, bool readProfile)
{
    const QByteArray header = source.at(base, 8);
    if (header.size() < 8)
        return;
    const bool little = header.startsWith("II");
    if (!little && !header.startsWith("MM"))
        return;
    const auto u16 = [little](const QByteArray& b, qsizetype at) {
        return little ? qFromLittleEndian<quint16>(b.constData() + at) : qFromBigEndian<quint16>(b.constData() + at);
    };
    const auto u32 = [little](const QByteArray& b, qsizetype at) {
        return little ? qFromLittleEndian<quint32>(b.constData() + at) : qFromBigEndian<quint32>(b.constData() + at);
    };
    // Offsets inside a TIFF structure count from its own header, not from the start of the file,
    // hence `base` here and at each value below.
    const qint64 ifd = base + u32(header, 4);
    const QByteArray countBytes = source.at(ifd, 2);
    if (countBytes.size() < 2)
        return;
    const int count = qMin<int>(u16(countBytes, 0), 1000);
    const QByteArray entries = source.at(ifd + 2, qint64(count) * 12);
    std::optional<double> x, y;
    // Inches, the TIFF default when the unit tag (296) is absent.
    int unit = 2;
    // A directory cut short by the end of the file yields only its whole 12-byte entries.
    for (int i = 0; i + 1 <= count && (i + 1) * 12 <= entries.size(); ++i) {
        const qsizetype at = i * 12;
        const quint16 tag = u16(entries, at);
        const quint32 valueCount = u32(entries, at + 4);
        const quint32 value = u32(entries, at + 8);
        if (tag == 282 || tag == 283) {
            const QByteArray rational = source.at(base + value, 8);
            if (rational.size() == 8 && u32(rational, 4) != 0) {
                const double number = double(u32(rational, 0)) / double(u32(rational, 4));
                (tag == 282 ? x : y) = number;
            }
        } else if (tag == 296) {
            // A 16-bit value sits in the first two bytes of the 4-byte value field in either byte
            // order, so it is read as such and not taken from `value`.
            unit = u16(entries, at + 8);
        } else if (tag == 34675 && readProfile && valueCount > 4 && valueCount < maximumProfile) {
            // Values of more than four bytes are stored elsewhere, and the field holds their
            // offset.
            facts.profile = source.at(base + value, valueCount);
        }
    }
    if (x || y) {
        // Unit 3 is per centimetre: 118 × 2.54 is 299.72 dpi. Unit 1 states no absolute unit, so
        // its numbers are dropped.
        const double factor = unit == 3 ? 2.54 : (unit == 2 ? 1.0 : 0.0);
        if (factor > 0)
            setDpi(facts, x.value_or(0) * factor, y.value_or(0) * factor);
    }
}

// Walks the segments up to the image data. A JFIF density wins over the Exif one in either order:
// once found it keeps Exif from being read, and when it comes later it overwrites.
void readJpeg(Source& source, ContainerFacts& facts)
{
    qint64 offset = 2;
    bool haveJfifDensity = false;
    std::map<int, QByteArray> profileParts;
    for (int segments = 0; segments < 1000; ++segments) {
        const QByteArray marker = source.at(offset, 4);
        if (marker.size() < 4 || static_cast<unsigned char>(marker[0]) != 0xFF)
            break;
        const unsigned char kind = static_cast<unsigned char>(marker[1]);
        if (kind == 0xDA || kind == 0xD9)
            break;
        const quint16 length = be16(marker, 2);
        // The length counts its own two bytes, so a smaller one is malformed and would make the
        // sizes below negative.
        if (length < 2)
            break;
        const qint64 data = offset + 4;
        if (kind == 0xE0) {
            const QByteArray app = source.at(data, qMin<qint64>(length - 2, 16));
            if (app.startsWith(QByteArrayLiteral("JFIF\0")) && app.size() >= 12) {
                const int units = static_cast<unsigned char>(app[7]);
                const double factor = units == 1 ? 1.0 : (units == 2 ? 2.54 : 0.0);
                if (factor > 0) {
                    setDpi(facts, be16(app, 8) * factor, be16(app, 10) * factor);
                    haveJfifDensity = true;
                }
            }
        } else if (kind == 0xE1 && !haveJfifDensity) {
            // The TIFF structure starts right after the six-byte Exif mark. Its profile tag is
            // ignored, as a JPEG carries its profile in the 0xE2 segments.
            if (source.at(data, 6) == QByteArrayLiteral("Exif\0\0"))
                readTiff(source, data + 6, facts, false);
        } else if (kind == 0xE2) {
            const QByteArray app = source.at(data, length - 2);
            // A large profile is split over several segments. After the 12-byte mark come the
            // part's number and the count of parts, then the data at 14.
            if (app.startsWith(QByteArrayLiteral("ICC_PROFILE\0")) && app.size() > 14)
                profileParts[static_cast<unsigned char>(app[12])] = app.mid(14);
        }
        offset += 2 + length;
    }
    // The map is ordered by part number, so the parts join correctly even when the segments are
    // out of order.
    for (const auto& [sequence, part] : profileParts)
        facts.profile += part;
}

// The pixel format the reader found in the header, or none. Qt's JPEG reader answers the format
// of a header it failed to read with a field it never set: whatever a reader says is used only
// when it also stated the image's size, and only when it names a format.
QImage::Format statedPixelFormat(QImageReader& reader)
{
    if (!reader.supportsOption(QImageIOHandler::ImageFormat))
        return QImage::Format_Invalid;
    if (reader.supportsOption(QImageIOHandler::Size) && !reader.size().isValid())
        return QImage::Format_Invalid;
    const int format = reader.imageFormat();
    // The reader answers with a plain int, so its range is checked before it becomes an enum
    // value.
    if (format <= QImage::Format_Invalid || format >= QImage::NImageFormats)
        return QImage::Format_Invalid;
    return QImage::Format(format);
}

} // namespace

// None only when rasterFormat does not recognise the file; an image with a broken header still
// gets a result with fewer facts.
std::optional<ImageMetadata> ImageMetadata::read(const QString& path)
{
    const QByteArray format = ImageComparison::rasterFormat(path);
    if (format.isEmpty())
        return std::nullopt;
    ImageMetadata metadata;
    const std::optional<QSize> stated = ImagePixels::headerSize(path);
    const QSize size = stated.value_or(QSize());
    if (size.isValid()) {
        metadata.pixelWidth = size.width();
        metadata.pixelHeight = size.height();
    }
    metadata.byteCount = QFileInfo(path).size();
    // A reader is asked for the pixel format only when the file's blocks lie in it (see headerSize).
    QImage::Format pixelFormat = QImage::Format_Invalid;
    if (ImagePixels::statedBlocks(path, format).data == ImagePixels::PixelData::held) {
        ImagePixels::limitReaderAllocations();
        QImageReader reader(path, format);
        pixelFormat = statedPixelFormat(reader);
    }
    metadata.hasAlpha = pixelFormat != QImage::Format_Invalid
        && QImage::toPixelFormat(pixelFormat).alphaUsage() == QPixelFormat::UsesAlpha;
    // Matched by content alone, so a misleading file extension does not change the type shown.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    if (type.isValid() && !type.isDefault()) {
        metadata.typeIdentifier = type.name();
        const QString comment = type.comment();
        if (!comment.isEmpty())
            metadata.formatName = comment.left(1).toUpper() + comment.mid(1);
    }

    ContainerFacts facts;
    Source source(path);
    const QByteArray lower = format.toLower();
    if (source.isOpen()) {
        if (lower == "png")
            readPng(source, facts);
        else if (lower == "jpeg" || lower == "jpg")
            readJpeg(source, facts);
        else if (lower == "tiff" || lower == "tif")
            readTiff(source, 0, facts, true);
    }
    metadata.dpiWidth = facts.dpiWidth;
    metadata.dpiHeight = facts.dpiHeight;
    if (!facts.profile.isEmpty()) {
        // Bytes that are no usable ICC profile give an invalid colour space, and the name then
        // stays unset.
        const QColorSpace space = QColorSpace::fromIccProfile(facts.profile);
        if (space.isValid() && !space.description().isEmpty())
            metadata.colorSpaceName = space.description();
    }
    return metadata;
}

std::optional<QString> ImageMetadata::resolutionText() const
{
    if (!dpiWidth)
        return std::nullopt;
    // Rounded before the axes are compared, so 299.9994 and 300 read "300 dpi", while 300 and 150
    // read "300 × 150 dpi". A height without a width gives no text.
    const double horizontal = std::round(*dpiWidth);
    const QString x = QString::number(horizontal, 'f', 0);
    if (dpiHeight) {
        const double vertical = std::round(*dpiHeight);
        if (vertical != horizontal)
            return x + QStringLiteral(" \u00d7 ") + QString::number(vertical, 'f', 0) + QStringLiteral(" dpi");
    }
    return x + QStringLiteral(" dpi");
}

QString ImageMetadata::dimensionsText() const
{
    return QStringLiteral("%1 \u00d7 %2").arg(pixelWidth).arg(pixelHeight);
}

} // namespace tavlon
