/*
 * Checks how two git status texts become a description of what changed, how two such changes merge
 * and which sentence sums one up. derive() compares an older with a newer text and splits the
 * paths into changed and settled ones, while the moved head and the started operation are passed
 * in by the caller. Most tests use texts and changes built by hand; the last one takes its texts
 * from a real repository, where each status has to be read before the next git step alters it.
 */
#include <gtest/gtest.h>

#include "Git/GitProcess.h"
#include "Git/RepositoryChange.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::GitRepository;

namespace {

using Op = RepositoryChange::Operation;

// A status text as "status --porcelain -z" prints it: each record followed by NUL.
QString status(std::initializer_list<const char16_t*> records)
{
    QString text;
    // fromUtf16() without a length reads a literal up to its terminator, so the NUL that ends a
    // record has to be added separately.
    for (const char16_t* record : records)
        text += QString::fromUtf16(record) + QChar(u'\0');
    return text;
}

RepositoryChange change(QStringList changed, QStringList settled, bool headMoved = false,
                        std::optional<Op> operation = std::nullopt)
{
    return {std::move(changed), std::move(settled), headMoved, operation};
}

// With -z git prints paths unquoted and ends records with NUL, the form that status() builds by
// hand.
QString statusOf(const GitRepository& repository)
{
    return QString::fromUtf8(GitProcess(repository.path())
                                 .run({QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("-z")})
                                 .standardOutput);
}

} // namespace

TEST(RepositoryChange, DeriveComparesPathsByStagingState)
{
    // A record is the index letter, the work tree letter, a space and the path. A path counts as
    // changed when it is new in the newer text or its staging differs: " M" to "M " does, " M" to
    // " D" does not, as both are unstaged. A path found only in the older text is settled.
    struct Case {
        const char* name;
        QString older;
        QString newer;
        QStringList changed;
        QStringList settled;
    };
    // Changed paths keep the newer text's order, settled ones are sorted by code point, capitals
    // first. U+1F600 is stored in UTF-16 as D83D DE00, so comparing code units would wrongly put
    // it before U+FF21. A rename is followed by its old path as a field without status letters;
    // read as a record, "old" would yield a false path.
    const Case cases[] = {
        {"nothing", {}, {}, {}, {}},
        {"same state", status({u" M a"}), status({u" M a"}), {}, {}},
        {"staging a modified file", status({u" M a"}), status({u"M  a"}), {QStringLiteral("a")}, {}},
        {"modified then deleted, both unstaged", status({u" M a"}), status({u" D a"}), {}, {}},
        {"new paths keep git's order", status({u" M m"}), status({u"?? z", u" M m", u"?? b"}),
         {QStringLiteral("z"), QStringLiteral("b")}, {}},
        {"settled paths sorted", status({u" M zeta", u" M alpha", u" M Mid"}), status({}), {},
         {QStringLiteral("Mid"), QStringLiteral("alpha"), QStringLiteral("zeta")}},
        {"code point order beyond the BMP", status({u" M \U0001F600", u" M \uFF21"}), status({}), {},
         {QStringLiteral("\uFF21"), QStringLiteral("\U0001F600")}},
        {"older duplicate: its last record counts", status({u"M  a", u" M a"}), status({u" M a"}), {}, {}},
        {"rename's old path is no record", status({u" M new"}), status({u"R  new", u"old"}), {QStringLiteral("new")}, {}},
    };
    for (const Case& c : cases) {
        const RepositoryChange derived = RepositoryChange::derive(c.older, c.newer, false, std::nullopt);
        EXPECT_EQ(derived.changedPaths, c.changed) << c.name;
        EXPECT_EQ(derived.settledPaths, c.settled) << c.name;
    }
    // Empty texts give no paths, so this shows the head flag and the operation passing through on
    // their own.
    const RepositoryChange passed = RepositoryChange::derive({}, {}, true, Op::rebase);
    EXPECT_TRUE(passed.headMoved);
    EXPECT_EQ(passed.operationStarted, Op::rebase);
}

TEST(RepositoryChange, SummaryTexts)
{
    const QStringList one{QStringLiteral("a")};
    const QStringList three{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // An operation in progress outranks the files, and files outrank a moved head. Changed paths
    // alone read "changed" whether or not the head moved; settled paths alone read "committed" if
    // it did and "no longer changed" if not. With both kinds the counts are added, 1 + 3 = 4, and
    // a path in both lists counts twice, as "2 files moved" shows.
    const std::pair<RepositoryChange, QString> cases[] = {
        {change(one, {}), QStringLiteral("1 file changed")},
        {change(three, {}), QStringLiteral("3 files changed")},
        {change(three, {}, true), QStringLiteral("3 files changed")},
        {change({}, three, true), QStringLiteral("3 files committed")},
        {change({}, one, false), QStringLiteral("1 file no longer changed")},
        {change(one, three, false), QStringLiteral("4 files moved")},
        {change(one, one, true), QStringLiteral("2 files moved")},
        {change({}, {}, true), QStringLiteral("The branch moved")},
        {change({}, {}), QStringLiteral("The repository changed")},
        {change(three, one, true, Op::rebase), QStringLiteral("A rebase is in progress")},
        {change({}, {}, false, Op::merge), QStringLiteral("A merge is in progress")},
        {change({}, {}, false, Op::cherryPick), QStringLiteral("A cherry-pick is in progress")},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(value.summary(), text);

    // A moved head or a started operation is enough to make a change, even without paths.
    EXPECT_TRUE(change({}, {}).isEmpty());
    EXPECT_FALSE(change({}, {}, true).isEmpty());
    EXPECT_FALSE(change({}, {}, false, Op::merge).isEmpty());
    EXPECT_EQ(change(one, three).fileCount(), 4);
}

TEST(RepositoryChange, MergedKeepsOrderAndLetsALaterChangeWin)
{
    const RepositoryChange first = change({QStringLiteral("b"), QStringLiteral("a")}, {QStringLiteral("s"), QStringLiteral("x")});
    const RepositoryChange later =
        change({QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("c")}, {QStringLiteral("t"), QStringLiteral("s")}, true);
    // The first change's paths keep their places and new ones follow: "a" is in both and stays
    // second, then come "x" and "c". Among the settled paths "s" stays ahead of "t", although the
    // later change names "t" first.
    const RepositoryChange merged = first.merged(later);
    EXPECT_EQ(merged.changedPaths, (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("c")}));
    // "x" settled first and then changed again: it is only a changed path.
    EXPECT_EQ(merged.settledPaths, (QStringList{QStringLiteral("s"), QStringLiteral("t")}));
    EXPECT_TRUE(merged.headMoved);
    EXPECT_EQ(merged.operationStarted, std::nullopt);

    // For the operation it is the earlier change that wins; the later one fills in only where
    // there was none.
    EXPECT_EQ(change({}, {}, false, Op::merge).merged(change({}, {}, false, Op::rebase)).operationStarted, Op::merge);
    EXPECT_EQ(change({}, {}).merged(change({}, {}, false, Op::rebase)).operationStarted, Op::rebase);
    EXPECT_EQ(change({}, {}).merged(change({}, {})), change({}, {}));
}

TEST(RepositoryChange, OperationRawValuesAndPhrases)
{
    // Raw values must match exactly, case included. Git's own spelling "cherry-pick" is refused,
    // and so is "Rebase".
    EXPECT_EQ(RepositoryChange::operationFromRawValue(u"cherryPick"), Op::cherryPick);
    EXPECT_EQ(RepositoryChange::operationFromRawValue(u"cherry-pick"), std::nullopt);
    EXPECT_EQ(RepositoryChange::operationFromRawValue(u"merge"), Op::merge);
    EXPECT_EQ(RepositoryChange::operationFromRawValue(u"Rebase"), std::nullopt);
    EXPECT_EQ(RepositoryChange::rawValue(Op::rebase), QStringLiteral("rebase"));
    EXPECT_EQ(RepositoryChange::phrase(Op::cherryPick), QStringLiteral("A cherry-pick"));
}

TEST(RepositoryChange, CommittingAndDiscardingInARealRepository)
{
    GitRepository repository;
    repository.write(QStringLiteral("a.txt"), "1\n");
    repository.write(QStringLiteral("b.txt"), "1\n");
    repository.commitAll(QStringLiteral("first"));

    // Both files are committed at this point, so the status holds no records.
    const QString clean = statusOf(repository);
    repository.write(QStringLiteral("a.txt"), "2\n");
    repository.write(QStringLiteral("b.txt"), "2\n");
    const QString edited = statusOf(repository);
    EXPECT_EQ(RepositoryChange::derive(clean, edited, false, std::nullopt).summary(), QStringLiteral("2 files changed"));

    repository.git({QStringLiteral("add"), QStringLiteral("a.txt")});
    const QString staged = statusOf(repository);
    // Staging turns the record of a.txt from " M" into "M ", while b.txt stays " M" and is not
    // reported.
    EXPECT_EQ(RepositoryChange::derive(edited, staged, false, std::nullopt).changedPaths, QStringList{QStringLiteral("a.txt")});

    repository.git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("a")});
    const QString committed = statusOf(repository);
    // The true has to come from the caller: a.txt vanishes from the status after a commit just as
    // after a discard, and the two texts alone can't tell which it was.
    EXPECT_EQ(RepositoryChange::derive(staged, committed, true, std::nullopt).summary(), QStringLiteral("1 file committed"));

    // This throws away the edit to b.txt. The path settles as in the commit above, but with the
    // head unmoved the sentence is a different one.
    repository.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--"), QStringLiteral("b.txt")});
    EXPECT_EQ(RepositoryChange::derive(committed, statusOf(repository), false, std::nullopt).summary(),
              QStringLiteral("1 file no longer changed"));
}
