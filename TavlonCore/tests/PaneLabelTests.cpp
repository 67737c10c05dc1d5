#include <gtest/gtest.h>

#include <QtCore/QString>

#include <optional>
#include <utility>

#include "Jobs/PaneLabel.h"

using namespace tavlon;

namespace {

using Captions = std::optional<std::pair<QString, QString>>;

Captions both(const char* left, const char* right)
{
    return std::pair { QString::fromUtf8(left), QString::fromUtf8(right) };
}

} // namespace

TEST(PaneLabelTest, CaptionsTellSameNamedFilesApartByTheirFirstDifferingFolder)
{
    struct Case {
        const char* left;
        const char* right;
        Captions expected;
    };
    const Case cases[] = {
        { "/work/app/Sources/main.c", "/work/app/Sources/util.c", both("main.c", "util.c") },
        { "/repo-one/src/app/main.c", "/repo-two/src/app/main.c",
            both("repo-one › src › app › main.c", "repo-two › src › app › main.c") },
        { "/x/left/main.c", "/y/right/main.c", both("left › main.c", "right › main.c") },
        // Folders that differ only in letter case tell the paths apart; names differing in case stay plain.
        { "/p/Docs/a.txt", "/p/docs/a.txt", both("Docs › a.txt", "docs › a.txt") },
        { "/p/README", "/p/readme", both("README", "readme") },
        // Doubled and trailing slashes make no components.
        { "/a//one//b/", "/a/two/b", both("one › b", "two › b") },
        // Deep trees differing only at the top keep every shared folder below it.
        { "/l/1/2/3/4/5/f", "/r/1/2/3/4/5/f", both("l › 1 › 2 › 3 › 4 › 5 › f", "r › 1 › 2 › 3 › 4 › 5 › f") },
        // A name or folder that would break or hide the caption's line is quoted, as git quotes it.
        { "/a/tab\there.c", "/a/other.c", both("\"tab\\there.c\"", "other.c") },
        { "/x/new\rs/new\nline.txt", "/x/old/new\nline.txt",
            both("\"new\\rs\" › \"new\\nline.txt\"", "old › \"new\\nline.txt\"") },
        { "/tmp/main.c", "/tmp/main.c", std::nullopt },
        { "app/main.c", "/x/app/main.c", std::nullopt },
        { "/x/app/main.c", "app/main.c", std::nullopt },
        { "", "", std::nullopt },
        { "/", "/", std::nullopt },
        { "/", "", both("/", "") },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PaneLabel::captions(QString::fromUtf8(c.left), QString::fromUtf8(c.right)), c.expected)
            << c.left << " | " << c.right;
    }
}

TEST(PaneLabelTest, SeparatorIsASpacedSingleRightPointingAngleQuotationMark)
{
    EXPECT_EQ(PaneLabel::separator, QString(QStringLiteral(" ")) + QChar(0x203A) + QStringLiteral(" "));
}
