/*
 * Drives a comparison model through loading, refusal, recomparison and reveals, and checks the
 * outcome through its getters and the fields it announces. The fixture writes small files into a
 * temporary folder, builds models on them and appends announced fields to one list, so a test can
 * count notifications. Loads finish later than the call that starts them: a test must wait for
 * isLoading to turn false before it reads a result. Where a test has to show that a dropped load
 * leaves no trace, it drains the work pool first and runs the event loop after that.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtCore/QThreadPool>

#include <memory>

#include "Comparison/FileDiffViewModel.h"
#include "Settings/DiffSettings.h"
#include "TestSupport.h"
#include "Support/WorkPool.h"

using namespace tavlon;
using tavlon::testing::TempFolder;
using tavlon::testing::waitUntil;
using Field = FileDiffViewModel::Field;
using State = FileDiffViewModel::State;

namespace {

// Log lines of the "FileDiffViewModel" category while it lives.
class LogCapture {
public:
    // The list is static and outlives the object, so it is emptied here; otherwise lines from an
    // earlier capture would be counted again.
    LogCapture()
    {
        lines().clear();
        // The handler is process-wide. While it is installed, messages of other categories are
        // neither kept nor passed on to the previous handler.
        previous_ = qInstallMessageHandler(&LogCapture::handle);
        QLoggingCategory::setFilterRules(QStringLiteral("dev.hollowmere.tavlon.FileDiffViewModel.info=true"));
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous_);
        // Replaces the rule set by the constructor. Rules that other code had set through the same
        // call earlier are not brought back.
        QLoggingCategory::setFilterRules(QString());
    }
    // Qt takes the handler as a plain function pointer, which carries no object, so the lines have
    // to be reachable without an instance.
    static QStringList& lines()
    {
        static QStringList value;
        return value;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        // The category is a C string; wrapping it in QByteArray compares the characters instead of
        // the two pointers.
        if (QByteArray(context.category) == "dev.hollowmere.tavlon.FileDiffViewModel")
            lines().append(message);
    }
    QtMessageHandler previous_ = nullptr;
};

class FileDiffViewModelTest : public ::testing::Test {
protected:
    // Preferences are kept in the test's own temporary folder, so a setting changed in one test
    // does not reach another.
    FileDiffViewModelTest()
        : settings(folder.filePath("preferences.json"), std::nullopt)
    {
    }

    // Connects before returning, so the notifications of the first load are recorded. Models made
    // in the same test all append to the same list.
    std::unique_ptr<FileDiffViewModel> makeModel(const QString& left, const QString& right)
    {
        ComparisonSession session;
        session.id = QUuid::createUuid();
        session.request = ComparisonRequest::fileDiff(left, right);
        auto model = std::make_unique<FileDiffViewModel>(session, settings);
        // The lambda holds the fixture without a context object, so the connection ends only with
        // the model. Tests keep their models in local variables, which go before the fixture does.
        QObject::connect(model.get(), &FileDiffViewModel::changed, [this](Field field) { changes.append(field); });
        return model;
    }

    // Loads and waits for the outcome to be applied.
    static bool loadAndWait(FileDiffViewModel& model)
    {
        // Works because isLoading is already true when load() returns; otherwise the wait would
        // end at once. A true result means only that the load ended: refused and failed loads
        // return true as well.
        model.load();
        return waitUntil([&] { return !model.isLoading(); });
    }

    // Counts announcements, not distinct values: a field announced twice with the same value
    // counts as two.
    qsizetype count(Field field) const { return changes.count(field); }

    // Must stay above the settings, whose initializer asks the folder for a path; members are
    // built in the order of declaration.
    TempFolder folder;
    DiffSettings settings;
    QList<Field> changes;
};

// Three separate changes among unchanged lines.
const QByteArray threeChangesBefore = "a\nb\nc\nd\ne\nf\ng\nh\ni\n";
const QByteArray threeChangesAfter = "a\nB\nc\nd\nE\nf\ng\nH\ni\n";

} // namespace

// The right file does not exist. A model that read its files on construction would have a failure
// to report instead of the loading state.
TEST_F(FileDiffViewModelTest, AFreshModelReadsNothingUntilLoaded)
{
    const QString left = folder.write("a.txt", "x\n");
    auto model = makeModel(left, folder.filePath("missing.txt"));

    // The state tells what is to be shown, isLoading whether work is under way. Before the first
    // load the state is already loading while the flag is still false.
    EXPECT_EQ(model->state(), State::loading());
    EXPECT_FALSE(model->isLoading());
    EXPECT_FALSE(model->leftDocument() || model->rawLeftDocument() || model->alignment());
    EXPECT_FALSE(model->currentBlockIndex());
    EXPECT_EQ(model->owningSessionID(), model->session().id);
    EXPECT_EQ(model->originalLeftURL(), left);
    EXPECT_EQ(model->changeBlockCount(), 0);

    ComparisonSession session = model->session();
    const QUuid owner = QUuid::createUuid();
    // Without an explicit owner the session's own id serves as the owning id, as checked above; a
    // given owner takes its place.
    EXPECT_EQ(FileDiffViewModel(session, settings, owner).owningSessionID(), owner);
}

TEST_F(FileDiffViewModelTest, TwoTextFilesReachReadyWithDocumentsAndTheFirstBlockSelected)
{
    LogCapture log;
    auto model = makeModel(folder.write("a.txt", threeChangesBefore), folder.write("b.txt", threeChangesAfter));
    ASSERT_TRUE(loadAndWait(*model));

    EXPECT_EQ(model->state(), State::ready());
    // The fluid and unified documents, maps and the unified span source wait until their layout
    // is shown.
    ASSERT_TRUE(model->leftDocument() && model->rightDocument());
    EXPECT_EQ(model->rightDocument()->text, QStringLiteral("a\nB\nc\nd\nE\nf\ng\nH\ni\n"));
    EXPECT_TRUE(model->leftFile() && model->rightFile() && model->fileDiff());
    ASSERT_TRUE(model->highlighter());
    EXPECT_FALSE(model->fluidMap() || model->unifiedMap() || model->unifiedHighlighter());
    EXPECT_EQ(model->highlighter()->spans(1, DiffPane::right), (std::vector<InlineSpan> { { 0, 1 } }));
    EXPECT_EQ(model->changeBlockCount(), 3);
    EXPECT_EQ(model->currentBlockIndex(), 0);
    // The values are the block, the nonce and the flash flag: block 0 is selected by the first
    // request, and a plain load does not flash it.
    EXPECT_EQ(model->scrollRequest(), (FileDiffViewModel::ScrollRequest { 0, 1, false }));
    EXPECT_FALSE(model->showsProgress());
    EXPECT_FALSE(model->builtFromEditedText());
    EXPECT_GE(model->modelGeneration(), 2);

    ASSERT_EQ(log.lines().size(), 1);
    // The elapsed time varies from run to run, so only its form is matched: digits, a point and
    // one decimal.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Loaded a\\.txt vs b\\.txt in \\d+\\.\\d ms$"))
                    .match(log.lines().first())
                    .hasMatch())
        << log.lines().first().toStdString();
}

TEST_F(FileDiffViewModelTest, IdenticalFilesSelectNoBlock)
{
    auto model = makeModel(folder.write("a.txt", "same\n"), folder.write("b.txt", "same\n"));
    ASSERT_TRUE(loadAndWait(*model));
    EXPECT_EQ(model->state(), State::ready());
    EXPECT_EQ(model->changeBlockCount(), 0);
    EXPECT_FALSE(model->currentBlockIndex());
    EXPECT_FALSE(model->scrollRequest());
}

TEST_F(FileDiffViewModelTest, ASecondLoadStartedBeforeTheFirstFinishesIsTheOnlyOneApplied)
{
    LogCapture log;
    const QString left = folder.write("a.txt", "one\n");
    const QString right = folder.write("b.txt", "first\n");
    auto model = makeModel(left, right);

    // Whether this load reads "first" or "second" depends on timing, since the file is rewritten
    // while it may still be running.
    model->load();
    folder.write("b.txt", "second\n");
    model->load();
    EXPECT_EQ(model->state(), State::loading());
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    // The order matters. The pool must finish first so that the overtaken load can queue whatever
    // it has to deliver; running the event loop then gives that result its chance to be applied.
    tavlon::workPool()->waitForDone();
    QCoreApplication::processEvents();

    EXPECT_EQ(model->rightDocument()->text, QStringLiteral("second\n"));
    // The text alone would not prove the point, as the overtaken load may have read the new file
    // too. One notification and one log line show that a single result was applied.
    EXPECT_EQ(count(Field::rawRightDocument), 1);
    EXPECT_EQ(log.lines().size(), 1);
}

TEST_F(FileDiffViewModelTest, RefusedSidesEmptyTheComparison)
{
    const QString left = folder.write("a.txt", threeChangesBefore);
    const QString right = folder.write("b.txt", threeChangesAfter);
    auto model = makeModel(left, right);
    ASSERT_TRUE(loadAndWait(*model));
    ASSERT_TRUE(model->leftDocument());

    // The length is passed because the bytes contain zeros: without it QByteArray would stop at
    // the first one and write 4 bytes instead of 8.
    folder.write("b.txt", QByteArray("\x89PNG\0\0\0\0", 8));
    const std::int64_t generation = model->modelGeneration();
    ASSERT_TRUE(loadAndWait(*model));
    // Carries both sizes: nine lines of two bytes make 18 on the left, against 8 on the right.
    EXPECT_EQ(model->state(), State::binary(threeChangesBefore.size(), 8));
    EXPECT_FALSE(model->leftDocument() || model->rawLeftDocument() || model->unifiedDocument() || model->alignment()
        || model->fileDiff() || model->leftFile() || model->highlighter() || model->rawHighlighter());
    EXPECT_FALSE(model->currentBlockIndex());
    EXPECT_EQ(model->plans(), CollapsePlans {});
    EXPECT_GT(model->modelGeneration(), generation);

    // A sparse file of 600,000,000 bytes is refused by its size alone.
    QFile huge(right);
    // resize() extends the file without writing its contents, which keeps the test quick.
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(600000000));
    huge.close();
    ASSERT_TRUE(loadAndWait(*model));
    // The second number is the limit, 512 MiB (512 × 1,048,576 bytes); the file's 600,000,000
    // bytes lie above it.
    EXPECT_EQ(model->state(), State::tooLarge(600000000, 536870912));

    QFile::remove(right);
    ASSERT_TRUE(loadAndWait(*model));
    ASSERT_EQ(model->state().kind(), State::Kind::failed);
    EXPECT_FALSE(model->state().as<State::Failed>()->message.isEmpty());
}

TEST_F(FileDiffViewModelTest, ProgressShowsWhenBothFilesAddUpToMoreThanTwoMebibytes)
{
    // 1023 characters and a newline make 1024 bytes, so 1024 repeats give exactly 1 MiB.
    const QByteArray line = QByteArray(1023, 'x') + "\n";
    const QString half = folder.write("half.txt", line.repeated(1024)); // 1 MiB
    const QString halfAndOne = folder.write("half1.txt", line.repeated(1024) + "y"); // 1 MiB + 1
    struct Case {
        QString left;
        QString right;
        bool progress;
    };
    // The limit itself still counts as small: 1 MiB twice is 2,097,152 bytes and shows no
    // progress, one byte more does. In the first case the same file is both sides and is counted
    // twice.
    for (const Case& c : { Case { half, half, false }, Case { half, halfAndOne, true } }) {
        auto model = makeModel(c.left, c.right);
        model->load();
        // Read without waiting, so the decision has to be made before load() returns.
        EXPECT_EQ(model->showsProgress(), c.progress);
        ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
        EXPECT_FALSE(model->showsProgress());
    }
}

TEST_F(FileDiffViewModelTest, ARestoredBlockIsLimitedToTheLastBlock)
{
    auto model = makeModel(folder.write("a.txt", threeChangesBefore), folder.write("b.txt", threeChangesAfter));
    model->setBlockToRestoreAfterLoad(7);
    ASSERT_TRUE(loadAndWait(*model));
    // Block 7 of three is brought down to the last index, 2. The stored wish is used up by the
    // load, so a later load does not jump back to it.
    EXPECT_EQ(model->currentBlockIndex(), 2);
    EXPECT_EQ(model->scrollRequest()->flash, false);
    EXPECT_FALSE(model->blockToRestoreAfterLoad());

    auto same = makeModel(folder.write("c.txt", "x\n"), folder.write("d.txt", "x\n"));
    // With no blocks there is no last one to fall back to: nothing is selected, yet the stored
    // index is still dropped.
    same->setBlockToRestoreAfterLoad(7);
    ASSERT_TRUE(loadAndWait(*same));
    EXPECT_FALSE(same->currentBlockIndex());
    EXPECT_FALSE(same->blockToRestoreAfterLoad());
}

TEST_F(FileDiffViewModelTest, APendingChangeRevealWaitsForTheFirstLoadThatReadsBothSides)
{
    const QString left = folder.write("a.txt", threeChangesBefore);
    const QString right = folder.write("b.txt", QByteArray("\0\1\2", 3));
    auto model = makeModel(left, right);
    model->revealChange(FileDiffViewModel::ChangeEdge::last);

    ASSERT_TRUE(loadAndWait(*model));
    EXPECT_EQ(model->state().kind(), State::Kind::binary);
    // A binary side has no changes to reveal, so the wish survives that load and is met by the
    // next one that yields a comparison.
    EXPECT_EQ(model->pendingChangeReveal(), FileDiffViewModel::ChangeEdge::last);

    folder.write("b.txt", threeChangesAfter);
    ASSERT_TRUE(loadAndWait(*model));
    EXPECT_FALSE(model->pendingChangeReveal());
    EXPECT_EQ(model->currentBlockIndex(), 2);
    EXPECT_TRUE(model->scrollRequest()->flash);

    // A failed load, unlike a binary one, drops the pending reveal.
    auto failing = makeModel(folder.filePath("missing.txt"), right);
    failing->revealChange(FileDiffViewModel::ChangeEdge::first);
    ASSERT_TRUE(loadAndWait(*failing));
    EXPECT_EQ(failing->state().kind(), State::Kind::failed);
    EXPECT_FALSE(failing->pendingChangeReveal());
}

TEST_F(FileDiffViewModelTest, ARecompareKeepsTheShownComparisonReadyUntilTheNewOneIsApplied)
{
    // The sides differ only in trailing spaces: one block under the starting rule, none once
    // trailing whitespace is ignored.
    auto model = makeModel(folder.write("a.txt", "x  \n"), folder.write("b.txt", "x\n"));
    ASSERT_TRUE(loadAndWait(*model));
    ASSERT_EQ(model->changeBlockCount(), 1);
    const auto shown = model->leftDocument();

    changes.clear();
    model->setWhitespace(DiffOptions::Whitespace::ignoreTrailing);
    // These checks must come before the wait. They show that the old document stays in place while
    // the new comparison is still being computed.
    EXPECT_TRUE(model->isLoading());
    EXPECT_EQ(model->state(), State::ready());
    EXPECT_EQ(model->leftDocument(), shown);
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }));
    EXPECT_EQ(model->changeBlockCount(), 0);
    // The state was ready before and after, and the recompare did not pass through loading in
    // between, which would have been announced.
    EXPECT_EQ(count(Field::state), 0);
    EXPECT_EQ(count(Field::whitespace), 1);

    // The same rule again neither notifies nor loads.
    model->setWhitespace(DiffOptions::Whitespace::ignoreTrailing);
    EXPECT_FALSE(model->isLoading());
    EXPECT_EQ(count(Field::whitespace), 1);
}

TEST_F(FileDiffViewModelTest, EditedPaneTextIsComparedInPlaceOfTheFile)
{
    const QString left = folder.write("a.txt", "one\r\ntwo\r\n");
    const QString right = folder.write("b.txt", "one\r\ntwo\r\n");
    auto model = makeModel(left, right);
    ASSERT_TRUE(loadAndWait(*model));
    ASSERT_EQ(model->changeBlockCount(), 0);

    QObject editor;
    model->setPaneContentProvider(
        [](DiffPane pane) {
            // Only the left pane gets marked as edited, so the text offered for the right one must
            // not turn up in the result.
            return pane == DiffPane::left ? QStringList { "one", "TWO" } : QStringList { "unused" };
        },
        &editor);
    model->setDirty(true, DiffPane::left);
    ASSERT_TRUE(loadAndWait(*model));

    // The provider returns lines without endings. The bytes are put together with the file's own
    // CRLF, while the document's text below uses a bare newline.
    EXPECT_EQ(model->pendingLeftData(), QByteArray("one\r\nTWO\r\n"));
    EXPECT_FALSE(model->pendingRightData());
    EXPECT_TRUE(model->builtFromEditedText());
    EXPECT_EQ(model->changeBlockCount(), 1);
    EXPECT_EQ(model->leftDocument()->text, QStringLiteral("one\nTWO\n"));
    EXPECT_FALSE(model->didCaptureSinceLoad());

    QObject other;
    model->clearPaneContentProvider(&other); // not the owner: stays
    EXPECT_TRUE(model->hasPaneContentProvider());
    model->clearPaneContentProvider(&editor);
    EXPECT_FALSE(model->hasPaneContentProvider());
}

TEST_F(FileDiffViewModelTest, SelectingTheCurrentBlockAgainStillPublishesANewRequest)
{
    auto model = makeModel(folder.write("a.txt", threeChangesBefore), folder.write("b.txt", threeChangesAfter));
    ASSERT_TRUE(loadAndWait(*model));
    changes.clear();

    model->selectBlock(0, true);
    // The index was 0 already, so it is not announced again. The nonce goes from 1 to 2, which
    // makes a repeated request differ from the one before.
    EXPECT_EQ(count(Field::currentBlockIndex), 0);
    EXPECT_EQ(count(Field::scrollNonce), 1);
    EXPECT_EQ(model->scrollRequest(), (FileDiffViewModel::ScrollRequest { 0, 2, true }));

    // The blocks run from 0 to 2, so these are the nearest indexes outside. Both are ignored and
    // the nonce stays at 2.
    for (std::int64_t outside : { std::int64_t(-1), std::int64_t(3) })
        model->selectBlock(outside, true);
    EXPECT_EQ(model->scrollNonce(), 2);
}

TEST_F(FileDiffViewModelTest, SoftWrapIsTakenFromTheSettingsAtTheFirstLoadOnly)
{
    settings.setWrapDefault(WrapDefault::never);
    auto model = makeModel(folder.write("a.txt", "x\n"), folder.write("b.txt", "y\n"));
    ASSERT_TRUE(loadAndWait(*model));
    EXPECT_FALSE(model->softWrap());
    EXPECT_TRUE(model->didResolveWrap());

    model->setSoftWrap(true);
    EXPECT_FALSE(model->isLoading()); // clean: no reload
    // The default still says no wrapping, so a second load that consulted it again would undo the
    // choice made by hand above.
    settings.setWrapDefault(WrapDefault::never);
    ASSERT_TRUE(loadAndWait(*model));
    EXPECT_TRUE(model->softWrap());

    // Prose wrapping wraps a file without a language.
    settings.setWrapDefault(WrapDefault::prose);
    auto plain = makeModel(folder.write("c.txt", "x\n"), folder.write("d.txt", "y\n"));
    ASSERT_TRUE(loadAndWait(*plain));
    EXPECT_TRUE(plain->softWrap());
}

TEST_F(FileDiffViewModelTest, APendingLineRevealHappensWhenTheComparisonIsReady)
{
    auto model = makeModel(folder.write("a.txt", threeChangesBefore), folder.write("b.txt", threeChangesAfter));
    model->revealLineWhenLoaded(4, DiffPane::right);
    // Asked for before any load, the line is only remembered; the load then turns it into a reveal
    // with nonce 1 and clears it.
    EXPECT_EQ(model->pendingCommentReveal(), (FileDiffViewModel::PendingReveal { 4, DiffPane::right }));
    ASSERT_TRUE(loadAndWait(*model));
    EXPECT_FALSE(model->pendingCommentReveal());
    EXPECT_EQ(model->lineReveal(), (FileDiffViewModel::LineReveal { 4, DiffPane::right, 1 }));
}

TEST_F(FileDiffViewModelTest, AUnifiedRevealIsPublishedOnTheSingleColumn)
{
    // Set before the load, because the unified rows are built only for the layout in use.
    settings.setViewMode(DiffViewMode::unified);
    auto model = makeModel(folder.write("a.txt", threeChangesBefore), folder.write("b.txt", threeChangesAfter));
    ASSERT_TRUE(loadAndWait(*model));
    // Rows: a, b, B, c, d, e, E, f, g, h, H, i.
    EXPECT_EQ(model->unifiedRow(4, DiffPane::left), 5);
    EXPECT_EQ(model->unifiedRow(4, DiffPane::right), 6);
    EXPECT_EQ(model->unifiedRow(0, DiffPane::right), 0);
    // The text has nine lines, 0 to 8; its final newline does not count as a tenth.
    EXPECT_FALSE(model->unifiedRow(9, DiffPane::right));

    model->revealLine(4, DiffPane::right);
    EXPECT_EQ(model->lineReveal(), (FileDiffViewModel::LineReveal { 6, DiffPane::left, 1 }));
    model->revealLine(40, DiffPane::right); // no such line: nothing
    EXPECT_EQ(model->lineRevealNonce(), 1);
}

TEST_F(FileDiffViewModelTest, AFailedComparisonLoadsAgainFromLoadingAndDocumentsNotifyEveryWrite)
{
    auto model = makeModel(folder.filePath("missing.txt"), folder.write("b.txt", "x\n"));
    ASSERT_TRUE(loadAndWait(*model));
    ASSERT_TRUE(loadAndWait(*model));
    EXPECT_EQ(model->state().kind(), State::Kind::failed);
    // The first load starts from a state that is loading already, so only its failure is
    // announced; the second announces the way back and the new failure.
    EXPECT_EQ(count(Field::state), 3); // failed, loading, failed
    EXPECT_EQ(count(Field::leftDocument), 2); // emptied twice, notified twice
}

TEST_F(FileDiffViewModelTest, ReleasingTheModelDuringALoadDropsTheResult)
{
    LogCapture log;
    auto model = makeModel(folder.write("a.txt", "x\n"), folder.write("b.txt", "y\n"));
    model->load();
    // Destroys the model while its load may still be running on the pool.
    model.reset();
    tavlon::workPool()->waitForDone();
    QCoreApplication::processEvents();
    // A result that is applied leaves a "Loaded" line, as the tests above show, so an empty log
    // means the result was dropped.
    EXPECT_TRUE(log.lines().isEmpty());
}
