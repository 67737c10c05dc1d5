// The merge load: reading and decoding the three inputs in order, the language and its size rule,
// the default line ending, the side arrangements and the counts, and what it keeps of the base.

#include "Merge/MergeLoad.h"

#include "Merge/MergeResultController.h"
#include "Merge/MergeSideInlineHighlighter.h"

#include "Settings/DiffSettings.h"
#include "MergeLoadTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>

#include <functional>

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

}

// `count` numbered lines, with `changed` lines replaced.
QByteArray numbered(int count, const std::function<bool(int)>& changed = {})
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += (changed && changed(i) ? "changed " : "line ") + QByteArray::number(i) + "\n";
    return text;
}

// The load makes the folds for the context it is given and, at a model's first load, settles
// whether they start closed; the side panes that will show no closed fold in the arrangement shown
// get their whole documents from the load, the others none.
TEST_F(LoadFixture, TheLoadSettlesTheFoldsAndMakesTheWholeSidesOfUnfoldedPanes)
{
    const QString base = write("base", numbered(1000));
    // Dense: a change every fourth line up to 880, so only the tail folds (117 of 1000 rows).
    const QString dense = write("dense", numbered(1000, [](int i) { return i < 880 && i % 4 == 0; }));
    // Sparse: one change; folding hides nearly everything.
    const QString sparse = write("sparse", numbered(1000, [](int i) { return i == 500; }));
    // A change every fourth line throughout: no stretch long enough to fold.
    const QString everywhere = write("everywhere", numbered(1000, [](int i) { return i % 4 == 0; }));
    const QString shortBase = write("shortBase", numbered(200));
    const QString shortSparse = write("shortSparse", numbered(200, [](int i) { return i == 100; }));
    struct Case {
        const char* name;
        QString base;
        QString local;
        CollapseDefault rule;
        std::optional<bool> decided;
        bool fluid;
        bool collapse;
    };
    const Case cases[] = {
        { "dense, automatic", base, dense, CollapseDefault::automatic, {}, false, false },
        { "dense, always", base, dense, CollapseDefault::always, {}, false, true },
        { "dense, automatic, decided closed", base, dense, CollapseDefault::automatic, true, false, true },
        { "sparse, automatic", base, sparse, CollapseDefault::automatic, {}, false, true },
        { "sparse, never", base, sparse, CollapseDefault::never, {}, false, false },
        { "sparse, automatic, decided open", base, sparse, CollapseDefault::automatic, false, false, false },
        { "sparse, never, fluid", base, sparse, CollapseDefault::never, {}, true, false },
        { "sparse, automatic, fluid", base, sparse, CollapseDefault::automatic, {}, true, true },
        { "short, automatic", shortBase, shortSparse, CollapseDefault::automatic, {}, false, false },
        { "nothing folds, always", base, everywhere, CollapseDefault::always, {}, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MergeLoadInput input { c.base, c.local, c.base };
        input.folding.context = 2;
        input.folding.collapse = c.decided;
        input.folding.collapseDefault = c.rule;
        input.fluidSides = c.fluid;
        const MergeLoadOutcome outcome = MergeLoad::build(input);
        ASSERT_TRUE(outcome.payload);
        const MergePayload& payload = *outcome.payload;
        EXPECT_EQ(payload.folds,
            MergeFolds(payload.segments, payload.sideModel, payload.fluidSideModel, 2, DiffSettings::collapseMinimumRun));
        EXPECT_EQ(payload.collapseUnchanged, c.collapse);
        // A pane without a closed fold: every fold open, or none to close.
        const bool whole = !c.collapse || payload.folds.candidates.empty();
        for (const bool remote : { false, true }) {
            EXPECT_EQ(payload.hasSideDocument(c.fluid, remote), whole) << remote;
            EXPECT_FALSE(payload.hasSideDocument(!c.fluid, remote)) << remote;
        }
    }
}

} // namespace
} // namespace tavlon

namespace tavlon {
namespace {

QByteArray utf16LE(const QString& text)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : text) {
        bytes += static_cast<char>(c.unicode() & 0xFF);
        bytes += static_cast<char>(c.unicode() >> 8);
    }
    return bytes;
}

// The load keeps of the base only what the merge reads of it; the merge must read as it would from
// the whole base. Each triple is loaded, and a controller on the load's payload is compared with
// one given the whole base decoded again: the result text, every decision's base text, the merged
// file under each resolution of all the decisions, the inline highlights of every side row.
TEST_F(LoadFixture, WhatIsKeptOfTheBaseReadsAsTheWholeBase)
{
    struct Case {
        const char* name;
        QByteArray base, local, remote;
        DiffOptions::Whitespace whitespace = DiffOptions::Whitespace::exact;
    };
    const QByteArray lines = "int a = 1;\nint b = 2;\nint c = 3;\nint d = 4;\nint e = 5;\nint f = 6;\nint g = 7;\n";
    const std::vector<Case> cases = {
        // Conflicts at the first and the last line, additions (no base lines) at both ends.
        { "edges", lines, "top\nint a = 10;\n" + lines.mid(11, 55) + "int g = 70;\nend\n",
            "int a = 11;\n" + lines.mid(11, 55) + "int g = 71;\n" },
        { "additions", lines, "first\n" + lines, lines + "last\n" },
        // A base line deleted on one side, and one changed where the other side deleted it: base
        // lines no side line is paired with.
        { "deletions", "a\nb\nc\nd\ne\n", "a\nc\nd\n", "a\nb\nc\nd\nE\n" },
        { "crlf", "a\r\nb\r\nc\r\nd\r\ne", "A\r\nb\r\nc\r\nD1\r\ne", "A2\r\nb\r\nc\r\nD2\r\ne\r\n" },
        { "latin1", "caf\xE9\nna\xEFve\nun\nd\xE9j\xE0\n", "caf\xE9!\nna\xEFve\nun\nd\xE9j\xE0 vu\n",
            "caf\xE9?\nna\xEFve\nun\nd\xE9j\xE0\n" },
        { "utf16", utf16LE(QStringLiteral("\u00e9t\u00e9\nhiver\n\u00e9t\u00e9 2\nfin\n")),
            utf16LE(QStringLiteral("\u00e9t\u00e9!\nhiver\n\u00e9t\u00e9 2\nfin\n")),
            utf16LE(QStringLiteral("\u00e9t\u00e9?\nhiver\n\u00e9t\u00e9 3\nfin\n")) },
        // Spacing changes the rule ignores: the unchanged lines show the side that made them, the
        // local one first, the remote one where only it did; a line break changed on one side.
        { "spacing", "x = 1\ny = 2\nz = 3\nw = 4\nv = 5\nend\n", "x  =  1\ny = 2\nz = 30\nw = 4\nv = 5\r\nend\n",
            "x = 1\ny   =   2\nz = 31\nw\t= 4\nv = 5\nend\n", DiffOptions::Whitespace::ignoreAll },
        { "trailing", "p\nq\nr\ns\n", "p \nq\nR1\ns\n", "p\nq \nR2\ns  \n", DiffOptions::Whitespace::ignoreTrailing },
    };
    bool anyMark = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MergeLoadInput input { write("base", c.base), write("local", c.local), write("remote", c.remote) };
        input.options.whitespace = c.whitespace;
        input.languages = languages;
        MergeLoadOutcome outcome = MergeLoad::build(input);
        ASSERT_TRUE(outcome.payload);
        MergePayload& payload = *outcome.payload;
        ASSERT_TRUE(payload.baseExcerpt);
        EXPECT_TRUE(payload.base.lines.empty());
        EXPECT_TRUE(payload.base.bytes.empty());

        MergeResultController whole(testing::controllerInputs(
            payload, TextFile::fromBytes(std::string_view(c.base.constData(), c.base.size()), 1 << 20).value()));
        MergeResultController kept(testing::keptBaseInputs(payload));

        EXPECT_EQ(kept.text(), whole.text());
        EXPECT_EQ(payload.rendered.text, whole.text());
        ASSERT_FALSE(whole.decisionIDs().empty());
        for (const std::int64_t id : whole.decisionIDs())
            EXPECT_EQ(kept.baseText(id), whole.baseText(id)) << id;
        EXPECT_EQ(kept.outputData(), whole.outputData());
        for (const Resolution& resolution : { Resolution::takeBase(), Resolution::takeLocal(), Resolution::takeRemote(),
                 Resolution::takeBoth(false), Resolution::unresolved() }) {
            for (MergeResultController* controller : { &whole, &kept })
                for (const std::int64_t id : controller->decisionIDs())
                    controller->resolve(id, resolution);
            EXPECT_EQ(kept.text(), whole.text()) << static_cast<int>(resolution.kind());
            EXPECT_EQ(kept.outputData(), whole.outputData()) << static_cast<int>(resolution.kind());
        }

        MergeSideInlineHighlighter wholeMarks(
            c.whitespace, whole.texts(), payload.localToBase, payload.remoteToBase, &payload.sideModel);
        MergeSideInlineHighlighter keptMarks(
            c.whitespace, kept.texts(), payload.localToBase, payload.remoteToBase, &payload.sideModel);
        for (std::int64_t row = 0; row < payload.blocksRowCount(); ++row) {
            for (const DiffPane pane : { DiffPane::left, DiffPane::right }) {
                const std::vector<InlineSpan> marks = wholeMarks.spans(row, pane);
                anyMark = anyMark || !marks.empty();
                EXPECT_EQ(keptMarks.spans(row, pane), marks) << row;
            }
        }
    }
    EXPECT_TRUE(anyMark);
}

// What a side copies in place of the base must be written as the base's own bytes would be: a
// UTF-16 input with an unpaired surrogate (written back from the text holding it) keeps the whole
// base.
TEST_F(LoadFixture, TheWholeBaseStaysWhereASideCannotStandInForIt)
{
    QByteArray lone = utf16LE(QStringLiteral("a\nb\nc\n"));
    lone += QByteArray("\x00\xD8\n\x00", 4); // U+D800 alone, then a line feed
    const QString plain = write("plain", utf16LE(QStringLiteral("a\nB\nc\n")));
    for (const auto& [base, local] : { std::pair { write("lone", lone), plain }, std::pair { plain, write("lone", lone) } }) {
        const MergeLoadOutcome outcome = load(base, local, plain);
        ASSERT_TRUE(outcome.payload);
        EXPECT_FALSE(outcome.payload->baseExcerpt);
        EXPECT_EQ(outcome.payload->base.lines.size(), base == plain ? 3u : 4u);
    }
}

} // namespace
} // namespace tavlon
