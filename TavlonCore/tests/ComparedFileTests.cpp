#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>

#include <sys/stat.h>

#include <atomic>
#include <random>
#include <string>

#include "Support/ComparedFile.h"
#include "TestSupport.h"
#include "TextFile.h"

using namespace tavlon;
using tavlon::testing::TempFolder;

namespace {

constexpr std::int64_t limit = 512LL * 1024 * 1024;

QByteArray utf16LE(const std::u16string& text)
{
    QByteArray bytes;
    for (const char16_t unit : text) {
        bytes.append(char(unit & 0xFF));
        bytes.append(char(unit >> 8));
    }
    return bytes;
}

// The same bytes for the same `start`.
QByteArray randomBytes(std::size_t count, unsigned start)
{
    std::mt19937 random(start);
    QByteArray bytes(qsizetype(count), Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(random() & 0xFF);
    return bytes;
}

} // namespace

// A file is told binary by its first bytes as decoding it whole would tell, without reading a
// binary one whole; where the first bytes leave it to the UTF-8 check of the whole file, the file
// is read through a chunk at a time, sequences cut between chunks included.
TEST(ComparedFile, TellsBinaryAsDecodingWouldFromItsFirstBytes)
{
    TempFolder folder;
    const QByteArray chunkOfText(FileChunkBuffers::chunkSize - 1, 'a');
    const struct {
        const char* name;
        QByteArray bytes;
        ComparedFile::Kind kind;
    } cases[] = {
        { "empty", "", ComparedFile::Kind::text },
        { "text", "hello\nw\xC3\xB6rld\r\n", ComparedFile::Kind::text },
        { "Latin-1", "caf\xE9\n", ComparedFile::Kind::text },
        { "zero at the start", QByteArray("PNG\0\0\0\x01\x02", 8) + randomBytes(1 << 20, 1), ComparedFile::Kind::binary },
        { "random bytes", randomBytes(3 << 20, 2), ComparedFile::Kind::binary },
        { "zero past the first bytes", QByteArray(9000, 'a').append('\0').append("tail"), ComparedFile::Kind::text },
        { "byte-order mark, zero", QByteArray("\xEF\xBB\xBFx\0y", 6), ComparedFile::Kind::binary },
        { "UTF-16 with its mark", QByteArray("\xFF\xFE", 2) + utf16LE(std::u16string(u"a\u0000b\n", 4)),
            ComparedFile::Kind::text },
        { "ASCII as UTF-16 without a mark, many chunks", utf16LE(std::u16string(600000, u'a')),
            ComparedFile::Kind::binary },
        { "UTF-16 without a mark, an accent in the third chunk",
            utf16LE(std::u16string(300000, u'a') + u"\u00E9" + std::u16string(1000, u'b')), ComparedFile::Kind::text },
        // Starts as UTF-16 would, goes on as UTF-8 text; a UTF-8 sequence across the end of the
        // first chunk leaves the whole well-formed.
        { "UTF-16 look, UTF-8 throughout, a sequence across chunks",
            utf16LE(std::u16string(2048, u'a')) + chunkOfText.left(chunkOfText.size() - 4096) + "\xE2\x82\xAC"
                + QByteArray("\0z", 2),
            ComparedFile::Kind::binary },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.write(QString::fromUtf8(c.name), c.bytes);
        const auto file = ComparedFile::open(path, limit);
        ASSERT_TRUE(file.has_value()) << file.error().toStdString();
        EXPECT_EQ(file->kind(), c.kind);
        EXPECT_EQ(file->size(), c.bytes.size());
        const auto decoded = TextFile::fromBytes(std::string_view(c.bytes.constData(), std::size_t(c.bytes.size())), limit);
        EXPECT_EQ(!decoded.has_value(), c.kind == ComparedFile::Kind::binary);
        if (c.kind == ComparedFile::Kind::text) {
            std::string read;
            EXPECT_EQ(file->read(read), std::nullopt);
            EXPECT_EQ(read, c.bytes.toStdString());
        }
    }
}

// Outside input: only regular files, refused at once otherwise (never waited on); a file over the
// limit is refused by its size, unread.
TEST(ComparedFile, RefusesWhatIsNoRegularFileAndWhatIsTooLarge)
{
    TempFolder folder;
    const QString fifo = folder.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(ComparedFile::open(fifo, limit).error(), QStringLiteral("Not a regular file"));
    EXPECT_EQ(ComparedFile::open(QStringLiteral("/dev/zero"), limit).error(), QStringLiteral("Not a regular file"));
    EXPECT_EQ(ComparedFile::open(folder.filePath("missing"), limit).error(), QStringLiteral("No such file or directory"));
    EXPECT_LT(clock.elapsed(), 5000);

    QFile sparse(folder.filePath("huge"));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    ASSERT_TRUE(sparse.resize(limit + 1));
    sparse.close();
    const auto huge = ComparedFile::open(sparse.fileName(), limit);
    ASSERT_TRUE(huge.has_value());
    EXPECT_EQ(huge->kind(), ComparedFile::Kind::tooLarge);
    EXPECT_EQ(huge->size(), limit + 1);
    const auto exactly = ComparedFile::open(folder.write("ten", "0123456789"), 10);
    EXPECT_EQ(exactly->kind(), ComparedFile::Kind::text);
}

TEST(ComparedFile, ReadingKeepsTheBytesAndNoMoreRoomThanTheyNeed)
{
    TempFolder folder;
    std::string big(3 * 1024 * 1024 + 17, 'x');
    for (std::size_t i = 0; i < big.size(); i += 61)
        big[i] = '\n';
    const QString path = folder.write("big.txt", QByteArray::fromStdString(big));

    // A file read whole: looking for more past its size must not leave a buffer twice its size.
    std::string whole;
    EXPECT_EQ(ComparedFile::open(path, limit)->read(whole), std::nullopt);
    EXPECT_EQ(whole, big);
    EXPECT_LT(whole.capacity(), big.size() + big.size() / 4);

    // A file that grew past the limit after it was measured: one byte more than the limit is read,
    // so that the decoder refuses it.
    const QString growing = folder.write("growing.txt", "short\n");
    const auto opened = ComparedFile::open(growing, 1000);
    ASSERT_EQ(opened->kind(), ComparedFile::Kind::text);
    folder.write("growing.txt", QByteArray::fromStdString(big));
    std::string grown;
    EXPECT_EQ(opened->read(grown), std::nullopt);
    EXPECT_EQ(grown, big.substr(0, 1001));

    // A file whose size says 0 though it has text is still read to its end.
    std::string status;
    EXPECT_EQ(ComparedFile::open(QStringLiteral("/proc/self/status"), limit)->read(status), std::nullopt);
    EXPECT_NE(status.find("Name:"), std::string::npos);
    EXPECT_NE(status.find("VmRSS:"), std::string::npos);
}

// Two files' bytes compared a chunk at a time: sizes first, then up to the first difference.
TEST(ComparedFile, ComparesBytesAChunkAtATime)
{
    TempFolder folder;
    const QByteArray binary = randomBytes(3 * FileChunkBuffers::chunkSize + 5, 3);
    QByteArray lastByte = binary;
    lastByte[lastByte.size() - 1] = char(lastByte.back() ^ 1);
    const QString a = folder.write("a", binary);
    const struct {
        const char* name;
        QByteArray other;
        ContentComparison expected;
    } cases[] = {
        { "the same bytes", binary, ContentComparison::same },
        { "the last byte differs", lastByte, ContentComparison::different },
        { "one byte shorter", binary.chopped(1), ContentComparison::different },
        { "the first byte differs", QByteArray(1, char(binary[0] ^ 1)) + binary.mid(1), ContentComparison::different },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto left = ComparedFile::open(a, limit);
        const auto right = ComparedFile::open(folder.write("b", c.other), limit);
        EXPECT_EQ(ComparedFile::compare(*left, *right), c.expected);
    }
    // Cancelled between chunks: the third chunk is never read.
    const auto left = ComparedFile::open(a, limit);
    const auto right = ComparedFile::open(folder.write("b", binary), limit);
    std::atomic<int> asked = 0;
    EXPECT_EQ(ComparedFile::compare(*left, *right, [&asked] { return ++asked > 2; }), ContentComparison::cancelled);
    EXPECT_EQ(asked, 3);
}
