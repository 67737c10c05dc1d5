#include <gtest/gtest.h>

#include <QtCore/QFile>

#include "History/FileHistoryContext.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::TempFolder;

namespace {

const QString sha = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

} // namespace

TEST(FileHistoryContext, MaterializedSHAIsAPurePathTest)
{
    struct Case {
        QString path;
        std::optional<QString> expected;
    };
    const QString upper = QStringLiteral("0123456789ABCDEF0123456789ABCDEF01234567");
    const Case cases[] = {
        { "/tmp/tavlon-file-history/b885c8b/" + sha + "/notes.txt", sha },
        // Capitals count as hexadecimal and are returned unchanged.
        { "/tmp/tavlon-file-history/key/" + upper + "/notes.txt", upper },
        // "." and ".." are resolved before the components are counted.
        { "/tmp/tavlon-file-history/key/other/../" + sha + "/./notes.txt", sha },
        { "/tmp/tavlon-file-history/key/" + sha.left(39) + "/notes.txt", std::nullopt },
        { "/tmp/tavlon-file-history/key/" + sha.left(39) + "g/notes.txt", std::nullopt },
        { "/tmp/tavlon-file-history/key/" + sha + "0/notes.txt", std::nullopt },
        // Only ASCII digits are hexadecimal: other scripts' digits and full-width letters are not.
        { "/tmp/tavlon-file-history/key/" + sha.left(39) + QChar(0x0663) + "/notes.txt", std::nullopt },
        { "/tmp/tavlon-file-history/key/" + sha.left(39) + QChar(0xFF46) + "/notes.txt", std::nullopt },
        // The root folder must be exactly three folders above the file.
        { "/tmp/tavlon-file-history/" + sha + "/notes.txt", std::nullopt },
        { "/tmp/tavlon-file-history/key/sub/" + sha + "/notes.txt", std::nullopt },
        { "/tmp/other-history/key/" + sha + "/notes.txt", std::nullopt },
        { "/tavlon-file-history/key/" + sha + "/notes.txt", sha },
        { "", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileHistoryContext::materializedSHA(c.path), c.expected) << c.path.toStdString();
}

TEST(FileHistoryContext, LocationOfMaterializedReadsTheRecordTwoFoldersUp)
{
    TempFolder folder;
    const QString revision = QStringLiteral("tavlon-file-history/key/") + sha + QStringLiteral("/notes.txt");
    const QString file = folder.write(revision, "old text\n");
    const QString record = QStringLiteral("tavlon-file-history/key/location.txt");

    struct Case {
        const char* name;
        QByteArray content;
        std::optional<GitFileLocation> expected;
    };
    const Case cases[] = {
        { "two lines", "/work/repo\ndocs/notes.txt\n", GitFileLocation { "/work/repo", "docs/notes.txt" } },
        { "no final LF", "/work/repo\ndocs/notes.txt", GitFileLocation { "/work/repo", "docs/notes.txt" } },
        { "third line ignored", "/work/repo\ndocs/notes.txt\nextra\n",
            GitFileLocation { "/work/repo", "docs/notes.txt" } },
        { "UTF-8 path", "/work/r\xc3\xa9po\nn\xc3\xb6tes.txt\n",
            GitFileLocation { QStringLiteral("/work/r\u00e9po"), QStringLiteral("n\u00f6tes.txt") } },
        { "CR LF is not a line end", "/work/repo\r\ndocs/notes.txt\r\n", std::nullopt },
        { "one line", "/work/repo\n", std::nullopt },
        { "empty first line", "\ndocs/notes.txt\n", std::nullopt },
        { "empty", "", std::nullopt },
    };
    for (const Case& c : cases) {
        folder.write(record, c.content);
        EXPECT_EQ(FileHistoryContext::locationOfMaterialized(file), c.expected) << c.name;
    }

    QFile::remove(folder.filePath(record));
    EXPECT_EQ(FileHistoryContext::locationOfMaterialized(file), std::nullopt) << "missing record";

    // A record beside a folder that is not a revision is never read.
    const QString plain = folder.write(QStringLiteral("tavlon-file-history/key/not-a-sha/notes.txt"), "x");
    folder.write(record, "/work/repo\ndocs/notes.txt\n");
    EXPECT_EQ(FileHistoryContext::locationOfMaterialized(plain), std::nullopt);
}
