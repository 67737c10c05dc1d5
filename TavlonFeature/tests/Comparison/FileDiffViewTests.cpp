/*
 * Tests the comparison view from its building blocks up: first the functions that turn plain
 * values into texts and menu records, then the per-window registry those records are published to,
 * and last the view on a model with real files. A record bundles flags with callbacks; the view
 * builds it from edit states and operations, publishes it while shown and withdraws it when
 * hidden. Tests replace single operations with counters or lists to see where a command ends up,
 * and dialogs go to a fake presenter. On a real comparison the first load must have finished, and
 * the view been refreshed, before widgets are read.
 */
#include <gtest/gtest.h>

#include <QtCore/QUuid>
#include <QtGui/QImage>
#include <QtGui/QRegion>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QToolButton>

#include <memory>

#include "../Windows/FakeAlertPresenter.h"
#include "../Windows/RealAlertCheck.h"
#include "Comparison/FileDiffView.h"
#include "Comparison/LoadStateView.h"
#include "OpaqueCover.h"
#include "Panes/DiffTextView.h"
#include "Settings/DiffSettings.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::FakeAlertPresenter;
using tavlon::testing::TempFolder;
using tavlon::testing::waitUntil;
using PaneEditState = FileDiffViewModel::PaneEditState;

namespace {

// --- Texts and record builders ---------------------------------------------------------------

TEST(FileDiffViewTextsTest, BannerReloadMessageSubtitleAndCaption)
{
    // The verb follows the number of names: one file "has" unsaved changes, two "have".
    EXPECT_EQ(FileDiffView::reloadConfirmationMessage({ "x.txt" }),
        "x.txt has unsaved changes. Reloading re-reads the files as they are on disk.");
    EXPECT_EQ(FileDiffView::reloadConfirmationMessage({ "x.txt", "y.txt" }),
        "x.txt and y.txt have unsaved changes. Reloading re-reads the files as they are on disk.");
    EXPECT_EQ(FileDiffView::reloadConfirmationTitle, "Reload from disk and discard your edits?");

    // A no-break space is not an empty string but shows nothing. The subtitle uses it for "nothing
    // to say", and the caption then leaves out the dash as well.
    const QString blank(QChar(0x00A0));
    EXPECT_EQ(FileDiffView::subtitle(std::nullopt, ComparisonState::loading(), "1 Change"), blank);
    EXPECT_EQ(FileDiffView::subtitle(std::nullopt, ComparisonState::failed("no"), "1 Change"), blank);
    EXPECT_EQ(FileDiffView::subtitle(std::nullopt, ComparisonState::ready(), "1 Change"), "1 Change");
    // A given subtitle wins over the state, even while loading.
    EXPECT_EQ(FileDiffView::subtitle(QString("Review"), ComparisonState::loading(), "1 Change"), "Review");
    EXPECT_EQ(FileDiffView::windowCaption("a.txt ↔ b.txt", blank), "a.txt ↔ b.txt");
    EXPECT_EQ(FileDiffView::windowCaption("a.txt ↔ b.txt", "1 Change"), "a.txt ↔ b.txt \u2014 1 Change");

    // 50000 is the last count that still wraps; from 50001 on wrapping is off even when asked for.
    // The limit never turns it on.
    EXPECT_TRUE(FileDiffView::shownSoftWrap(true, 50000));
    EXPECT_FALSE(FileDiffView::shownSoftWrap(true, 50001));
    EXPECT_FALSE(FileDiffView::shownSoftWrap(false, 10));
}

// One row of the table below: the two pane states and dirty flags go in, the last three fields are
// expected. The final two are compared only when a record is published.
struct SaveRecordCase {
    const char* name;
    PaneEditState left;
    PaneEditState right;
    bool leftDirty;
    bool rightDirty;
    bool published;
    bool hasUnsavedEdits;
    bool hasTwoUnsavedPanes;
};

TEST(FileDiffViewRecordsTest, SaveRecordFollowsTheEditStates)
{
    // The first value of a state says whether the pane can be edited, the third whether it is
    // dirty. An empty state is neither.
    const PaneEditState readOnly {};
    const PaneEditState editable { true, std::nullopt, false, false };
    const PaneEditState dirty { true, std::nullopt, true, false };
    const PaneEditState dirtyReadOnly { false, std::nullopt, true, false };
    const SaveRecordCase cases[] = {
        { "both read-only and clean", readOnly, readOnly, false, false, false, false, false },
        { "editable and clean", editable, editable, false, false, true, false, false },
        { "one dirty pane", dirty, editable, true, false, true, true, false },
        { "both dirty", dirty, dirty, true, true, true, true, true },
        { "dirty but read-only", dirtyReadOnly, readOnly, true, false, true, true, false },
    };
    for (const SaveRecordCase& c : cases) {
        // Built with no operations at all: the flags depend on the states alone, and building a
        // record must not run a callback.
        const auto record
            = FileDiffView::saveEditsAction({ c.left, c.right, c.leftDirty, c.rightDirty, false, {} }, {});
        // A record exists as soon as a pane can be edited or is dirty, so a dirty pane that became
        // read-only can still be saved. ASSERT also protects the access to the record below.
        ASSERT_EQ(record.has_value(), c.published) << c.name;
        if (!record)
            continue;
        EXPECT_EQ(record->hasUnsavedEdits, c.hasUnsavedEdits) << c.name;
        EXPECT_EQ(record->hasTwoUnsavedPanes, c.hasTwoUnsavedPanes) << c.name;
        // No pane is named in the input, and without one there is nothing to save under another
        // name.
        EXPECT_FALSE(record->canSaveAs) << c.name;
    }
}

TEST(FileDiffViewRecordsTest, SaveBothSidesCapturesThenSavesThePanesOfDirtyOriginals)
{
    // The operations write to one list, so the final comparison checks the order of the calls as
    // well as their targets.
    QStringList calls;
    FileDiffView::Operations operations;
    operations.captureEditedText = [&] { calls.append("capture"); };
    operations.save = [&](DiffPane pane, ChangedFileSave) {
        calls.append(pane == DiffPane::left ? "save left" : "save right");
        return true;
    };
    operations.saveDirtyPanes = [&] {
        calls.append("save dirty");
        return true;
    };
    operations.saveSideAs = [&](DiffPane pane) { calls.append(pane == DiffPane::left ? "as left" : "as right"); };
    // The state of the pane on screen, which here holds the left original because the sides are
    // swapped.
    const PaneEditState dirty { true, std::nullopt, true, false };
    // Only the original left file is dirty, and it is shown in the right pane.
    const auto record = FileDiffView::saveEditsAction(
        { PaneEditState { true, std::nullopt, false, false }, dirty, true, false, true, DiffPane::right }, operations);
    ASSERT_TRUE(record);
    // The dirty flag belongs to the left original, yet the save has to go to the right pane, where
    // its text is. The capture comes ahead of it, so that the pane's current text is what gets
    // saved.
    record->saveAll();
    record->saveFocused();
    record->saveAs();
    EXPECT_EQ(calls, QStringList({ "capture", "save right", "save dirty", "as right" }));
    EXPECT_TRUE(record->canSaveAs);
}

// Stored callables cannot be compared, so equality rests on the flags and titles. Publishing a
// record that differs only in its callbacks therefore counts as no change.
TEST(FileDiffViewRecordsTest, RecordsCompareWithoutTheirActions)
{
    SaveEditsAction one { true, false, [] {}, {}, true, {} };
    SaveEditsAction other { true, false, {}, [] {}, true, [] {} };
    EXPECT_EQ(one, other);
    other.hasTwoUnsavedPanes = true;
    EXPECT_NE(one, other);
    // Holds even when one side has a callback and the other has none.
    EXPECT_EQ((DiffNavigationActions { [] {}, {} }), (DiffNavigationActions {}));
    EXPECT_EQ((ReloadFromDiskAction { "Reload Files from Disk", [] {} }),
        (ReloadFromDiskAction { "Reload Files from Disk", {} }));
    EXPECT_NE((ReloadFromDiskAction { "Reload Files from Disk", {} }), (ReloadFromDiskAction { "Rescan Folders", {} }));
    EXPECT_EQ((DiffApplyActions { true, false, [] {}, {} }), (DiffApplyActions { true, false, {}, [] {} }));
}

TEST(FileDiffViewRecordsTest, ApplyRecordNeedsAReadyComparisonWithAnEditablePane)
{
    int applied = 0;
    FileDiffView::Operations operations;
    // Adds 1 for the left pane and 10 for the right, so the sum tells both which pane was applied
    // and how often.
    operations.applyChange = [&](DiffPane pane) { applied += pane == DiffPane::right ? 10 : 1; };
    // The first flag stands for a ready comparison: without it there is no record, whatever the
    // panes allow.
    EXPECT_FALSE(FileDiffView::diffApplyActions({ false, true, true, true, true }, operations));
    // Ready, but neither pane can be edited, so there is nothing to apply a change to.
    EXPECT_FALSE(FileDiffView::diffApplyActions({ true, false, false, true, true }, operations));
    const auto record = FileDiffView::diffApplyActions({ true, false, true, false, true }, operations);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->canApplyLeft);
    EXPECT_TRUE(record->canApplyRight);
    record->applyRight();
    EXPECT_EQ(applied, 10);
}

// A search that records the commands it gets.
class RecordingSearch : public FindCommandSource {
public:
    bool isPresented() const override { return presented; }
    bool hasMatches() const override { return matches; }
    void show() override { calls.append("show"); }
    // Only the sign of the direction is recorded: above zero is the next match, anything else the
    // previous one.
    void step(int direction) override { calls.append(direction > 0 ? "next" : "previous"); }
    void useSelection(const QString& text) override { calls.append("use " + text); }
    void hide() override { calls.append("hide"); }
    bool presented = true;
    bool matches = false;
    QStringList calls;
};

TEST(FileDiffViewRecordsTest, FindCommandsDriveTheSearch)
{
    RecordingSearch search;
    // No search, no record; the menu then has nothing to act on.
    EXPECT_FALSE(findCommands(nullptr));
    QString selection;
    // The function captures the variable by reference and is asked when the command runs. That is
    // why a selection made after the record was built is still used below.
    const auto record = findCommands(&search, [&] { return selection; });
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->isPresented);
    EXPECT_FALSE(record->hasMatches);
    record->find();
    record->findNext();
    record->findPrevious();
    record->useSelection(); // nothing selected: shows the bar
    selection = "needle";
    record->useSelection();
    record->hide();
    EXPECT_EQ(search.calls, QStringList({ "show", "next", "previous", "show", "use needle", "hide" }));
}

// --- The registry ------------------------------------------------------------------------------

TEST(FocusedActionsTest, OnePublisherAtATimeAndOnlyItWithdraws)
{
    // Declared first and parent of the two publishers, so the one not deleted by the test is
    // released with it.
    QWidget window;
    auto* first = new QObject(&window);
    auto* second = new QObject(&window);
    FocusedActions& registry = FocusedActions::of(&window);
    // Any widget inside the window leads to the same registry, so a nested view and its window
    // share one set of records.
    EXPECT_EQ(&FocusedActions::of(new QWidget(&window)), &registry); // one per window
    int changes = 0;
    QObject::connect(&registry, &FocusedActions::changed, [&] { ++changes; });

    FocusedActionRecords records;
    records.reloadFromDisk = ReloadFromDiskAction { "Reload Files from Disk", {} };
    registry.publish(first, records);
    registry.publish(first, records); // equal again: no change
    EXPECT_EQ(changes, 1);
    // Equal records from another publisher still count as a change, because from now on only that
    // publisher can withdraw them.
    registry.publish(second, records);
    EXPECT_EQ(changes, 2);
    // Must have no effect: a view that is hidden late would otherwise remove the records of the
    // one that took over.
    registry.withdraw(first); // not the publisher any more
    EXPECT_TRUE(registry.records().reloadFromDisk);
    // The registry has to notice the destruction by itself, since no withdraw is called. Clearing
    // the records is announced, which makes the third change.
    delete second; // the publisher goes, its records with it
    EXPECT_FALSE(registry.records().reloadFromDisk);
    EXPECT_EQ(registry.publisher(), nullptr);
    EXPECT_EQ(changes, 3);
}

// --- The view on a real comparison -----------------------------------------------------------

class FileDiffViewTest : public ::testing::Test {
protected:
    FileDiffViewTest()
        : settings(folder.filePath("preferences.json"), std::nullopt)
    {
    }

    // Writes both files before it builds the model. It has to run before showReady, which uses the
    // model without checking for null.
    void makeModel(const QByteArray& left, const QByteArray& right, const QString& leftName = "old.txt",
        const QString& rightName = "new.txt")
    {
        folder.write(leftName, left);
        folder.write(rightName, right);
        ComparisonSession session;
        session.id = QUuid::createUuid();
        session.request = ComparisonRequest::fileDiff(folder.filePath(leftName), folder.filePath(rightName));
        model = std::make_unique<FileDiffViewModel>(session, settings);
    }

    // Shows the view in a window and waits for the first load's outcome.
    FileDiffView& showReady(FileDiffView::Options options = FileDiffView::Options())
    {
        // Replaces any presenter in the given options, so a test cannot open a real dialog and
        // wait for an answer.
        options.alerts = &alerts;
        view = new FileDiffView(*model, settings, std::move(options));
        // The window takes ownership of the view; the raw pointer kept here must not be deleted by
        // the fixture.
        window.setCentralWidget(view);
        window.resize(900, 500);
        window.show();
        // isLoading is also false before the load has begun, so on its own it could end the wait
        // too early. The second condition makes sure that the load was started.
        EXPECT_TRUE(waitUntil([&] { return !model->isLoading() && model->didStartLoading(); }, 5000));
        // Brings the widgets up to date at once, so the checks do not depend on when the view
        // would do it.
        view->refresh();
        return *view;
    }

    // The order of these members matters. They are destroyed from the bottom up, so the window
    // goes first and takes the view along, while the model, presenter and settings the view refers
    // to are still alive.
    TempFolder folder;
    DiffSettings settings;
    FakeAlertPresenter alerts;
    std::unique_ptr<FileDiffViewModel> model;
    QMainWindow window;
    FileDiffView* view = nullptr;
};

TEST_F(FileDiffViewTest, AReadyComparisonShowsHeaderPanesAndBottomBar)
{
    makeModel("one\ntwo\nthree\n", "one\n2\nthree\n");
    FileDiffView& shown = showReady();
    ASSERT_EQ(model->state(), ComparisonState::ready());
    EXPECT_TRUE(shown.headerRow()->isVisible());
    EXPECT_EQ(shown.headerRow()->content().leftName, "old.txt");
    EXPECT_EQ(shown.headerRow()->content().rightName, "new.txt");
    EXPECT_EQ(shown.headerRow()->content().leftPath, folder.filePath("old.txt"));
    EXPECT_TRUE(shown.headerRow()->content().onRevealLeft); // the file exists
    EXPECT_TRUE(shown.bottomBar()->isVisible());
    EXPECT_FALSE(shown.identicalBanner()->isVisible());
    EXPECT_FALSE(shown.findBarSlot()->isVisible());
    // Exactly two text panes may exist in the split layout; the object names then tell which is
    // which.
    const QList<DiffTextView*> panes = shown.editor()->findChildren<DiffTextView*>();
    ASSERT_EQ(panes.size(), 2);
    auto* left = shown.editor()->findChild<DiffTextView*>("tavlon.diff.leftPane");
    auto* right = shown.editor()->findChild<DiffTextView*>("tavlon.diff.rightPane");
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left->text(), "one\ntwo\nthree\n");
    EXPECT_EQ(right->text(), "one\n2\nthree\n");
    EXPECT_EQ(shown.subtitleText(), "1 Change");
    EXPECT_EQ(shown.windowTitle(), model->session().title() + " \u2014 1 Change");

    // The menu records are in the window's registry while the view is shown.
    const FocusedActionRecords& records = FocusedActions::of(&window).records();
    ASSERT_TRUE(records.reloadFromDisk);
    EXPECT_EQ(records.reloadFromDisk->title, "Reload Files from Disk");
    EXPECT_TRUE(records.diffNavigation); // there is a change to step to
    ASSERT_TRUE(records.diffSwap); // a plain file comparison
    EXPECT_TRUE(shown.headerRow()->swapButton()->isVisibleTo(shown.headerRow()));
    EXPECT_FALSE(records.blame); // not in a repository
    ASSERT_TRUE(records.diffNavigation->next);
    // The only change is selected already, so the step past the end comes back to index 0.
    records.diffNavigation->next(); // one change: wraps around onto itself
    EXPECT_EQ(model->currentBlockIndex(), 0);
    EXPECT_FALSE(records.saveEdits); // both panes read-only and clean
    EXPECT_FALSE(records.diffApply);
    ASSERT_TRUE(records.findActions); // the model's own search
    EXPECT_FALSE(records.findActions->isPresented);
    EXPECT_FALSE(records.findActions->hasMatches);
    // Hiding is enough to withdraw the records: the view still exists, but the menu must not act
    // on something out of sight.
    shown.hide();
    EXPECT_FALSE(FocusedActions::of(&window).records().reloadFromDisk);
}

TEST_F(FileDiffViewTest, IdenticalFilesShowTheBannerAndPublishNoNavigation)
{
    makeModel("same\n", "same\n");
    FileDiffView& shown = showReady();
    EXPECT_TRUE(shown.identicalBanner()->isVisible());
    EXPECT_EQ(shown.identicalBannerLabel()->text(), "Files are identical");
    // Starts a recompare. The files are still identical, but the banner may no longer claim so:
    // with whitespace ignored it can only say that no differences were found.
    model->setWhitespace(DiffOptions::Whitespace::ignoreAll);
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }, 5000));
    shown.refresh();
    EXPECT_TRUE(shown.identicalBanner()->isVisible());
    EXPECT_EQ(shown.identicalBannerLabel()->text(), "No differences \u2014 whitespace differences are ignored");
    EXPECT_EQ(shown.subtitleText(), "No differences");
    EXPECT_FALSE(shown.records().diffNavigation);
    bool stepped = false;
    // An override given by the owner is used even though this comparison has no change to step to.
    // The view is not shown: its records can be read without a window.
    FileDiffView other(
        *model, settings, { .navigationOverride = DiffNavigationActions { [&] { stepped = true; }, {} } });
    ASSERT_TRUE(other.records().diffNavigation);
    other.records().diffNavigation->next();
    EXPECT_TRUE(stepped);
}

TEST_F(FileDiffViewTest, FindCommandsAreAbsentUnderAnExternalSearch)
{
    makeModel("a\n", "b\n");
    RecordingSearch search;
    // The two views differ only in the external flag. With it the view leaves the find commands to
    // whoever runs the search, so two places do not offer them at once.
    FileDiffView own(*model, settings, { .search = &search });
    EXPECT_TRUE(own.records().findActions);
    FileDiffView driven(*model, settings, { .search = &search, .searchIsExternal = true });
    EXPECT_FALSE(driven.records().findActions);
}

TEST_F(FileDiffViewTest, ABinarySideShowsItsSizesWithoutHeaderOrBottomBar)
{
    // The length is given because the first byte is zero; a plain literal would end up as an empty
    // file. The sizes shown below are these 3 bytes and the 5 of "text" with its newline.
    makeModel(QByteArray("\x00\x01\x02", 3), "text\n");
    FileDiffView& shown = showReady();
    ASSERT_EQ(model->state().kind(), ComparisonState::Kind::binary);
    EXPECT_FALSE(shown.headerRow()->isVisible());
    EXPECT_FALSE(shown.bottomBar()->isVisible());
    EXPECT_TRUE(shown.loadStateView()->isVisible());
    EXPECT_EQ(
        shown.loadStateView()->texts(), QStringList({ "Binary files differ", LoadStateView::binaryDetail(3, 5) }));
    EXPECT_EQ(shown.subtitleText(), QString(QChar(0x00A0)));
    // A dirty side keeps the header.
    model->setDirty(true, DiffPane::left);
    shown.refresh();
    EXPECT_TRUE(shown.headerRow()->isVisible());
}

TEST_F(FileDiffViewTest, ReloadAsksFirstOnlyWithUnsavedEdits)
{
    makeModel("a\n", "b\n", "x.txt", "y.txt");
    int reloads = 0;
    FileDiffView::Options options;
    // Starts from the model's own operations and replaces only the reload, so the first load still
    // runs as usual.
    auto operations = FileDiffView::Operations::of(*model);
    operations.reloadFromDisk = [&] { ++reloads; };
    options.operations = operations;
    FileDiffView& shown = showReady(options);

    const auto records = shown.records();
    ASSERT_TRUE(records.reloadFromDisk && records.reloadFromDisk->reload);
    // Both panes are clean, so the reload runs straight away and no dialog opens.
    records.reloadFromDisk->reload();
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(alerts.opened.isEmpty());

    model->setDirty(true, DiffPane::left);
    shown.requestReload();
    ASSERT_EQ(alerts.opened.size(), 1);
    EXPECT_EQ(alerts.opened[0].messageText, "Reload from disk and discard your edits?");
    EXPECT_EQ(alerts.opened[0].informativeText,
        "x.txt has unsaved changes. Reloading re-reads the files as they are on disk.");
    EXPECT_EQ(alerts.opened[0].buttons, QStringList({ "Discard and Reload", "Cancel" }));
    // Index 1 is "Cancel" in the button list above, so pressing Return keeps the edits.
    tavlon::testing::expectReturnAnswers(alerts.opened[0], 1);
    alerts.answerOpenDialog("Cancel");
    // Still 1 from the reload without a question: cancelling runs nothing.
    EXPECT_EQ(reloads, 1);

    // The left pane is still dirty after the cancelled reload, so the message now names both
    // files.
    model->setDirty(true, DiffPane::right);
    shown.requestReload();
    EXPECT_EQ(alerts.opened.last().informativeText,
        "x.txt and y.txt have unsaved changes. Reloading re-reads the files as they are on disk.");
    alerts.answerOpenDialog("Discard and Reload");
    EXPECT_EQ(reloads, 2);
}

TEST_F(FileDiffViewTest, BlameToggleFlipsTheSettingAndLoadsOrClears)
{
    makeModel("a\n", "b\n");
    QStringList calls;
    auto operations = FileDiffView::Operations::of(*model);
    operations.loadBlame = [&] { calls.append("load"); };
    operations.clearBlame = [&] { calls.append("clear"); };
    // Not shown, so the two toggles are the only source of calls in the list.
    FileDiffView shown(*model, settings, { .operations = operations });
    shown.toggleBlame();
    EXPECT_TRUE(settings.showsBlame());
    shown.toggleBlame();
    EXPECT_FALSE(settings.showsBlame());
    // Switching on loads the blame data, switching off clears it, and each toggle makes a single
    // call.
    EXPECT_EQ(calls, QStringList({ "load", "clear" }));
}

TEST_F(FileDiffViewTest, TheFirstLoadStartsOnceWhenShown)
{
    makeModel("a\n", "b\n");
    int loads = 0;
    auto operations = FileDiffView::Operations::of(*model);
    // Only counts and never reaches the model, so the started mark checked at the end has to be
    // set by the view.
    operations.load = [&] { ++loads; };
    FileDiffView shown(*model, settings, { .operations = operations });
    shown.startLoadingIfNeeded();
    // The second request finds the mark and does nothing. Without it, showing the view again would
    // load the comparison once more.
    shown.startLoadingIfNeeded();
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(model->didStartLoading());
}

// A widget that tells Qt it paints all of its pixels gets nothing filled behind it: a pixel it
// leaves unpainted shows whatever the window held there. The comparison is covered by such widgets
// so that a repaint (a resize) does not fill the window first and paint over it again.
TEST_F(FileDiffViewTest, OpaqueWidgetsPaintEveryPixelAndCoverTheComparison)
{
    QByteArray left;
    QByteArray right;
    for (int line = 0; line < 400; ++line) {
        left += "int value" + QByteArray::number(line) + " = " + QByteArray::number(line * 7) + ";\n";
        // Line numbers 10, 60 and so on up to 360 are replaced, eight changes in all. The other
        // lines are copied from the row just added to the left side, so they stay equal.
        right += line % 50 == 10 ? QByteArray("// changed\n") : left.split('\n')[line] + '\n';
    }
    makeModel(left, right, "old.c", "new.c");
    showReady();
    ASSERT_EQ(model->state(), ComparisonState::ready());
    window.resize(900, 640); // a height change, as when the find bar opens
    // The resize only posts layout requests. Delivering them now gives the child widgets their new
    // sizes before they are drawn and measured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    // Drawn alone over two different backgrounds, such a widget gives the same picture: none of what
    // was behind it shows through, not even through a translucent fill.
    const auto drawnOver = [](QWidget& widget, const QColor& behind) {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(behind);
        // The empty flags leave out two defaults: the window background, which would hide
        // unpainted pixels, and the children, which would paint over them.
        widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags()); // itself alone
        return image;
    };
    QStringList checked;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisible() || !widget->testAttribute(Qt::WA_OpaquePaintEvent) || widget->size().isEmpty())
            continue;
        // Magenta and green are opposites in red, green and blue. A pixel left unpainted, or
        // covered only in part, therefore comes out differently in the two pictures.
        const QImage overMagenta = drawnOver(*widget, QColor(255, 0, 255));
        const QImage overGreen = drawnOver(*widget, QColor(0, 255, 0));
        qint64 showingThrough = 0;
        for (int y = 0; y < overMagenta.height(); ++y)
            for (int x = 0; x < overMagenta.width(); ++x)
                showingThrough += overMagenta.pixel(x, y) != overGreen.pixel(x, y);
        const QString name = QString::fromLatin1(widget->metaObject()->className()) + ' ' + widget->objectName();
        EXPECT_EQ(showingThrough, 0) << qPrintable(name);
        checked << name;
    }
    // Guards the loop above, which would also pass if no widget were opaque. Each of these names
    // must have been checked exactly once.
    for (const char* expected : { "tavlon.diff.changeMap", "tavlon.diff.header", "tavlon.diff.bottomBar" })
        EXPECT_TRUE(checked.filter(QString::fromLatin1(expected)).size() == 1) << expected;

    // Subtracts the area covered by opaque widgets from the window; whatever remains would be
    // filled by the window itself on a repaint.
    EXPECT_TRUE((QRegion(window.rect()) - tavlon::testing::opaqueCover(window)).isEmpty())
        << "the window fills part of the comparison itself";
}

// --- Load states -------------------------------------------------------------------------------

TEST(LoadStateViewTest, TextsOfEachState)
{
    LoadStateView view;
    // Loading alone shows no text, so a short comparison does not flash a message. The second
    // argument asks for the one about large files.
    view.setState(ComparisonState::loading(), false);
    EXPECT_TRUE(view.texts().isEmpty());
    view.setState(ComparisonState::loading(), true);
    EXPECT_EQ(view.texts(), QStringList({ "Comparing large files…" }));
    view.setState(ComparisonState::binary(0, 10), false);
    // An empty side is still listed with its size. The expected text comes from byteCountText, so
    // this checks the wording around the numbers and not their format.
    EXPECT_EQ(view.texts(),
        QStringList(
            { "Binary files differ", LoadStateView::byteCountText(0) + "  vs  " + LoadStateView::byteCountText(10) }));
    view.setState(ComparisonState::tooLarge(600000000, 536870912), false);
    EXPECT_EQ(view.texts(),
        QStringList({ "File is too large to compare",
            LoadStateView::byteCountText(600000000) + " exceeds the " + LoadStateView::byteCountText(536870912)
                + " limit." }));
    view.setState(ComparisonState::failed("first line\nsecond, longer line"), false);
    // The message keeps its line break and stays a single text under the heading.
    EXPECT_EQ(view.texts(), QStringList({ "Couldn\u2019t open the comparison", "first line\nsecond, longer line" }));
    // The alignment may also hold a vertical flag, so the horizontal part is masked out before it
    // is compared.
    EXPECT_EQ(view.findChildren<QLabel*>().last()->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
}

} // namespace
