// The git banner of a merge: the sentence and chips from git's state, the commits' details, and
// through the real merge view on a conflicted repository.

#include "Merge/MergeGitBanner.h"
#include "Merge/MergeView.h"
#include "Merge/MergeViewModel.h"
#include "Settings/DiffSettings.h"
#include "Support/DateText.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtGui/QTextDocument>
#include <QtWidgets/QLabel>

namespace tavlon {
namespace {

using testing::GitRepository;
using testing::TempFolder;
using testing::waitUntil;

using Chip = MergeGitBanner::Chip;
using Operation = MergeGitContext::Operation;

// Keeps the list's order, so the comparisons below check the order of the chips as well as which
// ones are there. An id joins the kind and the name: "branch-main", "head-HEAD".
QStringList chipIDs(const QList<Chip>& chips)
{
    QStringList ids;
    for (const Chip& chip : chips)
        ids.append(chip.id());
    return ids;
}

// The chips a side of a banner shows, by identity.
QStringList shownChips(const QWidget* side)
{
    QStringList ids;
    // The search goes through all levels below the side, and each chip widget carries its id as
    // its accessible name. That makes this list comparable with the one chipIDs builds from the
    // chip values. The side is dereferenced unchecked, so callers assert it first.
    for (const QWidget* chip : side->findChildren<QWidget*>(QStringLiteral("tavlon.merge.gitBanner.chip")))
        ids.append(chip->accessibleName());
    return ids;
}

QString labelText(const QWidget* parent, const char* name)
{
    const auto* label = parent->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}

// Works on values alone: the sentence and the chips come from static functions, and no widget is
// created.
TEST(MergeGitBanner, TheSentenceAndChipsFollowTheOperationAndWhatGitKnows)
{
    // A nullopt stands for something git could not tell. The fields not set here, such as author
    // and subject, keep their defaults.
    const auto context = [](Operation operation, std::optional<QString> current, std::optional<QString> source,
                             std::optional<QString> headHash, std::optional<QString> incomingHash) {
        MergeGitContext value;
        value.operation = operation;
        value.currentBranch = std::move(current);
        value.sourceBranch = std::move(source);
        value.head.shortSHA = std::move(headHash);
        value.incoming.shortSHA = std::move(incomingHash);
        return value;
    };
    // The bold list holds the emphasized pieces of the sentence in reading order; local and
    // incoming hold the chip ids of each side.
    struct Case {
        MergeGitContext context;
        QString sentence;
        QStringList bold;
        QStringList local;
        QStringList incoming;
    };
    // The rows drop one fact after another. A hash appears only behind a branch name: in the
    // second row 9abc is known, but without a source branch the text says "the incoming changes"
    // and the side has no chip. In the third row the missing current branch removes the whole
    // "into" part, although the hash of HEAD is known. The HEAD chip stays in every row.
    const Case cases[] = {
        { context(Operation::merge, "main", "feature", "5d6e7f8", "1a2b3c4"),
            "Merging branch feature (1a2b3c4) into branch main (5d6e7f8)", { "feature", "main" },
            { "branch-main", "head-HEAD" }, { "branch-feature" } },
        { context(Operation::rebase, "main", std::nullopt, std::nullopt, "9abc"),
            "Rebasing the incoming changes into branch main", { "main" }, { "branch-main", "head-HEAD" }, {} },
        { context(Operation::cherryPick, std::nullopt, "topic", "5d6e7f8", std::nullopt), "Cherry-picking branch topic",
            { "topic" }, { "head-HEAD" }, { "branch-topic" } },
        { context(Operation::merge, std::nullopt, std::nullopt, std::nullopt, std::nullopt), "Merging the incoming changes",
            {}, { "head-HEAD" }, {} },
    };
    for (const Case& test : cases) {
        const MergeGitBanner::Sentence sentence = MergeGitBanner::sentence(test.context);
        EXPECT_EQ(sentence.text, test.sentence);
        QStringList bold;
        // Each emphasis is a start and a length within the text. In the first row, "Merging branch
        // " takes 15 characters, so the source branch is start 15, length 7, and cutting that out
        // gives "feature"; "main" is start 45, length 4.
        for (const auto& [start, length] : sentence.emphasis)
            bold.append(sentence.text.mid(start, length));
        // The loop goes on after a failed expectation, so the sentence is printed to tell which
        // row failed.
        EXPECT_EQ(bold, test.bold) << test.sentence.toStdString();
        EXPECT_EQ(chipIDs(MergeGitBanner::localChips(test.context)), test.local) << test.sentence.toStdString();
        EXPECT_EQ(chipIDs(MergeGitBanner::incomingChips(test.context)), test.incoming) << test.sentence.toStdString();
    }
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((Chip { "main", Chip::Kind::branch }).toolTip(), QStringLiteral("Branch main"));
    EXPECT_EQ((Chip { "HEAD", Chip::Kind::head }).toolTip(), QStringLiteral("Current HEAD"));
}

TEST(MergeGitBanner, CommitDetailsShowWhatTheCommitHasAsPlainText)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Only the day matters for the short form. If the test runs before 09:05 this moment is still
    // ahead, and the time alone is expected all the same.
    const QDateTime morning(now.date(), QTime(9, 5, 7));
    const QDateTime yesterday(now.date().addDays(-1), QTime(14, 30));
    // The dates go in as UTC and are expected in local time. Two hours east of UTC, 07:05:07 goes
    // in and 09:05:07 must come out. A moment on the day of "now" shows the time with seconds, one
    // on the day before shows its date too.
    EXPECT_EQ(MergeGitBanner::dateText(morning.toUTC(), now), QStringLiteral("09:05:07"));
    EXPECT_EQ(MergeGitBanner::dateText(yesterday.toUTC(), now), mediumDateShortTimeText(yesterday));
    // Makes sure the two forms differ, as otherwise the line above would also pass for a time
    // without its date.
    EXPECT_NE(mediumDateShortTimeText(yesterday), yesterday.toString(QStringLiteral("HH:mm:ss")));

    // The outside texts contain markup characters, to show whether any of them gets interpreted.
    // The operation keeps its default, for which the title below is expected to say Merge.
    MergeGitContext context;
    context.currentBranch = QStringLiteral("<b>main</b>");
    context.sourceBranch = QStringLiteral("feature");
    context.head.authorName = QStringLiteral("Grace <i>Hopper</i>");
    context.head.subject = QStringLiteral("<a href=\"x\">fix</a> & more");
    context.head.shortSHA = QStringLiteral("5d6e7f80");
    context.head.authorDate = morning.toUTC();
    // The incoming commit has nothing: a dash for its author, and no subject, hash or date.
    MergeGitBanner banner;
    banner.setContext(context);
    banner.resize(1200, 60);
    const QWidget* local = banner.findChild<QWidget*>(QStringLiteral("tavlon.merge.gitBanner.local"));
    const QWidget* incoming = banner.findChild<QWidget*>(QStringLiteral("tavlon.merge.gitBanner.incoming"));
    ASSERT_TRUE(local && incoming);
    // text() returns the raw string however the label renders it, so these comparisons alone would
    // not notice interpreted tags. The check of the text format below covers that, since a QLabel
    // by default detects rich text by itself.
    EXPECT_EQ(labelText(local, "tavlon.merge.gitBanner.author"), QStringLiteral("Grace <i>Hopper</i>"));
    EXPECT_EQ(labelText(local, "tavlon.merge.gitBanner.subject"), QStringLiteral("<a href=\"x\">fix</a> & more"));
    EXPECT_EQ(labelText(local, "tavlon.merge.gitBanner.hash"), QStringLiteral("5d6e7f80"));
    EXPECT_EQ(labelText(local, "tavlon.merge.gitBanner.date"), QStringLiteral("09:05:07"));
    EXPECT_EQ(labelText(local, "tavlon.merge.gitBanner.chipText"), QStringLiteral("<b>main</b>"));
    // Every label with a text (the others show a symbol) takes it as plain text.
    for (const QLabel* label : banner.findChildren<QLabel*>())
        if (!label->text().isEmpty())
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    EXPECT_EQ(shownChips(local), (QStringList { "branch-<b>main</b>", "head-HEAD" }));
    // Tooltips show outside text as it is: what they display is the text itself.
    const auto shownToolTip = [](const QWidget* widget) {
        // Reads the tooltip as rich text, the way Qt shows one with tags. An escaped "&lt;b&gt;"
        // comes back as the visible "<b>", while a raw tag would disappear and leave "Branch
        // main".
        QTextDocument document;
        document.setHtml(widget->toolTip());
        return document.toPlainText();
    };
    EXPECT_EQ(shownToolTip(local->findChild<QWidget*>(QStringLiteral("tavlon.merge.gitBanner.subject"))),
        QStringLiteral("<a href=\"x\">fix</a> & more"));
    EXPECT_EQ(shownToolTip(local->findChild<QWidget*>(QStringLiteral("tavlon.merge.gitBanner.chip"))),
        QStringLiteral("Branch <b>main</b>"));
    EXPECT_EQ(shownChips(incoming), (QStringList { "branch-feature" }));
    EXPECT_EQ(labelText(incoming, "tavlon.merge.gitBanner.author"), QStringLiteral("\u2014"));
    // These labels must not exist at all; an empty one would fail here too.
    for (const char* absent :
        { "tavlon.merge.gitBanner.subject", "tavlon.merge.gitBanner.hash", "tavlon.merge.gitBanner.date" })
        EXPECT_FALSE(incoming->findChild<QLabel*>(QString::fromLatin1(absent))) << absent;
    EXPECT_EQ(labelText(&banner, "tavlon.merge.gitBanner.title"), QStringLiteral("Conflict during Merge"));

    // A sentence too long for its width takes two lines at most.
    context.sourceBranch = QStringLiteral("a-branch-with-a-very-long-name-for-a-feature that-goes-on and on and on");
    banner.setContext(context);
    const QWidget* sentence = banner.findChild<QWidget*>(QStringLiteral("tavlon.merge.gitBanner.sentence"));
    ASSERT_TRUE(sentence);
    // The minimum height serves as the height of one line, which keeps the check independent of
    // the font. At 2000 pixels the sentence fits on one line; at 60 it would need far more than
    // two, yet the height stops at two.
    const int line = sentence->minimumSizeHint().height();
    EXPECT_EQ(sentence->heightForWidth(2000), line);
    EXPECT_EQ(sentence->heightForWidth(60), 2 * line);
}

// A real merge of feature into main that stops on a conflict, opened as git's merge tool opens it.
TEST(MergeGitBanner, TheMergeViewShowsTheConflictedMergeOfARepository)
{
    GitRepository repository;
    // Both branches will change the second line of this base, which is what makes the merge
    // conflict.
    repository.write(QStringLiteral("f.txt"), "a\nb\n");
    repository.commitAll(QStringLiteral("base"));
    const QDateTime now = QDateTime::currentDateTime();
    // Commits everything with a given author and author date. The date is passed as seconds since
    // the epoch, so it names an exact moment whatever the time zone. The returned hash is
    // abbreviated to 8 characters, or more if git needs them to be unique, and trimmed of its
    // newline for comparison with the banner.
    const auto commit = [&](const char* author, const QDateTime& date, const QString& subject) {
        repository.git({ "add", "-A" });
        repository.git({ "commit", "-q", "--author", QString::fromLatin1(author), "--date",
            QStringLiteral("%1 +0000").arg(date.toSecsSinceEpoch()), "-m", subject });
        return QString::fromUtf8(repository.git({ "log", "-1", "--abbrev=8", "--format=%h" })).trimmed();
    };
    repository.git({ "checkout", "-q", "-b", "feature" });
    repository.write(QStringLiteral("f.txt"), "a\nfeature\n");
    const QString featureHash = commit("Ada Lovelace <ada@example.com>", QDateTime(now.date(), QTime(9, 5, 7)),
        QStringLiteral("Teach the engine <b>analysis</b>"));
    // Must follow the commit on feature: going back to main restores the base text, and the next
    // change then starts from the same parent.
    repository.git({ "checkout", "-q", "main" });
    repository.write(QStringLiteral("f.txt"), "a\nmain\n");
    // The two commits fall on different days, so the view has to show both forms of date, one on
    // each side.
    const QDateTime yesterday(now.date().addDays(-1), QTime(14, 30));
    const QString mainHash = commit("Grace Hopper <grace@example.com>", yesterday, QStringLiteral("Main's own change"));
    // A conflict makes git exit with a non-zero code and leaves the merge in progress in the
    // repository, the state the rest of the test depends on.
    QProcess merge;
    merge.setWorkingDirectory(repository.path());
    merge.start(QStringLiteral("git"), { "merge", "-q", "feature" });
    ASSERT_TRUE(merge.waitForFinished(30000));
    ASSERT_NE(merge.exitCode(), 0); // stopped on the conflict

    // The three input versions lie outside the repository and repeat the committed texts. Only the
    // output path leads into it, so what the banner knows of branches and commits has to be found
    // from there.
    TempFolder folder;
    const auto write = [&](const char* name, const char* text) { return folder.write(QString::fromLatin1(name), text); };
    DiffSettings settings { folder.filePath(QStringLiteral("preferences.json")), std::nullopt };
    MergeViewModel::Environment environment;
    environment.isJobMerge = [](const QUuid&) { return true; };
    auto model = std::make_shared<MergeViewModel>(
        ComparisonSession { QUuid::createUuid(),
            ComparisonRequest::merge(write("base.txt", "a\nb\n"), write("local.txt", "a\nmain\n"),
                write("remote.txt", "a\nfeature\n"), repository.path() + QStringLiteral("/f.txt"), QUuid()) },
        settings, std::move(environment));
    // The window owns the view. Declared after the model, the settings and the folders, it is
    // destroyed before them.
    QWidget window;
    auto* view = new MergeView(model, settings, QStringLiteral("f.txt"), &window);
    window.resize(1400, 600);
    view->resize(1400, 600);
    window.show();
    auto* banner = view->findChild<MergeGitBanner*>();
    ASSERT_TRUE(banner);
    // The banner widget exists from the start, but its content has to wait until the model is
    // ready and the banner is no longer hidden within the view.
    ASSERT_TRUE(waitUntil([&] { return model->isReady() && banner->isVisibleTo(view); }, 30000));

    EXPECT_EQ(labelText(banner, "tavlon.merge.gitBanner.title"), QStringLiteral("Conflict during Merge"));
    const QWidget* sentence = banner->findChild<QWidget*>(QStringLiteral("tavlon.merge.gitBanner.sentence"));
    ASSERT_TRUE(sentence);
    // The source's hash comes first and that of HEAD second, the reverse of the order in which the
    // sides are checked below.
    EXPECT_EQ(sentence->accessibleName(),
        QStringLiteral("Merging branch feature (%1) into branch main (%2)").arg(featureHash, mainHash));
    const QWidget* local = banner->findChild<QWidget*>(QStringLiteral("tavlon.merge.gitBanner.local"));
    const QWidget* incoming = banner->findChild<QWidget*>(QStringLiteral("tavlon.merge.gitBanner.incoming"));
    EXPECT_EQ(shownChips(local), (QStringList { "branch-main", "head-HEAD" }));
    EXPECT_EQ(shownChips(incoming), (QStringList { "branch-feature" }));
    EXPECT_EQ(labelText(local, "tavlon.merge.gitBanner.author"), QStringLiteral("Grace Hopper"));
    EXPECT_EQ(labelText(local, "tavlon.merge.gitBanner.subject"), QStringLiteral("Main's own change"));
    EXPECT_EQ(labelText(local, "tavlon.merge.gitBanner.hash"), mainHash);
    EXPECT_EQ(labelText(local, "tavlon.merge.gitBanner.date"), mediumDateShortTimeText(yesterday));
    // Only the name is shown; the address given to the commit is left out.
    EXPECT_EQ(labelText(incoming, "tavlon.merge.gitBanner.author"), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(labelText(incoming, "tavlon.merge.gitBanner.subject"), QStringLiteral("Teach the engine <b>analysis</b>"));
    EXPECT_EQ(labelText(incoming, "tavlon.merge.gitBanner.date"), QStringLiteral("09:05:07"));

    // Under the banner the columns are named after the branches, around the output file.
    const QWidget* columns = view->findChild<QWidget*>(QStringLiteral("tavlon.merge.header"));
    ASSERT_TRUE(columns);
    // Labels come in the order of the child objects, not by their place on the screen, so both
    // versions precede the output's folder and file name. The folder is read from the repository's
    // path, as it is not a fixed name.
    QStringList names;
    for (const QLabel* label : columns->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            names.append(label->text());
    EXPECT_EQ(names, (QStringList { "Version from main", "Version from feature",
                         QFileInfo(repository.path()).fileName(), "f.txt" }));
    // Top to bottom: the title row with the toolbar, the banner, the columns' names.
    const auto top = [&](const QWidget* widget) { return widget->mapTo(view, QPoint(0, 0)).y(); };
    EXPECT_LT(top(view->findChild<QWidget*>(QStringLiteral("tavlon.merge.toolbar"))), top(banner));
    EXPECT_LT(top(banner), top(columns));
}

} // namespace
} // namespace tavlon
