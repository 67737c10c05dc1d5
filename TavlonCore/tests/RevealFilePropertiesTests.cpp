/*
 * Checks the texts that describe a file: permissions, size, type, dates, location, and either
 * encoding and line endings or an image's dimensions and resolution. Typically a test creates an
 * entry in a temporary folder, passes its URL to FileProperties::read() or readImage(), and
 * compares the result with the output of stat or with fixed strings. Encoding and line endings
 * come from a TextFile that the caller has decoded already and passes by pointer. Sizes follow the
 * default locale, which LocaleScope sets and puts back.
 */
#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QMimeDatabase>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "Reveal/FileProperties.h"
#include "RevealTestSupport.h"
#include "TestSupport.h"
#include "TextFile.h"

using namespace tavlon;
using tavlon::testing::TempFolder;

namespace {

// Shown in place of a value that is not known.
const QString dash = QStringLiteral("\u2014");

// Runs the system's stat on a path with one format directive.
QString statField(const QString& format, const QString& path)
{
    // The -c option is that of GNU stat. The result is empty if the program can't be started;
    // trimming removes the line break that stat prints at the end.
    QProcess process;
    process.start(QStringLiteral("stat"), { QStringLiteral("-c"), format, path });
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

TextFile decoded(const QByteArray& bytes)
{
    auto file = TextFile::fromBytes(std::string_view(bytes.constData(), size_t(bytes.size())), 1 << 20);
    EXPECT_TRUE(file.has_value());
    // A failed decoding is reported by the check above; the empty TextFile then lets the test go
    // on without reading a result that isn't there.
    return file.value_or(TextFile {});
}

// Sets the default locale for the duration of a test.
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& locale)
        : previous_(QLocale())
    {
        QLocale::setDefault(locale);
    }
    ~LocaleScope() { QLocale::setDefault(previous_); }

private:
    QLocale previous_;
};

} // namespace

TEST(RevealFileProperties, PermissionsMatchStatAndMarkExtendedAttributes)
{
    TempFolder folder;
    // Mode 0000 is among them because the permissions must come from the file's metadata, without
    // opening the file for reading.
    for (const unsigned mode : { 0644u, 0755u, 0600u, 0640u, 0000u, 0777u }) {
        const QString path = folder.write(QStringLiteral("mode-%1").arg(mode, 0, 8), "x");
        // chmod() sets the mode exactly, where a mode given on creation would be reduced by the
        // umask.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        const FileProperties properties = FileProperties::read(QUrl::fromLocalFile(path), nullptr);
        EXPECT_EQ(properties.permissions, statField(QStringLiteral("%A"), path)) << std::oct << mode;
    }

    const QString marked = folder.write(QStringLiteral("marked.txt"), "x");
    ::chmod(QFile::encodeName(marked).constData(), 0644);
    // Whether user attributes can be set depends on the file system, so a refusal skips the rest.
    // The modes above have been checked by then.
    if (::setxattr(QFile::encodeName(marked).constData(), "user.tavlon.test", "1", 1, 0) != 0)
        GTEST_SKIP() << "this file system takes no user extended attributes";
    // The @ follows the ten usual characters as an eleventh when the file has extended attributes.
    EXPECT_EQ(FileProperties::read(QUrl::fromLocalFile(marked), nullptr).permissions, QStringLiteral("-rw-r--r--@"));
}

TEST(RevealFileProperties, FoldersAndLinksStillStartWithAHyphen)
{
    TempFolder folder;
    const QString sub = folder.filePath(QStringLiteral("sub"));
    QDir().mkpath(sub);
    ::chmod(QFile::encodeName(sub).constData(), 0755);
    // stat would print "drwxr-xr-x" for this folder. The first character here is a hyphen whatever
    // the entry is, so the expected text is written out instead of taken from statField().
    EXPECT_EQ(FileProperties::read(QUrl::fromLocalFile(sub), nullptr).permissions, QStringLiteral("-rwxr-xr-x"));

    const QString link = folder.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(sub, link));
    const QString permissions = FileProperties::read(QUrl::fromLocalFile(link), nullptr).permissions;
    EXPECT_TRUE(permissions.startsWith(QLatin1Char('-')));
    // One hyphen and nine permission letters. Which letters a link gets is left open.
    EXPECT_EQ(permissions.size(), 10);
}

TEST(RevealFileProperties, SizeEndsWithTheGroupedByteCount)
{
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("data.bin"), QByteArray(12345, 'x'));
    const FileProperties properties = FileProperties::read(QUrl::fromLocalFile(path), nullptr);
    EXPECT_EQ(statField(QStringLiteral("%s"), path), QStringLiteral("12345"));
    EXPECT_TRUE(properties.size.endsWith(QStringLiteral(" (12,345 bytes)"))) << properties.size.toStdString();
    // Units go in steps of 1000: 12345 bytes are 12.3 kB, where steps of 1024 would give 12.1.
    EXPECT_EQ(properties.size, QStringLiteral("12.3 kB (12,345 bytes)"));

    // Declared after the English scope, so it is destroyed first and each scope puts back the
    // locale it found. German groups digits with dots, which shows that the default locale is
    // looked up on each call.
    LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(FileProperties::sizeText(1234567).endsWith(QStringLiteral(" (1.234.567 bytes)")));
}

TEST(RevealFileProperties, EncodingAndLineEndingsOfTheDecodedText)
{
    struct Case {
        QByteArray bytes;
        QString encoding;
        QString lineEndings;
    };
    // Two kinds of line ending in one text make it "Mixed", and a text without a line break has
    // "None". The UTF-16 rows give their length of 6, since their zero bytes would otherwise end
    // the literal early. The UTF-8 mark stands in a literal of its own, because the "a" after \xBF
    // would be read as one more hex digit. The lone byte E9 is not valid UTF-8, so that row is
    // taken as Latin 1.
    const QList<Case> cases {
        { "a\nb\nc", QStringLiteral("Unicode (UTF-8)"), QStringLiteral("LF") },
        { "\xEF\xBB\xBF"
          "a\nb\n",
            QStringLiteral("Unicode (UTF-8 with BOM)"), QStringLiteral("LF") },
        { "a\r\nb\nc\r\n", QStringLiteral("Unicode (UTF-8)"), QStringLiteral("Mixed") },
        { "a\r\nb\r\n", QStringLiteral("Unicode (UTF-8)"), QStringLiteral("CRLF") },
        { "a\rb\r", QStringLiteral("Unicode (UTF-8)"), QStringLiteral("CR") },
        { "", QStringLiteral("Unicode (UTF-8)"), QStringLiteral("None") },
        { "single line", QStringLiteral("Unicode (UTF-8)"), QStringLiteral("None") },
        { QByteArray("\xFF\xFE"
                     "a\0\n\0",
              6),
            QStringLiteral("Unicode (UTF-16 LE)"), QStringLiteral("LF") },
        { QByteArray("\xFE\xFF\0a\0\n", 6), QStringLiteral("Unicode (UTF-16 BE)"), QStringLiteral("LF") },
        { "caf\xE9\n", QStringLiteral("Western (ISO Latin 1)"), QStringLiteral("LF") },
    };
    TempFolder folder;
    // The file on disk holds just "x" for every case, so the expected values can come only from
    // the TextFile.
    const QString path = folder.write(QStringLiteral("t.txt"), "x");
    for (const Case& c : cases) {
        const TextFile file = decoded(c.bytes);
        const FileProperties properties = FileProperties::read(QUrl::fromLocalFile(path), &file);
        EXPECT_EQ(properties.encoding, c.encoding) << c.bytes.toHex().constData();
        EXPECT_EQ(properties.lineEndings, c.lineEndings) << c.bytes.toHex().constData();
    }
    const FileProperties undecoded = FileProperties::read(QUrl::fromLocalFile(path), nullptr);
    EXPECT_EQ(undecoded.encoding, dash);
    EXPECT_EQ(undecoded.lineEndings, dash);
}

TEST(RevealFileProperties, TypeFromTheExtension)
{
    // A leading dot starts a hidden name and not an extension, so .profile is typed like a name
    // without one. An extension with no known type is shown in capitals.
    EXPECT_EQ(FileProperties::typeText(QStringLiteral("/w/Makefile")), QStringLiteral("Document"));
    EXPECT_EQ(FileProperties::typeText(QStringLiteral("/w/.profile")), QStringLiteral("Document"));
    EXPECT_EQ(FileProperties::typeText(QStringLiteral("/w/data.qqx")), QStringLiteral("QQX file"));
    // The comment depends on the installed MIME database and on the language, so it is looked up
    // here instead of written out. Only its first letter is raised.
    const QString comment = QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain")).comment();
    const QString text = FileProperties::typeText(QStringLiteral("/w/notes.txt"));
    EXPECT_EQ(text.left(1), comment.left(1).toUpper());
    EXPECT_EQ(text.mid(1), comment.mid(1));
}

TEST(RevealFileProperties, DatesNameFolderAndAMissingFile)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("dated.txt"), "x");
    const qint64 seconds = 1700000000; // 2023-11-14 22:13:20 UTC
    // utimensat() takes the access time first and the modification time second, so the fraction
    // belongs to the latter.
    const struct timespec times[2] = { { seconds, 0 }, { seconds, 123456789 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);

    const FileProperties properties = FileProperties::read(QUrl::fromLocalFile(path), nullptr);
    // The time is shown in the local zone, which this expectation uses as well, so the test holds
    // in every zone. The fraction is cut to four digits and not rounded: 123456789 nanoseconds
    // give .1234, where rounding would give .1235.
    const QString expected = QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("MM/dd/yy, HH:mm:ss"))
        + QStringLiteral(".1234");
    EXPECT_EQ(properties.modified, expected);
    // utimensat() can't set the creation time and not every file system records one, so a dash is
    // accepted and otherwise only the form is checked.
    EXPECT_TRUE(properties.created == dash
        || QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d\\d, \\d\\d:\\d\\d:\\d\\d\\.\\d{4}$"))
               .match(properties.created)
               .hasMatch())
        << properties.created.toStdString();
    EXPECT_EQ(properties.name, QStringLiteral("dated.txt"));
    EXPECT_EQ(properties.location, folder.path());

    // A file that doesn't exist still gives a full record: name and type come from the path, the
    // dates are dashes, the permissions are ten hyphens and the size is 0 bytes.
    const FileProperties missing
        = FileProperties::read(QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone.md"))), nullptr);
    EXPECT_EQ(missing.modified, dash);
    EXPECT_EQ(missing.created, dash);
    EXPECT_EQ(missing.permissions, QStringLiteral("----------"));
    EXPECT_TRUE(missing.size.endsWith(QStringLiteral(" (0 bytes)")));
    EXPECT_EQ(missing.name, QStringLiteral("gone.md"));
    EXPECT_NE(missing.type, dash);

    // The location is made from the path alone, so x.c need not exist. The home folder is
    // shortened to "~".
    const QString home = QDir::homePath();
    EXPECT_EQ(FileProperties::read(QUrl::fromLocalFile(home + QStringLiteral("/src/x.c")), nullptr).location,
        QStringLiteral("~/src"));
}

TEST(RevealFileProperties, RowsOfTextAndImageRecords)
{
    TempFolder folder;
    // One path serves both calls: whether text rows or image rows appear is decided by read() or
    // readImage(), not by the name or the content.
    const QString path = folder.write(QStringLiteral("picture.png"), "not really a png");
    const TextFile file = decoded("a\n");
    const auto labels = [](const FileProperties& properties) {
        QStringList list;
        for (const FileProperties::Row& row : properties.rows())
            list.append(row.label);
        return list;
    };
    // These seven rows come first in either kind of record, so indexes 7 and 8 below are the two
    // rows that differ.
    const QStringList common { QStringLiteral("Name"), QStringLiteral("Where"), QStringLiteral("Size"),
        QStringLiteral("Type"), QStringLiteral("Modified"), QStringLiteral("Created"), QStringLiteral("Permissions") };

    const FileProperties text = FileProperties::read(QUrl::fromLocalFile(path), &file);
    EXPECT_EQ(labels(text), (common + QStringList { QStringLiteral("Encoding"), QStringLiteral("Line Endings") }));
    EXPECT_EQ(text.rows().at(7).value, QStringLiteral("Unicode (UTF-8)"));

    // Without metadata the two image rows are still listed, each with a dash, so the set of labels
    // stays the same.
    const FileProperties unreadable = FileProperties::readImage(QUrl::fromLocalFile(path), std::nullopt);
    EXPECT_EQ(
        labels(unreadable), (common + QStringList { QStringLiteral("Dimensions"), QStringLiteral("Resolution") }));
    EXPECT_EQ(unreadable.rows().at(7).value, dash);
    EXPECT_EQ(unreadable.rows().at(8).value, dash);
    EXPECT_EQ(unreadable.encoding, dash);

    // Equal horizontal and vertical resolutions are shown as one number, and the type is the
    // format named in the metadata.
    const FileProperties image = FileProperties::readImage(QUrl::fromLocalFile(path),
        ImageMetadata { 1920, 1080, 0, std::nullopt, QStringLiteral("PNG"), 72.0, 72.0, false, std::nullopt });
    EXPECT_EQ(image.dimensions, QStringLiteral("1920 \u00d7 1080 px"));
    EXPECT_EQ(image.resolution, QStringLiteral("72 dpi"));
    EXPECT_EQ(image.type, QStringLiteral("PNG"));
    // Only width and height are given here: the resolution becomes a dash, and the type is the one
    // that read() finds for the same path.
    const FileProperties noResolution = FileProperties::readImage(
        QUrl::fromLocalFile(path), ImageMetadata { 2, 3 });
    EXPECT_EQ(noResolution.rows().at(8).value, dash);
    EXPECT_EQ(noResolution.type, text.type);
}
