/*
 * Drives the real bottom bar and toolbar over view models that load small files from the fixture's
 * folder. Hooks connect each widget to its host; the tests fill them with lambdas and fakes that
 * record calls, then click buttons and check texts, tooltips, visibility and what was recorded.
 * Model, settings and fakes are shared by reference, so a test changes them and calls refresh()
 * before it reads the widget, except where the widget has to follow by itself. Loads and swaps
 * finish later, so they are waited for before the next check.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtWidgets/QMenu>

#include <memory>

#include "../Support/ShownToolTip.h"
#include "Comparison/ComparisonBottomBar.h"
#include "Comparison/ComparisonToolbar.h"
#include "Comparison/FileDiffView.h"
#include "Chrome/FilePropertiesPopover.h"
#include "Comparison/HunkStagingSource.h"
#include "ComparisonModelFixture.h"

using namespace tavlon;
using tavlon::testing::ComparisonModelTest;

namespace {

// Gives canned answers and notes the ids it is asked to stage or unstage. A call moves nothing
// between the two lists, so a test that needs the state after staging has to set the lists itself.
class FakeStaging : public HunkStagingSource {
public:
    std::optional<StagingState> staging() const override { return state; }
    QList<GitHunk> unstagedHunks() const override { return unstaged; }
    QList<GitHunk> stagedHunks() const override { return staged; }
    std::optional<QString> hunkStagingRefusal() const override { return refusal; }
    void stage(const GitHunk& hunk) override { stagedCalls.append(hunk.id); }
    void unstage(const GitHunk& hunk) override { unstagedCalls.append(hunk.id); }

    std::optional<StagingState> state;
    QList<GitHunk> unstaged;
    QList<GitHunk> staged;
    // When set, both staging controls are disabled and show this text as their tooltip, whatever
    // hunks are listed.
    std::optional<QString> refusal;
    QList<qint64> stagedCalls;
    QList<qint64> unstagedCalls;
};

GitHunk hunkAt(qint64 id, qint64 lower, qint64 upper)
{
    GitHunk hunk;
    hunk.id = id;
    hunk.newRange = { lower, upper };
    return hunk;
}

// Keeps nothing but whether the find bar is presented, which is what the toolbar's toggle reads
// and flips through show() and hide(). The other commands do nothing.
class FakeSearch : public FindCommandSource {
public:
    bool isPresented() const override { return presented; }
    bool hasMatches() const override { return false; }
    void show() override { presented = true; }
    void step(int) override { }
    void useSelection(const QString&) override { }
    void hide() override { presented = false; }
    bool presented = false;
};

class ComparisonBottomBarTest : public ComparisonModelTest {
protected:
    // Builds, shows and refreshes a bar that the fixture owns. The next call destroys that bar, so
    // a reference or child widget pointer from an earlier call must not be used after it. The
    // hooks are taken by value, so a test can pass the same set twice.
    ComparisonBottomBar& makeBar(FileDiffViewModel& model, ComparisonBottomBar::Hooks hooks = {})
    {
        // Unless a test supplies its own check, no path counts as pasted text.
        if (!hooks.isScratchFile)
            hooks.isScratchFile = [](const QString&) { return false; };
        bar = std::make_unique<ComparisonBottomBar>(model, settings, std::move(hooks));
        // Wide enough for the position label to show its longest text; the label picks a candidate
        // by its own width.
        bar->resize(1200, 30);
        bar->show();
        bar->refresh();
        return *bar;
    }

    std::unique_ptr<ComparisonBottomBar> bar;
};

TEST_F(ComparisonBottomBarTest, PositionTextAndSteppers)
{
    auto identical = loadedModel("a\nb\n", "a\nb\n");
    ComparisonBottomBar& none = makeBar(*identical);
    EXPECT_EQ(none.positionText()->text(), QStringLiteral("No differences"));
    EXPECT_FALSE(none.previousStepper()->isEnabled());
    EXPECT_FALSE(none.nextStepper()->isEnabled());
    // A host's own stepping keeps them enabled.
    int steps = 0;
    ComparisonBottomBar::Hooks hooks;
    // Sets the next action and leaves the previous one empty. The model still has no changes, so
    // the enabled stepper can come only from this override.
    hooks.navigationOverride = DiffNavigationActions { [&] { ++steps; }, {} };
    ComparisonBottomBar& review = makeBar(*identical, hooks);
    EXPECT_TRUE(review.nextStepper()->isEnabled());
    review.nextStepper()->click();
    EXPECT_EQ(steps, 1);

    auto two = loadedModel(numberedLines("x", 0, 30),
        "changed 0\n" + numberedLines("x", 1, 20) + "changed 20\n" + numberedLines("x", 21, 30));
    ComparisonBottomBar& bar2 = makeBar(*two);
    ASSERT_EQ(bar2.changeCount(), 2);
    // A load makes the first change current; the stepper moves on to the second.
    ASSERT_EQ(two->currentBlockIndex(), std::optional<std::int64_t>(0));
    bar2.nextStepper()->click();
    // The step changed the model; refreshing brings the label up to date before its text is read.
    bar2.refresh();
    EXPECT_EQ(two->currentBlockIndex(), std::optional<std::int64_t>(1));
    EXPECT_EQ(bar2.positionText()->text(), QStringLiteral("Change 2 of 2"));
    EXPECT_EQ(bar2.positionText()->toolTip(), QStringLiteral("Change 2 of 2"));
    // Narrow: the short form, then nothing; the tooltip keeps the full text.
    bar2.positionText()->resize(QFontMetrics(bar2.positionText()->font()).horizontalAdvance("2/2") + 4, 20);
    // The width set above is that of "2/2" plus 4 pixels, too little for "Change 2 of 2", so the
    // label falls to the next candidate.
    EXPECT_EQ(bar2.positionText()->text(), QStringLiteral("2/2"));
    bar2.positionText()->resize(1, 20);
    EXPECT_EQ(bar2.positionText()->text(), QString());
    EXPECT_EQ(bar2.positionText()->toolTip(), QStringLiteral("Change 2 of 2"));
}

TEST_F(ComparisonBottomBarTest, ProgressTextLeadsThePosition)
{
    auto model = loadedModel("a\nb\nc\nd\ne\nf\ng\nh\n", "A\nb\nc\nD\ne\nf\ng\nH\n");
    ComparisonBottomBar::Hooks hooks;
    hooks.progressText = QStringLiteral("3 of 7 files");
    ComparisonBottomBar& bar = makeBar(*model, hooks);
    ASSERT_EQ(model->currentBlockIndex(), std::optional<std::int64_t>(0));
    EXPECT_EQ(bar.positionText()->candidates().first(), QStringLiteral("3 of 7 files \u00B7 Change 1 of 3"));
    // The longest candidate is the one shown, as the bar made by makeBar has room for it.
    EXPECT_EQ(bar.positionText()->text(), QStringLiteral("3 of 7 files \u00B7 Change 1 of 3"));
}

TEST_F(ComparisonBottomBarTest, LineNumberToggleWritesTheSetting)
{
    auto model = loadedModel("a\n", "b\n");
    ComparisonBottomBar& bar = makeBar(*model);
    ASSERT_TRUE(settings.showLineNumbers());
    // The tooltip names what a click will do, not the present state: "Hide" while the numbers are
    // shown.
    EXPECT_EQ(bar.lineNumbersToggle()->toolTip(), QStringLiteral("Hide Line Numbers"));
    EXPECT_TRUE(bar.lineNumbersToggle()->objectName().isEmpty());
    bar.lineNumbersToggle()->click();
    EXPECT_FALSE(settings.showLineNumbers());
    bar.refresh();
    EXPECT_EQ(bar.lineNumbersToggle()->toolTip(), QStringLiteral("Show Line Numbers"));
    // Reads the same file through a second settings object, so the value has to come from disk and
    // not from the memory of the first.
    DiffSettings reread(folder.filePath("preferences.json"), std::nullopt);
    EXPECT_FALSE(reread.showLineNumbers());
    QFile stored(folder.filePath("preferences.json"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // Pins the full key as stored. Under another name, a choice saved earlier would no longer be
    // found.
    EXPECT_TRUE(stored.readAll().contains("dev.hollowmere.tavlon.diff.showLineNumbers"));

    EXPECT_EQ(bar.softWrapToggle()->objectName(), QStringLiteral("tavlon.diff.softWrap"));
    // Soft wrap is read first and compared with its opposite, so the test holds whichever way the
    // model starts.
    const bool wrap = model->softWrap();
    bar.softWrapToggle()->click();
    EXPECT_EQ(model->softWrap(), !wrap);
}

TEST_F(ComparisonBottomBarTest, WrapOffNoticeAboveFiftyThousandRows)
{
    for (int rows : { 50000, 50001 }) {
        SCOPED_TRACE(rows);
        // The last lines differ, a removed row and an added row.
        QByteArray text = numberedLines("r", 0, rows - 2);
        auto model = loadedModel(text + "left end", text + "right end");
        // Collapsing is turned off so that the long equal run stays unfolded while the rows are
        // counted.
        model->setCollapseUnchanged(false);
        ASSERT_EQ(model->maxRowCount(), rows);
        // The notice needs soft wrap to be asked for as well as too many rows; with wrap off it
        // would be hidden in both passes.
        model->setSoftWrap(true);
        ComparisonBottomBar& bar = makeBar(*model);
        // isVisibleTo() asks whether the notice would show whenever the bar does, so the result
        // doesn't hang on the state of the window itself.
        EXPECT_EQ(bar.wrapOffNotice()->isVisibleTo(&bar), rows > 50000);
        // The tooltip is set in both passes, also while the notice is hidden.
        EXPECT_EQ(bar.wrapOffNotice()->toolTip(), QStringLiteral("Soft wrap is skipped for files over 50000 lines."));
    }
}

TEST_F(ComparisonBottomBarTest, ReloadNoticeFollowsTheModel)
{
    auto model = loadedModel("a\n", "b\n");
    // Short enough for the notice to come and go well within the one-second waits below.
    model->setReloadNoticeDuration(std::chrono::milliseconds(150));
    ComparisonBottomBar& bar = makeBar(*model);
    EXPECT_FALSE(bar.reloadNotice()->isVisibleTo(&bar));
    model->showReloadNotice();
    // There is no refresh() here or below: the bar has to pick up both the start and the end of
    // the notice from the model.
    ASSERT_TRUE(tavlon::testing::waitUntil([&] { return bar.reloadNotice()->isVisibleTo(&bar); }, 1000));
    EXPECT_EQ(bar.reloadNotice()->objectName(), QStringLiteral("tavlon.diff.reloadNotice"));
    EXPECT_TRUE(tavlon::testing::waitUntil([&] { return !bar.reloadNotice()->isVisibleTo(&bar); }, 1000));
}

TEST_F(ComparisonBottomBarTest, PastedSideButtonFollowsASwap)
{
    const QString scratchLeft = folder.write("scratch/left.txt", "pasted\n");
    const QString real = folder.write("real.txt", "file\n");
    auto model = makeModel(scratchLeft, real);
    ASSERT_TRUE(loadAndWait(*model));
    ComparisonBottomBar::Hooks hooks;
    // Matches one exact path, so the check follows the file when the sides are swapped and not the
    // pane it was in.
    hooks.isScratchFile = [scratchLeft](const QString& path) { return path == scratchLeft; };
    QList<DiffPane> replaced;
    hooks.replaceSide = [&](DiffPane side) { replaced.append(side); };
    ComparisonBottomBar& bar = makeBar(*model, hooks);
    EXPECT_TRUE(bar.replaceSideButton(DiffPane::left)->isVisibleTo(&bar));
    EXPECT_FALSE(bar.replaceSideButton(DiffPane::right)->isVisibleTo(&bar));
    EXPECT_EQ(bar.replaceSideButton(DiffPane::left)->text(), QStringLiteral("Open Left\u2026"));

    model->swapSides();
    // The swap loads the comparison anew; refreshing before that is done could still read the old
    // sides.
    ASSERT_TRUE(waitForLoad(*model));
    bar.refresh();
    EXPECT_FALSE(bar.replaceSideButton(DiffPane::left)->isVisibleTo(&bar));
    ASSERT_TRUE(bar.replaceSideButton(DiffPane::right)->isVisibleTo(&bar));
    EXPECT_EQ(bar.replaceSideButton(DiffPane::right)->text(), QStringLiteral("Open Right\u2026"));
    bar.replaceSideButton(DiffPane::right)->click();
    // The hook gets the pane as shown now, which is right, although the pasted file was given as
    // the left one.
    EXPECT_EQ(replaced, QList<DiffPane> { DiffPane::right });
}

TEST_F(ComparisonBottomBarTest, CompareAgainShowsWithUnsavedEditsAndSaysWhatItDoes)
{
    auto model = loadedModel("a\n", "b\n");
    int compared = 0;
    ComparisonBottomBar::Hooks hooks;
    hooks.compareAgain = [&] { ++compared; };
    ComparisonBottomBar& bar = makeBar(*model, hooks);
    EXPECT_FALSE(bar.compareAgainButton()->isVisibleTo(&bar));
    // Marks the right side as edited without touching its text, which is enough for the button to
    // appear.
    model->setDirty(true, DiffPane::right);
    bar.refresh();
    ASSERT_TRUE(bar.compareAgainButton()->isVisibleTo(&bar));
    EXPECT_EQ(bar.compareAgainButton()->text(), QStringLiteral("Compare"));
    EXPECT_EQ(bar.compareAgainButton()->toolTip(), QStringLiteral("Compare the edited text again"));
    bar.compareAgainButton()->click();
    // The click does no more here than call the hook once; comparing is left to the host.
    EXPECT_EQ(compared, 1);
}

TEST_F(ComparisonBottomBarTest, ApplyClusterHoldsTheEditablePanesButtons)
{
    auto model = loadedModel("a\nb\n", "a\nc\n");
    QList<DiffPane> applied;
    // The lambdas below capture this by reference, so changing it later and refreshing is enough
    // to make the pane read-only for the same bar.
    bool rightEditable = true;
    ComparisonBottomBar::Hooks hooks;
    hooks.isEditable = [&](DiffPane pane) { return pane == DiffPane::right && rightEditable; };
    // Ties applying to a comparison that is still current: once the text is edited, the hook
    // answers no until it is compared again.
    hooks.canApplyChange = [&](DiffPane pane) { return pane == DiffPane::right && !model->editedSinceLastCompare(); };
    hooks.applyChange = [&](DiffPane pane) { applied.append(pane); };
    ComparisonBottomBar& bar = makeBar(*model, hooks);
    ASSERT_TRUE(bar.applyCluster()->isVisibleTo(&bar));
    // Each pane's button follows that pane's own editability, while the cluster stays as long as
    // one pane can be edited.
    EXPECT_FALSE(bar.applyButton(DiffPane::left)->isVisibleTo(&bar));
    ASSERT_TRUE(bar.applyButton(DiffPane::right)->isVisibleTo(&bar));
    EXPECT_EQ(bar.applyButton(DiffPane::right)->text(), QStringLiteral("Apply Change to Right"));
    EXPECT_EQ(bar.applyButton(DiffPane::right)->toolTip(), QStringLiteral("Apply this change to the right file (Alt+Right)"));
    bar.applyButton(DiffPane::right)->click();
    EXPECT_EQ(applied, QList<DiffPane> { DiffPane::right });

    rightEditable = false;
    bar.refresh();
    // With neither pane editable, the whole cluster goes and not just its buttons.
    EXPECT_FALSE(bar.applyCluster()->isVisibleTo(&bar));
}

TEST_F(ComparisonBottomBarTest, StageControlsMatchThePureDeletionsHunk)
{
    // The right file lacks lines 2 and 3 of the left: a change that only removes lines, at
    // zero-based line 2 of the right file.
    auto model = loadedModel("keep 0\nkeep 1\ngone 2\ngone 3\nkeep 4\n", "keep 0\nkeep 1\nkeep 4\n");
    FakeStaging staging;
    // git: "@@ -1,5 +1,3 @@", new lines 1…3 with context around the removal.
    staging.unstaged = { hunkAt(7, 1, 4) };
    staging.state = StagingState::unstaged;
    ComparisonBottomBar::Hooks hooks;
    hooks.staging = &staging;
    ComparisonBottomBar& bar = makeBar(*model, hooks);
    ASSERT_EQ(bar.currentChangeAfterLines(), std::make_pair(std::int64_t(2), std::int64_t(2)));
    ASSERT_TRUE(bar.stagingControls()->isVisibleTo(&bar));
    EXPECT_TRUE(bar.stageToggle()->isEnabled());
    EXPECT_EQ(bar.stageToggle()->toolTip(), QStringLiteral("Stage this hunk"));
    // Nothing is staged yet, so the unstage toggle has no hunk to take.
    EXPECT_FALSE(bar.unstageToggle()->isEnabled());
    EXPECT_EQ(bar.unstageToggle()->toolTip(), QStringLiteral("This change isn't staged"));
    bar.stageToggle()->click();
    EXPECT_EQ(staging.stagedCalls, QList<qint64> { 7 });

    // Fully staged: the unstage toggle takes the staged hunk.
    staging.unstaged.clear();
    // The id differs from the unstaged hunk's, so the recorded call proves that the hunk comes
    // from the staged list and isn't left over from the earlier click.
    staging.staged = { hunkAt(9, 1, 4) };
    staging.state = StagingState::staged;
    // Announces the new lists the way a source does after its hunks change; the refresh then makes
    // the bar current before the checks.
    emit staging.hunksChanged();
    bar.refresh();
    EXPECT_FALSE(bar.stageToggle()->isEnabled());
    EXPECT_EQ(bar.stageToggle()->toolTip(), QStringLiteral("This change is already staged"));
    EXPECT_TRUE(bar.unstageToggle()->isEnabled());
    EXPECT_EQ(bar.unstageToggle()->toolTip(), QStringLiteral("Unstage this hunk"));
    bar.unstageToggle()->click();
    EXPECT_EQ(staging.unstagedCalls, QList<qint64> { 9 });
}

TEST_F(ComparisonBottomBarTest, AnEmptiedFilesHunkIsStageableAndARefusalDisablesBoth)
{
    // Every line deleted: git writes the hunk "@@ -1,3 +0,0 @@", an empty new side at 0.
    auto model = loadedModel("a\nb\nc\n", "");
    FakeStaging staging;
    staging.unstaged = { hunkAt(4, 0, 0) };
    ComparisonBottomBar::Hooks hooks;
    hooks.staging = &staging;
    ComparisonBottomBar& bar = makeBar(*model, hooks);
    ASSERT_EQ(bar.currentChangeAfterLines(), std::make_pair(std::int64_t(0), std::int64_t(0)));
    // The fake's staging state was never set, so the controls show without one, on the strength of
    // the source.
    ASSERT_TRUE(bar.stagingControls()->isVisibleTo(&bar));
    EXPECT_TRUE(bar.stageToggle()->isEnabled());
    bar.stageToggle()->click();
    EXPECT_EQ(staging.stagedCalls, QList<qint64> { 4 });

    // A file that changed type takes no hunk staging: both controls say why.
    staging.refusal = QStringLiteral("stage it whole");
    // Both lists now hold a hunk for this change, so the unstage toggle would have something to
    // act on. That it is disabled comes from the refusal and not from a missing hunk.
    staging.staged = { hunkAt(5, 0, 0) };
    bar.refresh();
    EXPECT_FALSE(bar.stageToggle()->isEnabled());
    EXPECT_FALSE(bar.unstageToggle()->isEnabled());
    EXPECT_EQ(bar.stageToggle()->toolTip(), QStringLiteral("stage it whole"));
    EXPECT_EQ(bar.unstageToggle()->toolTip(), QStringLiteral("stage it whole"));
}

TEST_F(ComparisonBottomBarTest, LanguageMenuNamesTheDetectedLanguage)
{
    LanguageDetection detection;
    // Detects by file name alone and knows one ending, so other names come out as undetected.
    detection.detect = [](const QString& name, const std::optional<QString>&) -> std::optional<SyntaxLanguage> {
        if (name.endsWith(QStringLiteral(".yaml")))
            return SyntaxLanguage { SyntaxLanguage::Kind::builtIn, QStringLiteral("yaml") };
        return std::nullopt;
    };
    ComparisonSession session;
    session.id = QUuid::createUuid();
    session.request = ComparisonRequest::fileDiff(folder.write("a.yaml", "a: 1\n"), folder.write("b.yaml", "a: 2\n"));
    // The model is built by hand, not by loadedModel(), because the test needs its own file names
    // and its own detector.
    FileDiffViewModel yamlModel(session, settings, std::nullopt, detection);
    ASSERT_TRUE(loadAndWait(yamlModel));

    ComparisonBottomBar::Hooks hooks;
    hooks.languages.builtIn = [] {
        return QList<ComparisonBar::LanguageEntry> {
            { SyntaxLanguage { SyntaxLanguage::Kind::builtIn, "yaml" }, "YAML" },
            { SyntaxLanguage { SyntaxLanguage::Kind::builtIn, "json" }, "JSON" },
        };
    };
    QList<std::optional<SyntaxLanguage>> chosen;
    hooks.setLanguageOverride = [&](std::optional<SyntaxLanguage> language) { chosen.append(language); };
    ComparisonBottomBar& bar = makeBar(yamlModel, hooks);
    SyntaxLanguageMenu* menu = bar.languageMenu();
    EXPECT_EQ(menu->objectName(), QStringLiteral("tavlon.diff.language"));
    // Compares the tooltip as the user would see it, so escaping in the raw string doesn't matter.
    EXPECT_EQ(shownToolTip(menu->toolTip()), QStringLiteral("Syntax: YAML"));
    // Fills the menu from the catalogue; its actions are read only after this.
    menu->rebuild();
    QStringList titles;
    QAction* checked = nullptr;
    for (QAction* action : menu->languageMenu()->actions()) {
        // The language choices are the checkable actions; anything else in the menu is passed
        // over.
        if (!action->isCheckable())
            continue;
        titles.append(action->text());
        if (action->isChecked())
            checked = action;
    }
    // The automatic entry comes first and names the detected language. The rest are sorted by
    // name, although the catalogue lists YAML before JSON.
    EXPECT_EQ(titles, (QStringList { "Automatic (YAML)", "JSON", "YAML" }));
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->text(), QStringLiteral("Automatic (YAML)"));
    // Choosing the checked entry changes nothing; another entry sets the override.
    checked->trigger();
    EXPECT_TRUE(chosen.isEmpty());
    menu->choose(QStringLiteral("json"));
    // Must hold before first() is called, as that needs a list with an entry.
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first()->identifier, QStringLiteral("json"));

    // These files get no detected language and no override, so the tooltip falls back to "Plain
    // Text" even though the catalogue has entries.
    auto plain = loadedModel("a\n", "b\n");
    ComparisonBottomBar& plainBar = makeBar(*plain, hooks);
    EXPECT_EQ(shownToolTip(plainBar.languageMenu()->toolTip()), QStringLiteral("Syntax: Plain Text"));
}

// A language's name can come from the user's own file: one that reads as markup or holds "&" shows
// as written in the menu's tooltip and items.
TEST_F(ComparisonBottomBarTest, LanguageNamesThatLookLikeMarkupShowAsWritten)
{
    // Qt may render a tooltip with tags as rich text, and menu items treat "&" as a shortcut mark.
    // Each name would lose characters in one of the two places if it were passed on unescaped.
    for (const QString& name : { QStringLiteral("<b>X"), QStringLiteral("<img src='y'>"), QStringLiteral("a & b"),
             QStringLiteral("&&") }) {
        SCOPED_TRACE(name.toStdString());
        LanguageDetection detection;
        detection.detect = [](const QString&, const std::optional<QString>&) -> std::optional<SyntaxLanguage> {
            return SyntaxLanguage { SyntaxLanguage::Kind::builtIn, QStringLiteral("mine") };
        };
        ComparisonSession session;
        session.id = QUuid::createUuid();
        session.request = ComparisonRequest::fileDiff(folder.write("a.mine", "a\n"), folder.write("b.mine", "b\n"));
        FileDiffViewModel model(session, settings, std::nullopt, detection);
        ASSERT_TRUE(loadAndWait(model));
        ComparisonBottomBar::Hooks hooks;
        hooks.languages.builtIn = [name] {
            return QList<ComparisonBar::LanguageEntry> { { SyntaxLanguage { SyntaxLanguage::Kind::builtIn, "mine" }, name } };
        };
        SyntaxLanguageMenu* menu = makeBar(model, hooks).languageMenu();
        EXPECT_EQ(shownToolTip(menu->toolTip()), QStringLiteral("Syntax: ") + name);
        menu->rebuild();
        QStringList shown;
        // Turns each item's text back into what the menu displays: a doubled "&&" shows as one
        // "&", and a single one marks a shortcut. The pairs are parked under a control character
        // first, because removing "&" straight away would take them too: "a && b" becomes "a & b",
        // and "&&&&" becomes "&&".
        for (QAction* action : menu->languageMenu()->actions())
            if (action->isCheckable())
                shown.append(QString(action->text()).replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(u'&').replace(u'\x01', u'&'));
        EXPECT_EQ(shown, (QStringList { QStringLiteral("Automatic (%1)").arg(name), name }));
    }
}

TEST_F(ComparisonBottomBarTest, ToolbarItemsFollowTheModelAndHooks)
{
    auto model = loadedModel("a\n", "b\n");
    ComparisonToolbar toolbar(*model, settings, {});
    toolbar.refresh();
    EXPECT_FALSE(toolbar.historyToggle()->isVisibleTo(&toolbar));
    // Compared with the model's own answer rather than a fixed value, as the button has to agree
    // with it either way.
    EXPECT_EQ(toolbar.blameToggle()->isVisibleTo(&toolbar), model->isBlameAvailable());
    EXPECT_EQ(toolbar.findToggle(), nullptr); // no find bar of its own
    EXPECT_EQ(toolbar.revealActions(), nullptr);
    EXPECT_TRUE(toolbar.propertiesButton()->isEnabled());
    EXPECT_EQ(toolbar.propertiesButton()->toolTip(), QStringLiteral("File Properties"));

    ComparisonToolbar withHistory(*model, settings, {});
    withHistory.setHasFileHistory(true);
    // Asks for the toggle's own hidden flag, which says whether it was switched off regardless of
    // its parent.
    EXPECT_FALSE(withHistory.historyToggle()->isHidden());
    EXPECT_EQ(withHistory.historyToggle()->toolTip(), QStringLiteral("Show File History"));
    withHistory.historyToggle()->click();
    // The click writes the shared setting; the toggle's tooltip is checked after a refresh has
    // read it back.
    EXPECT_TRUE(settings.showsFileHistory());
    withHistory.refresh();
    EXPECT_EQ(withHistory.historyToggle()->toolTip(), QStringLiteral("Hide File History"));

    FakeSearch search;
    ComparisonToolbar::Hooks findHooks;
    findHooks.search = &search;
    ComparisonToolbar withFind(*model, settings, findHooks);
    ASSERT_TRUE(withFind.findToggle());
    EXPECT_EQ(withFind.findToggle()->objectName(), QStringLiteral("tavlon.find.toggle"));
    EXPECT_EQ(withFind.findToggle()->toolTip(), QStringLiteral("Find in Comparison"));
    withFind.findToggle()->click();
    EXPECT_TRUE(search.presented);
    // The tooltip has already changed right after the click, with no refresh in between.
    EXPECT_EQ(withFind.findToggle()->toolTip(), QStringLiteral("Hide Find Bar"));
    withFind.findToggle()->click();
    EXPECT_FALSE(search.presented);

    withFind.propertiesButton()->click();
    ASSERT_TRUE(withFind.propertiesPopover());
    EXPECT_TRUE(withFind.propertiesPopover()->left().name.contains(QStringLiteral("left")));
    withFind.setShowingProperties(false);
    EXPECT_FALSE(withFind.isShowingProperties());

    // Swapped, the targets still read Left and Right for the files as shown.
    const auto targets = ComparisonToolbar::revealTargets("/tmp/b.txt", "/tmp/x/../a.txt");
    ASSERT_EQ(targets.size(), 2);
    EXPECT_EQ(targets[0].role, QStringLiteral("Left"));
    EXPECT_EQ(targets[1].url.toLocalFile(), QStringLiteral("/tmp/a.txt"));
}

// The open properties are of the files as they are now: a reload that read new text, a swap, and
// a file that turned binary rebuild them; nothing else does, and a closed popover stays closed.
TEST_F(ComparisonBottomBarTest, OpenPropertiesFollowTheTextsAndTheSidesAsShown)
{
    auto model = loadedModel("a\nb\n", "a\nc\n");
    ComparisonToolbar toolbar(*model, settings, {});
    toolbar.show();
    toolbar.propertiesButton()->click();
    ASSERT_TRUE(toolbar.propertiesPopover());
    EXPECT_EQ(toolbar.propertiesPopover()->left().lineEndings, QStringLiteral("LF"));
    // Kept to compare addresses: as long as the toolbar returns this same object, the popover
    // hasn't been rebuilt.
    const FilePropertiesPopover* first = toolbar.propertiesPopover();

    // Nothing the popover shows changed: it stays as it is.
    model->setSoftWrap(!model->softWrap());
    // Lets queued updates run, so that a needless rebuild would have happened before the pointers
    // are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(toolbar.propertiesPopover(), first);

    // Another program rewrote the left file with other line endings, and the comparison read it.
    folder.write("left.txt", "a\r\nb\r\nc\r\n");
    model->reloadFromDisk();
    ASSERT_TRUE(waitForLoad(*model));
    QCoreApplication::processEvents();
    ASSERT_TRUE(toolbar.propertiesPopover());
    EXPECT_EQ(toolbar.propertiesPopover()->left().lineEndings, QStringLiteral("CRLF"));
    // Three lines of one letter, CR and LF make 3 × 3 = 9 bytes.
    EXPECT_EQ(toolbar.propertiesPopover()->left().size, FileProperties::sizeText(9));

    // Swapped, the left column is the file shown on the left.
    model->swapSides();
    ASSERT_TRUE(waitForLoad(*model));
    QCoreApplication::processEvents();
    ASSERT_TRUE(toolbar.propertiesPopover());
    // Still the popover opened by the one click above; it has followed the swap without being
    // opened again.
    EXPECT_EQ(toolbar.propertiesPopover()->left().name, QStringLiteral("right.txt"));
    EXPECT_EQ(toolbar.propertiesPopover()->right().lineEndings, QStringLiteral("CRLF"));

    // A side that no longer has a text shows none.
    folder.write("right.txt", QByteArray("bin\0ary", 7));
    model->reloadFromDisk();
    ASSERT_TRUE(waitForLoad(*model));
    QCoreApplication::processEvents();
    ASSERT_TRUE(toolbar.propertiesPopover());
    EXPECT_EQ(toolbar.propertiesPopover()->left().encoding, QStringLiteral("\u2014"));

    // Closed before the next reload: new text on disk would rebuild an open popover, but must not
    // bring back a closed one.
    toolbar.setShowingProperties(false);
    folder.write("left.txt", "a\n");
    model->reloadFromDisk();
    ASSERT_TRUE(waitForLoad(*model));
    QCoreApplication::processEvents();
    EXPECT_FALSE(toolbar.isShowingProperties());
}

} // namespace
