/*
 * Checks the small widgets and value types around the comparison panes: badges, header rows, the
 * save control, the unsaved dot, the view mode control and the footer buttons. Most tests build
 * one widget directly, hand it a state, and read back geometry, tooltips, visibility or colours.
 * Actions go in as lambdas that bump a counter or set a flag, so the wiring is proved without a
 * model. Tests that work with settings back them with a file in a temporary folder. Exact strings,
 * object names and pixel sizes are asserted, so changing one of them in a widget means changing it
 * here too.
 */
#include <gtest/gtest.h>

#include <QtCore/QSettings>
#include <QtGui/QPalette>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenu>

#include "../Support/ShownToolTip.h"
#include "Chrome/ABBadge.h"
#include "Chrome/ABHeaderRow.h"
#include "Chrome/ChromeSymbol.h"
#include "Chrome/FloppyDiskIcon.h"
#include "Chrome/FooterStepper.h"
#include "Comparison/FooterToggle.h"
#include "Comparison/MergeHeaderRow.h"
#include "Chrome/PaneHeaderEdit.h"
#include "Chrome/PaneSaveControl.h"
#include "Chrome/UnsavedDot.h"
#include "Comparison/ViewModeControl.h"
#include "Comparison/WhitespaceControls.h"
#include "Settings/DiffSettings.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::TempFolder;

namespace {

TEST(DiffViewModeTest, ParsesExactlyTheThreeRawValues)
{
    // Each text must survive the round trip, parsed to a mode and written back unchanged.
    for (const char* text : { "blocks", "fluid", "unified" }) {
        const auto mode = fromRawValue<DiffViewMode>(QString::fromLatin1(text));
        // Has to be an ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(mode) << text;
        EXPECT_EQ(rawValue(*mode), QString::fromLatin1(text));
    }
    // Near misses: parsing neither trims blanks nor folds case.
    for (const char* text : { "Blocks", "blocks ", "", " fluid", "UNIFIED" })
        EXPECT_FALSE(fromRawValue<DiffViewMode>(QString::fromLatin1(text))) << '"' << text << '"';
}

TEST(ABBadgeTest, SidesParseFromTheirLettersOnly)
{
    EXPECT_EQ(fromRawValue<ABBadge::Side>(u"A"), ABBadge::Side::a);
    EXPECT_EQ(fromRawValue<ABBadge::Side>(u"B"), ABBadge::Side::b);
    // Only the capital letters count; the lower-case one is refused.
    EXPECT_FALSE(fromRawValue<ABBadge::Side>(u"a"));
    EXPECT_FALSE(fromRawValue<ABBadge::Side>(u""));
    ABBadge badge(ABBadge::Side::b, 16);
    // The spoken name gives the position in words, since the letter alone would not say which side
    // is meant.
    EXPECT_EQ(badge.accessibleName(), "Right file");
    EXPECT_EQ(badge.size(), QSize(16, 16));
}

// One row of the table below: the first three fields go into ABHeaderRow::columns, the last two
// are the expected widths.
struct HeaderWidthCase {
    qreal width;
    // Taken off the trailing end before the rest is shared between the halves.
    qreal reserved;
    // The side whose file is empty, if there is one; it is held to 200 when an equal share would
    // be more.
    std::optional<DiffPane> emptySide;
    qreal left;
    qreal right;
};

TEST(ABHeaderRowTest, ColumnWidthsKeepAnEmptyFileNarrowAndNeverGoNegative)
{
    // 16 pixels stay between the columns: 500 - 10 - 16 = 474, so 237 each. With an empty side,
    // 1000 - 10 - 16 = 974 splits into 200 for that side and 774 for the other. At width 20 the
    // sum is negative and both columns become 0, and a NaN width must end there as well.
    const HeaderWidthCase cases[] = {
        { 500, 10, std::nullopt, 237, 237 },
        { 501, 10, std::nullopt, 237, 238 }, // the odd pixel goes right
        { 1000, 10, DiffPane::right, 774, 200 },
        { 1000, 10, DiffPane::left, 200, 774 },
        { 300, 10, DiffPane::right, 137, 137 }, // half below 200: nothing to give away
        { 20, 10, std::nullopt, 0, 0 },
        { 0, 10, DiffPane::left, 0, 0 },
        { std::numeric_limits<qreal>::quiet_NaN(), 10, std::nullopt, 0, 0 },
    };
    for (const HeaderWidthCase& c : cases) {
        const auto columns = ABHeaderRow::columns(c.width, c.reserved, c.emptySide);
        // The width is printed on failure because the table rows carry no names.
        EXPECT_EQ(columns, (ABHeaderRow::Columns { c.left, c.right })) << "width " << c.width;
    }
    // The middle of the 16 pixel gap: 237 + 8 = 245.
    EXPECT_EQ(ABHeaderRow::swapCentreX(ABHeaderRow::columns(500, 10, std::nullopt)), 245);
}

TEST(ABHeaderRowTest, PlacesTheHalvesAndTheSwapButtonByTheColumns)
{
    ABHeaderRow::Content content;
    content.leftName = "old.txt";
    content.rightName = "new.txt";
    // Only the left side gets a path, so the right tooltip further down must stay blank.
    content.leftPath = "/tmp/a/old.txt";
    content.onSwap = [] {};
    content.trailingReserved = 10;
    ABHeaderRow row(content);
    row.resize(500, ABHeaderRow::height);
    // Needed for the isVisible() checks below, which are false for any child of a window that was
    // never shown.
    row.show();
    EXPECT_EQ(row.half(DiffPane::left)->geometry(), QRect(0, 0, 237, 30));
    // The right half starts after the left one and the gap: 237 + 16 = 253.
    EXPECT_EQ(row.half(DiffPane::right)->geometry(), QRect(253, 0, 237, 30));
    EXPECT_EQ(row.swapButton()->geometry().center().x() + 1, 245); // 22 wide: centre between pixels 244 and 245
    EXPECT_TRUE(row.swapButton()->isVisible());
    EXPECT_EQ(row.swapButton()->toolTip(), "Swap Left and Right (Ctrl+Alt+Shift+S)");
    EXPECT_EQ(row.half(DiffPane::left)->toolTip(), "/tmp/a/old.txt");
    EXPECT_EQ(row.half(DiffPane::right)->toolTip(), "");
    // Room for the swap button on the inner sides; none needed without it.
    EXPECT_EQ(row.half(DiffPane::left)->layout()->contentsMargins(), QMargins(12, 0, 26, 0));
    // The margins mirror each other: 12 on the outer edge, 26 on the edge beside the button.
    EXPECT_EQ(row.half(DiffPane::right)->layout()->contentsMargins(), QMargins(26, 0, 12, 0));
    // Without a swap action the button goes, and the inner margin must fall back from 26 to 12 in
    // the same setContent call.
    content.onSwap = nullptr;
    row.setContent(content);
    EXPECT_FALSE(row.swapButton()->isVisible());
    EXPECT_EQ(row.half(DiffPane::right)->layout()->contentsMargins(), QMargins(12, 0, 12, 0));
    // Reveal buttons only for sides with a reveal action.
    EXPECT_FALSE(row.findChild<QToolButton*>("tavlon.diff.reveal.left")->isVisible());
    bool revealed = false;
    // Adding the action to the content is all it takes: setContent must turn the hidden button
    // into a visible one.
    content.onRevealLeft = [&] { revealed = true; };
    row.setContent(content);
    // Looked up again after setContent, so the test holds whether the row keeps its buttons or
    // makes new ones.
    auto* reveal = row.findChild<QToolButton*>("tavlon.diff.reveal.left");
    ASSERT_TRUE(reveal->isVisible());
    EXPECT_EQ(reveal->toolTip(), "Show Left in File Manager");
    reveal->click();
    EXPECT_TRUE(revealed);
}

// A path is outside text: whatever it holds, its half's tooltip shows it as written (Qt reads a
// tooltip that looks like markup as markup).
TEST(ABHeaderRowTest, PathTooltipsShowThePathAsWritten)
{
    // A plain path first, then a tag in the file name, a tag in a folder name, entities that one
    // decoding too many would change, and a double space that rich text would collapse into one.
    const char* const paths[] = {
        "/tmp/a/old.txt",
        "/tmp/a/<b>bold.txt",
        "/tmp/<img src=x>/y.txt",
        "/tmp/a/&lt;b&gt; & <i>.txt",
        "/tmp/a/two  spaces.txt",
    };
    for (const char* path : paths) {
        ABHeaderRow::Content content;
        content.leftName = "left";
        content.rightName = "right";
        content.leftPath = QString::fromUtf8(path);
        content.rightPath = QString::fromUtf8(path);
        ABHeaderRow row(content);
        // Both halves are checked, because escaping done on one side only would otherwise pass.
        // The raw tooltip is printed on failure, as it can differ from the text that is shown.
        for (DiffPane side : { DiffPane::left, DiffPane::right })
            EXPECT_EQ(shownToolTip(row.half(side)->toolTip()), QString::fromUtf8(path))
                << row.half(side)->toolTip().toStdString();
    }
}

// The three flags after the name are the edit state given to the control; everything from shown on
// is what must come out.
struct SaveControlCase {
    const char* name;
    bool isEditable;
    bool isDirty;
    bool changedOnDisk;
    // In the table the control appears as soon as any of the three flags is set, and is hidden
    // only when none is.
    bool shown;
    // Goes with isDirty alone: there is nothing to revert without edits, even when the file on
    // disk changed.
    bool revertShown;
    // Goes with changedOnDisk alone, whether or not this side has edits.
    bool changedShown;
    // Follows isDirty and not isEditable, so edits can still be saved from a layout where the pane
    // cannot be typed in. The help text changes along with it.
    bool saveEnabled;
    const char* saveHelp;
};

TEST(PaneSaveControlTest, ShowsWhatTheEditStateCallsFor)
{
    const SaveControlCase cases[] = {
        { "read-only, clean", false, false, false, false, false, false, false, "No unsaved changes on the left" },
        { "editable, clean", true, false, false, true, false, false, false, "No unsaved changes on the left" },
        { "editable, dirty", true, true, false, true, true, false, true, "Save Left (Ctrl+S)" },
        { "dirty, changed on disk", true, true, true, true, true, true, true, "Save Left (Ctrl+S)" },
        { "dirty, not editable (unified)", false, true, false, true, true, false, true, "Save Left (Ctrl+S)" },
        // The other side holds edits and this side's file changed (or went): only the mark.
        { "clean, changed on disk", false, false, true, true, false, true, false, "No unsaved changes on the left" },
    };
    for (const SaveControlCase& c : cases) {
        // A new host for each case, so no visibility carries over; it owns the control and deletes
        // it at the end of the pass.
        QWidget host;
        auto* control
            = new PaneSaveControl(ABBadge::Side::a, { c.isEditable, c.isDirty, c.changedOnDisk, {}, {} }, &host);
        host.show();
        EXPECT_EQ(control->isVisible(), c.shown) << c.name;
        // Asked relative to the control, because plain isVisible() would be false for every button
        // of a hidden control and would hide a wrong state there.
        EXPECT_EQ(control->revertButton()->isVisibleTo(control), c.revertShown) << c.name;
        EXPECT_EQ(control->changedOnDiskButton()->isVisibleTo(control), c.changedShown) << c.name;
        EXPECT_EQ(control->saveButton()->isEnabled(), c.saveEnabled) << c.name;
        EXPECT_EQ(control->saveButton()->toolTip(), c.saveHelp) << c.name;
    }
}

TEST(PaneSaveControlTest, ButtonsAndMenuRunTheGivenActions)
{
    int saves = 0;
    int discards = 0;
    // All three flags are set, so that every button and both menu entries are in play. The control
    // is not shown; click() needs an enabled button, not a visible one.
    PaneSaveControl control(ABBadge::Side::b, { true, true, true, [&] { ++saves; }, [&] { ++discards; } });
    EXPECT_EQ(control.revertButton()->toolTip(), "Revert Right to the file on disk (Ctrl+Z brings it back)");
    EXPECT_EQ(control.changedOnDiskButton()->objectName(), "tavlon.diff.changedOnDisk.right");
    // Each action can be reached in two ways, by its button and by its menu entry, so both
    // counters must end at 2.
    control.saveButton()->click();
    control.revertButton()->click();
    const QList<QAction*> items = control.changedOnDiskButton()->menu()->actions();
    // Guards the indexing below. The order matters too: entry 0 saves and entry 1 discards.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "Save Anyway, Replacing Theirs");
    EXPECT_EQ(items[1]->text(), "Reload and Discard My Changes");
    items[0]->trigger();
    items[1]->trigger();
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(discards, 2);
}

TEST(PaneHeaderEditTest, EqualityIgnoresTheActions)
{
    // Each value holds an action that the other lacks. Two std::function objects cannot be
    // compared with each other, so equality can rest on the three flags only.
    const PaneHeaderEdit one { true, true, false, [] {}, {} };
    const PaneHeaderEdit other { true, true, false, {}, [] {} };
    EXPECT_EQ(one, other);
    EXPECT_NE(one, (PaneHeaderEdit { true, false, false, {}, {} }));
}

TEST(FloppyDiskIconTest, FitsASquareAndKeepsTheLineAtLeastOnePixel)
{
    // The smaller of the two sides decides, so the icon stays square in a wide box.
    EXPECT_EQ(FloppyDiskIcon::edge(30, 11), 11);
    // At 100 the line is 8.5 wide; the same proportion would give 0.935 at 11, which is raised to
    // 1.
    EXPECT_EQ(FloppyDiskIcon::lineWidth(11), 1);
    EXPECT_DOUBLE_EQ(FloppyDiskIcon::lineWidth(100), 8.5);
    // Body with the cut corner, shutter and label: three closed figures inside the square.
    const QPainterPath path = FloppyDiskIcon::path(100);
    EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 100, 100));
    // One pixel in from the top right, a point that a plain square would contain.
    EXPECT_FALSE(path.contains(QPointF(99, 1))); // the cut top-right corner
}

TEST(UnsavedDotTest, PulsesOnceShownUnlessMotionIsReduced)
{
    {
        // In a scope of its own, so this dot is gone before the environment variable below changes
        // what a dot does.
        UnsavedDot dot;
        EXPECT_FALSE(dot.isPulsing());
        // Showing the dot is what starts the pulse; construction alone must not.
        dot.show();
        EXPECT_TRUE(dot.isPulsing());
        EXPECT_TRUE(dot.isFading());
        EXPECT_EQ(dot.objectName(), "tavlon.diff.unsavedDot");
        // One fade, then solid: nothing repaints the dot while nothing changes.
        EXPECT_TRUE(tavlon::testing::waitUntil([&] { return !dot.isFading(); }, 10000));
        // The fade has to end at full opacity, not at whatever value its last step left.
        EXPECT_EQ(dot.currentOpacity(), 1.0);
    }
    // Set before the next dot exists. The variable applies to the whole process, so it must be
    // removed at the end or later tests would run without motion; the checks in between are
    // EXPECTs, which never leave the test early.
    qputenv("TAVLON_REDUCE_MOTION", "1");
    UnsavedDot still;
    still.show();
    EXPECT_FALSE(still.isPulsing());
    // With reduced motion the dot is solid at once, with no fade to wait for.
    EXPECT_EQ(still.currentOpacity(), 1.0);
    qunsetenv("TAVLON_REDUCE_MOTION");
}

TEST(MergeHeaderRowTest, ColumnsShareTheWidthAndNeverGoNegative)
{
    // The results agree with 64 fixed pixels and a second column served first: 400 - 64 = 336 =
    // 108 + 108 + 120. At 74 the 10 left over all go to the second value, and at 20 nothing is
    // left for either.
    EXPECT_EQ(MergeHeaderRow::columns(400), (MergeHeaderRow::Columns { 108, 120 }));
    EXPECT_EQ(MergeHeaderRow::columns(74), (MergeHeaderRow::Columns { 0, 10 }));
    EXPECT_EQ(MergeHeaderRow::columns(20), (MergeHeaderRow::Columns { 0, 0 }));
    MergeHeaderRow row({ "LOCAL", "ours", "REMOTE", "theirs", "main.c", QString("src") });
    row.resize(400, 30);
    row.show();
    // The label sits inside its column, so its parent is measured. The width is the first value of
    // columns(400), 108.
    EXPECT_EQ(row.findChild<QWidget*>("tavlon.merge.fileName")->parentWidget()->geometry(), QRect(140, 0, 108, 30));
}

TEST(ViewModeControlTest, SegmentsNameTheirModeAndAClickAlwaysAssigns)
{
    ViewModeControl control(DiffViewMode::fluid);
    QList<DiffViewMode> selected;
    QObject::connect(&control, &ViewModeControl::modeSelected, [&](DiffViewMode mode) { selected.append(mode); });
    // Runs over allCases, so a newly added mode is held to the same naming without a change here.
    for (const DiffViewMode mode : allCases<DiffViewMode>()) {
        QAbstractButton* segment = control.segment(mode);
        // The name ends in the raw value, as in "tavlon.diff.viewMode.fluid", so renaming a raw
        // value renames the segment as well.
        EXPECT_EQ(segment->objectName(), "tavlon.diff.viewMode." + rawValue(mode));
        EXPECT_EQ(segment->toolTip(), title(mode) + " view");
    }
    control.segment(DiffViewMode::fluid)->click(); // already selected: assigned again
    control.segment(DiffViewMode::unified)->click();
    ASSERT_EQ(selected.size(), 2);
    EXPECT_EQ(selected[0], DiffViewMode::fluid);
    EXPECT_EQ(selected[1], DiffViewMode::unified);
    // The control takes over the clicked mode by itself; nothing here hands it back.
    EXPECT_EQ(control.mode(), DiffViewMode::unified);
}

TEST(FooterButtonsTest, ADisabledStepperDoesNotRunAndAToggleOnlyChangesColour)
{
    int steps = 0;
    FooterStepper stepper("chevron.down", "Next Change", "", [&] { ++steps; });
    // The action hangs on the button's own click, which Qt ignores while the button is disabled.
    stepper.setEnabled(false);
    stepper.click();
    EXPECT_EQ(steps, 0);
    stepper.setEnabled(true);
    stepper.click();
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(stepper.toolTip(), "Next Change");

    int flips = 0;
    FooterToggle toggle("list.number", false, "Show Line Numbers", "tavlon.diff.lineNumbers", [&] { ++flips; });
    const QColor off = toggle.symbolColor();
    // Only sets the look. If it ran the action as a click does, flips would end at 2 instead of 1.
    toggle.setActive(true);
    EXPECT_NE(toggle.symbolColor(), off);
    EXPECT_EQ(toggle.symbolColor(), chromeAccent(&toggle));
    toggle.click();
    EXPECT_EQ(flips, 1);
    // Measured after the activation, so the active look must not change the size.
    EXPECT_EQ(toggle.size(), QSize(24, 20));
}

// The bottom bars set their toggles on every change of their model (each resolution, each key): an
// icon is drawn again only when its colour changes, and then in the colour a new one would have.
TEST(FooterToggleTest, TheIconIsDrawnAgainOnlyInANewColour)
{
    // Two icons drawn separately have different cache keys even when they look alike, so the look
    // is compared by pixels and the key is used only to tell whether an icon was replaced.
    const auto image = [](const QIcon& icon) { return icon.pixmap(14, 14).toImage(); };
    FooterToggle toggle("list.number", false, "Show Line Numbers", "tavlon.diff.lineNumbers", {});
    const qint64 off = toggle.icon().cacheKey();
    toggle.setActive(false);
    EXPECT_EQ(toggle.icon().cacheKey(), off) << "the same colour: the icon is kept";
    toggle.setActive(true);
    EXPECT_NE(toggle.icon().cacheKey(), off);
    EXPECT_EQ(image(toggle.icon()), image(chromeSymbol("list.number", chromeAccent(&toggle), 14)));
    const qint64 on = toggle.icon().cacheKey();
    toggle.setActive(true);
    EXPECT_EQ(toggle.icon().cacheKey(), on);

    // A dark palette since: the next refresh draws the icon in the dark colours.
    toggle.setActive(false);
    const QColor lightColour = toggle.symbolColor();
    // Starts from the toggle's own palette and swaps just the two window colours, so the rest
    // stays as it was.
    QPalette dark = toggle.palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    toggle.setPalette(dark);
    ASSERT_NE(toggle.symbolColor(), lightColour) << "the colour differs between the appearances";
    // The active state is the same as before and only the palette differs. A check on the state
    // alone would skip this redraw, so the decision must rest on the colour.
    toggle.setActive(false);
    EXPECT_EQ(image(toggle.icon()), image(chromeSymbol("list.number", chromeSecondaryText(&toggle), 14)));

    TempFolder folder;
    DiffSettings settings(folder.filePath("preferences.json"), std::nullopt);
    // Starts switched off, so that the later change to always gives the button another colour.
    settings.setInvisibles(InvisiblesMode::never);
    WhitespaceControls controls(DiffOptions::Whitespace::exact, settings);
    QToolButton* show = controls.showWhitespaceButton();
    const qint64 hidden = show->icon().cacheKey();
    const qint64 menu = controls.whitespaceMenuButton()->icon().cacheKey();
    // The same rule again: neither of the two buttons may draw a new icon.
    controls.setWhitespace(DiffOptions::Whitespace::exact);
    EXPECT_EQ(show->icon().cacheKey(), hidden);
    EXPECT_EQ(controls.whitespaceMenuButton()->icon().cacheKey(), menu);
    // Changed in the settings and not through the controls, which must pick it up themselves. Only
    // the show button depends on it, so the menu button keeps its icon.
    settings.setInvisibles(InvisiblesMode::always);
    EXPECT_EQ(image(show->icon()), image(chromeSymbol("paragraphsign", chromeAccent(&controls), 14)));
    EXPECT_EQ(controls.whitespaceMenuButton()->icon().cacheKey(), menu);
}

TEST(WhitespaceControlsTest, ShowWhitespaceCyclesAndTheMenuNamesTheRule)
{
    TempFolder folder;
    // Declared before the controls, whose clicks write into it, so that it outlives them.
    DiffSettings settings(folder.filePath("preferences.json"), std::nullopt);
    settings.setInvisibles(InvisiblesMode::automatic);
    WhitespaceControls controls(DiffOptions::Whitespace::ignoreAll, settings);
    QToolButton* show = controls.showWhitespaceButton();
    EXPECT_EQ(show->toolTip(), "Show Whitespace Characters");
    // The first click leaves automatic for always, and from there clicks switch between never and
    // always. Automatic does not come back by clicking.
    const InvisiblesMode expected[] = { InvisiblesMode::always, InvisiblesMode::never, InvisiblesMode::always };
    for (const InvisiblesMode mode : expected) {
        show->click();
        EXPECT_EQ(settings.invisibles(), mode);
    }
    EXPECT_EQ(show->toolTip(), "Hide Whitespace Characters");
    // Read past the typed getter, which pins both the key and the stored word.
    EXPECT_EQ(settings.defaults().value("dev.hollowmere.tavlon.diff.invisibles").toString(), "always");

    EXPECT_EQ(controls.whitespaceMenuButton()->toolTip(), "Whitespace Comparison: Ignore All");
    QList<DiffOptions::Whitespace> chosen;
    QObject::connect(
        &controls, &WhitespaceControls::whitespaceChosen, [&](DiffOptions::Whitespace rule) { chosen.append(rule); });
    QStringList rows;
    QString checked;
    for (QAction* row : controls.whitespaceMenu()->actions()) {
        rows.append(row->text());
        // Keeps the last checked row, which must be the rule given to the constructor.
        if (row->isChecked())
            checked = row->text();
    }
    EXPECT_EQ(rows, QStringList({ "Exact", "Ignore Trailing", "Ignore All" }));
    EXPECT_EQ(checked, "Ignore All");
    // Choosing a row has to announce the rule exactly once and also move the control's own tooltip
    // on, with no outside call to setWhitespace.
    controls.whitespaceMenu()->actions()[1]->trigger();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0], DiffOptions::Whitespace::ignoreTrailing);
    EXPECT_EQ(controls.whitespaceMenuButton()->toolTip(), "Whitespace Comparison: Ignore Trailing");
}

} // namespace
