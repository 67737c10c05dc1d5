// The merge load: reading and decoding the three inputs in order, the language and its size rule,
// the default line ending, the side arrangements and the counts.

#include "Merge/MergeLoad.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>

#include <sys/stat.h>

namespace tavlon {
namespace {

using testing::TempFolder;

struct LoadFixture : ::testing::Test {
    QString write(const QString& name, const QByteArray& bytes) const { return folder.write(name, bytes); }
    QString sparse(const QString& name, qint64 size) const
    {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size)); // no bytes written: nothing to read unless someone reads it
        return file.fileName();
    }
    MergeLoadOutcome load(const QString& base, const QString& local, const QString& remote) const
    {
        MergeLoadInput input { base, local, remote };
        input.languages = languages;
        return MergeLoad::build(input);
    }

    TempFolder folder;
    LanguageDetection languages;
};

TEST_F(LoadFixture, RefusalsComeInReadingThenDecodingOrder)
{
    const QString text = write("text.txt", "a\n");
    const QString binary = write("binary.bin", QByteArray("\0\1\2\3", 4));
    const QString huge = sparse("huge.txt", comparisonDecodingLimit + 1);
    const QString missing = folder.filePath("missing.txt");

    EXPECT_EQ(load(huge, text, text).kind, ComparisonState::tooLarge(comparisonDecodingLimit + 1, comparisonDecodingLimit));
    EXPECT_EQ(load(huge, text, binary).kind.kind(), ComparisonState::Kind::tooLarge);
    EXPECT_EQ(load(text, huge, binary).kind.kind(), ComparisonState::Kind::tooLarge);
    EXPECT_EQ(load(text, binary, huge).kind.kind(), ComparisonState::Kind::binary);
    // Reading comes first: an unreadable local wins over a binary base.
    EXPECT_EQ(load(binary, missing, text).kind.kind(), ComparisonState::Kind::failed);
    EXPECT_FALSE(load(binary, missing, text).payload);
    // Outside input: what is no regular file is refused at once, never waited on (a FIFO without
    // a writer would hold the load for ever).
    const QString fifo = folder.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(load(text, text, fifo).kind, ComparisonState::failed(QStringLiteral("Not a regular file")));
    EXPECT_EQ(load(QStringLiteral("/dev/zero"), text, text).kind, ComparisonState::failed(QStringLiteral("Not a regular file")));
}

TEST_F(LoadFixture, LanguageFromTheLocalThenTheRemoteNameAndItsSizeRule)
{
    QStringList asked;
    languages.detect = [&asked](const QString& name, const std::optional<QString>& firstLine) -> std::optional<SyntaxLanguage> {
        asked.append(name + QStringLiteral("|") + firstLine.value_or(QStringLiteral("<none>")));
        if (name.endsWith(QLatin1String(".py")) || firstLine == QLatin1String("#!/usr/bin/env python3"))
            return SyntaxLanguage { SyntaxLanguage::Kind::builtIn, QStringLiteral("python") };
        if (name.endsWith(QLatin1String(".rb")))
            return SyntaxLanguage { SyntaxLanguage::Kind::builtIn, QStringLiteral("ruby") };
        return std::nullopt;
    };
    const QString base = write("base", "x\n");
    const QString script = write("script", "#!/usr/bin/env python3\nprint()\n");
    const QString ruby = write("other.rb", "x\n");
    auto outcome = load(base, script, ruby);
    ASSERT_TRUE(outcome.payload);
    EXPECT_EQ(outcome.payload->language->identifier, QStringLiteral("python"));

    asked.clear();
    const QString empty = write("empty", "");
    outcome = load(base, empty, ruby);
    EXPECT_EQ(outcome.payload->language->identifier, QStringLiteral("ruby"));
    EXPECT_EQ(asked, (QStringList { "empty|<none>", "other.rb|<none>" }));

    // The largest input decides: the limit itself keeps the language, one byte more drops it.
    const QString atLimit = write("big.py", QByteArray(comparisonSyntaxLimit - 1, 'x') + '\n');
    outcome = load(base, atLimit, base);
    EXPECT_TRUE(outcome.payload->language.has_value());
    EXPECT_FALSE(outcome.payload->syntaxSuppressedForSize);
    const QString over = write("bigger.py", QByteArray(comparisonSyntaxLimit, 'x') + '\n');
    outcome = load(base, over, base);
    EXPECT_FALSE(outcome.payload->language.has_value());
    EXPECT_TRUE(outcome.payload->syntaxSuppressedForSize);
    const QString overPlain = write("bigger", QByteArray(comparisonSyntaxLimit, 'x') + '\n');
    EXPECT_FALSE(load(base, overPlain, base).payload->syntaxSuppressedForSize);
}

TEST_F(LoadFixture, PayloadOfAMerge)
{
    struct Case {
        QByteArray base;
        LineEnding ending;
    };
    for (const Case& c : { Case { "a\r\nb\r\n", LineEnding::crlf }, Case { "a", LineEnding::lf }, Case { "", LineEnding::lf } })
        EXPECT_EQ(MergeLoad::defaultEnding(TextFile::fromBytes(std::string_view(c.base.constData(), c.base.size()), 1 << 20).value()), c.ending) << c.base.toStdString();

    const QString local = write("local", "one\ntwo\nthree\n");
    const QString empty = write("remote", "");
    auto outcome = load(write("base", "one\n"), local, empty);
    ASSERT_TRUE(outcome.payload);
    const MergeSideModel& fluid = outcome.payload->fluidSideModel;
    for (std::int64_t line = 0; line < 3; ++line)
        EXPECT_EQ(fluid.localLineToRow.row(line), line);
    EXPECT_TRUE(fluid.remoteLineToRow.isEmpty());

    const QString same = write("same", "x\ny\n");
    outcome = load(same, same, same);
    EXPECT_EQ(outcome.kind, ComparisonState::ready());
    EXPECT_EQ(outcome.payload->decisionCount + outcome.payload->conflictCount + outcome.payload->additionCount
            + outcome.payload->changeCount,
        0);
    EXPECT_EQ(outcome.payload->rendered.text, QStringLiteral("x\ny\n"));

    // The sides' whole documents are made by the load only for panes that will show no fold.
    for (const bool unfolded : { false, true }) {
        MergeLoadInput input { same, local, empty };
        input.unfoldedSides = unfolded;
        outcome = MergeLoad::build(input);
        ASSERT_TRUE(outcome.payload);
        EXPECT_EQ(outcome.payload->hasSideDocument(false, false), unfolded);
        EXPECT_EQ(outcome.payload->hasSideDocument(false, true), unfolded);
        EXPECT_FALSE(outcome.payload->hasSideDocument(true, false) || outcome.payload->hasSideDocument(true, true));
    }
}

} // namespace
} // namespace tavlon
