// The merge view through its widgets, offscreen: the editor shows the merge, the bottom bar's
// buttons and the keys resolve and undo, the save request asks before markers and before
// overwriting, the placeholders and texts of each state.

#include "Merge/MergeBasePeek.h"
#include "Merge/MergeBottomBar.h"
#include "Merge/MergeGitBanner.h"
#include "Merge/MergeCommands.h"
#include "Merge/MergePlaceholderView.h"
#include "Windows/MergeSaveQuestions.h"
#include "Merge/MergeResultController.h"
#include "Merge/MergeResultPaneView.h"
#include "Merge/MergeRibbonView.h"
#include "Merge/MergeScrollSync.h"
#include "Merge/MergeSplitView.h"
#include "Merge/MergeView.h"
#include "Merge/MergeViewModel.h"
#include "Chrome/MenuActionRecords.h"
#include "Panes/ChangeMapView.h"
#include "Panes/DiffPaneView.h"
#include "Panes/DiffSplitView.h"
#include "Panes/DiffTextView.h"
#include "Panes/PaneSyntaxHighlighter.h"
#include "Panes/TextBuffer.h"
#include "RowModel/RowMeasurer.h"
#include "Panes/WrappedRowMeasure.h"
#include "Comparison/RevealActions.h"
#include "Comparison/RevealMenu.h"
#include "Comparison/ViewModeControl.h"
#include "Comparison/WhitespaceControls.h"
#include "History/FileHistoryContext.h"
#include "History/FileHistoryRail.h"
#include "Search/FindBar.h"
#include "Settings/DiffSettings.h"
#include "Syntax/DiffPalette.h"
#include "Syntax/MergePalette.h"

#include "../Panes/HeldMeasurePool.h"
#include "../Windows/FakeAlertPresenter.h"
#include "../Windows/RealAlertCheck.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <tuple>
#include <mutex>

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QUndoStack>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <map>
#include <random>

namespace tavlon {
namespace {

using testing::FakeAlertPresenter;
using testing::GitRepository;
using testing::HeldMeasurePool;
using testing::TempFolder;
using testing::waitUntil;

class MergeViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        open("a\nb\nc\nd\ne\nf\ng\n", "a\nB1\nc\nd\ne\nF1\ng\n", "a\nB2\nc\nD\ne\nF2\ng\n");
    }
    void open(const QByteArray& baseText, const QByteArray& localText, const QByteArray& remoteText)
    {
        const auto write = [&](const char* name, const QByteArray& text) {
            return folder.write(QString::fromLatin1(name), text);
        };
        output = folder.filePath(QStringLiteral("out.txt"));
        session = ComparisonSession { QUuid::createUuid(),
            ComparisonRequest::merge(write("base.txt", baseText), write("local.txt", localText),
                write("remote.txt", remoteText), output, QUuid()) };
        model = std::make_shared<MergeViewModel>(session, settings);
        window = std::make_unique<QWidget>();
        view = new MergeView(model, settings, QStringLiteral("out.txt"), window.get());
        view->setAlertPresenter(&alerts);
        window->resize(1000, 600);
        view->resize(1000, 600);
        window->show();
        ASSERT_TRUE(waitUntil([&] { return model->isReady(); }));
    }
    template <typename T> T* find(const char* name) const
    {
        return view->findChild<T*>(QString::fromLatin1(name));
    }
    // Saves write off the main thread: true once none runs.
    bool saved() const
    {
        return waitUntil([&] { return !model->isSaving(); });
    }
    QByteArray written() const
    {
        QFile file(output);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TempFolder folder;
    DiffSettings settings { folder.filePath(QStringLiteral("preferences.json")), std::nullopt };
    ComparisonSession session;
    QString output;
    std::shared_ptr<MergeViewModel> model;
    std::unique_ptr<QWidget> window;
    MergeView* view = nullptr;
    FakeAlertPresenter alerts;
};

TEST_F(MergeViewTest, ShowsTheMergeAndResolvesFromTheBar)
{
    EXPECT_EQ(find<QLabel>("tavlon.merge.subtitle")->text(), QStringLiteral("3 Changes · 2 conflicts remaining"));
    EXPECT_EQ(find<QLabel>("tavlon.merge.status")->text(), QStringLiteral("2 conflicts remaining"));
    EXPECT_EQ(find<QLabel>("tavlon.merge.counter")->text(), QStringLiteral("Change 1 of 3"));
    DiffTextView* result = view->editor()->resultPane()->textView();
    EXPECT_EQ(result->text(), QStringLiteral("a\nb\nc\nD\ne\nf\ng\n"));
    // The sides share one grid of ten rows, fillers included.
    EXPECT_EQ(view->editor()->localPane()->textView()->rows().size(), 10u);
    EXPECT_EQ(view->editor()->remotePane()->textView()->rows().size(), 10u);

    // The result is drawn with a band for every decision.
    QImage image(400, 200, QImage::Format_ARGB32);
    QPainter painter(&image);
    result->drawDocumentRect(painter, QRectF(0, 0, 400, 200));
    painter.end();
    const double lineHeight = result->lineHeight();
    EXPECT_NE(image.pixelColor(200, int(lineHeight * 0.5)), image.pixelColor(200, int(lineHeight * 1.5)));

    QTest::mouseClick(find<QToolButton>("tavlon.merge.takeLeft"), Qt::LeftButton);
    EXPECT_EQ(model->unresolvedCount(), 1);
    EXPECT_EQ(result->text(), QStringLiteral("a\nB1\nc\nD\ne\nf\ng\n"));
    EXPECT_EQ(find<QLabel>("tavlon.merge.saveState")->text(), QStringLiteral("Unsaved changes"));
    QTest::mouseClick(find<QToolButton>("tavlon.merge.takeAllRight"), Qt::LeftButton);
    EXPECT_EQ(model->unresolvedCount(), 0);
    EXPECT_EQ(find<QLabel>("tavlon.merge.status")->text(), QStringLiteral("Merge Resolved — 3 changes"));
    EXPECT_EQ(find<QLabel>("tavlon.merge.subtitle")->text(), QStringLiteral("3 Changes"));

    // Typing in the result pane resolves the conflict under the caret.
    result->undoStack()->undo();
    EXPECT_EQ(model->unresolvedCount(), 1);
    const std::int64_t at = result->document()->rowStart(5) + 1;
    result->setFocus();
    result->setSelection(at, at);
    QTest::keyClicks(result, QStringLiteral("!"));
    EXPECT_EQ(model->unresolvedCount(), 0);
    EXPECT_TRUE(model->isDirty());
}

// The change map's marks are coloured for the appearance the window is drawn in: a new theme
// recolours them though no decision changed.
TEST_F(MergeViewTest, ChangeMapMarksTakeTheColoursOfANewTheme)
{
    MergeSplitView* editor = view->editor();
    testing::ScopedEnvironment forced;
    const auto expected = [&] {
        std::vector<std::optional<QColor>> colours;
        for (const MergeRegionLayout& region : model->controller()->regionLayouts()) {
            if (!region.decisionID || region.role == MergeDecisionRole::unchanged)
                continue;
            colours.push_back(region.role == MergeDecisionRole::addition ? DiffPalette::addedMark().current()
                    : region.role == MergeDecisionRole::change            ? DiffPalette::changedMark().current()
                    : region.role == MergeDecisionRole::conflictUnresolved ? MergePalette::conflictInk().current()
                                                                           : MergePalette::doneInk().current());
        }
        return colours;
    };
    const auto shown = [&] {
        std::vector<std::optional<QColor>> colours;
        for (const ChangeMapView::Mark& mark : editor->changeMap()->marks)
            colours.push_back(mark.color);
        return colours;
    };
    forced.set("TAVLON_FORCE_APPEARANCE", "light");
    editor->applyTheme();
    const std::vector<std::optional<QColor>> light = expected();
    ASSERT_EQ(light.size(), 3u);
    EXPECT_EQ(shown(), light);
    forced.set("TAVLON_FORCE_APPEARANCE", "dark");
    editor->applyTheme();
    EXPECT_NE(expected(), light);
    EXPECT_EQ(shown(), expected());
}

// Another program rewrote the output, and wrote it again while the question about replacing it was
// up: "Overwrite" was about the file as it was when asked, so nothing is written over the second
// write, the user is told why, and the next save asks again.
TEST_F(MergeViewTest, OverwritingNeverReplacesAWriteMadeWhileItWasAsked)
{
    model->takeAll(Resolution::takeLocal());
    folder.write(QStringLiteral("out.txt"), "theirs\n");
    view->requestSave();
    ASSERT_EQ(alerts.opened.size(), 1);
    ASSERT_EQ(alerts.opened.last().messageText, QStringLiteral("Overwrite the changed file?"));
    QThread::msleep(20);
    folder.write(QStringLiteral("out.txt"), "theirs, written again while asked\n");
    alerts.answerOpenDialog(QStringLiteral("Overwrite"));
    ASSERT_TRUE(saved());
    EXPECT_EQ(written(), "theirs, written again while asked\n");
    EXPECT_TRUE(model->isDirty());
    ASSERT_EQ(alerts.opened.size(), 2);
    EXPECT_EQ(alerts.opened.last().messageText,
        QStringLiteral("\u201Cout.txt\u201D wasn\u2019t saved: it changed on disk again since you were asked whether "
                       "to replace it. Save again to choose whether to replace it."));
    alerts.answerOpenDialog(QStringLiteral("OK"));

    view->requestSave();
    ASSERT_EQ(alerts.opened.size(), 3);
    EXPECT_EQ(alerts.opened.last().messageText, QStringLiteral("Overwrite the changed file?"));
    alerts.answerOpenDialog(QStringLiteral("Overwrite"));
    ASSERT_TRUE(saved());
    EXPECT_EQ(written(), "a\nB1\nc\nD\ne\nF1\ng\n");
    EXPECT_TRUE(model->isCleanSaved());
}

TEST_F(MergeViewTest, SavingAsksBeforeMarkersAndBeforeOverwriting)
{
    QTest::mouseClick(find<QPushButton>("tavlon.merge.save"), Qt::LeftButton);
    ASSERT_EQ(alerts.opened.size(), 1);
    EXPECT_EQ(alerts.opened.last().messageText, QStringLiteral("Unresolved conflicts remain"));
    EXPECT_EQ(alerts.opened.last().informativeText,
        QStringLiteral("2 conflicts are still unresolved. Saving now writes git-style conflict markers into the file, "
                       "matching how git leaves an unfinished merge."));
    tavlon::testing::expectReturnAnswers(alerts.opened.last(), 1);
    alerts.answerOpenDialog(QStringLiteral("Cancel"));
    EXPECT_TRUE(written().isEmpty());
    view->requestSave();
    alerts.answerOpenDialog(QStringLiteral("Save with Markers"));
    ASSERT_TRUE(saved());
    EXPECT_TRUE(written().contains("<<<<<<< LOCAL\nB1\n=======\nB2\n>>>>>>> REMOTE\n"));
    EXPECT_EQ(find<QLabel>("tavlon.merge.saveState")->text(), QStringLiteral("Saved"));

    // Another program rewrote the output: overwriting is asked first, and covers the markers.
    QThread::msleep(20);
    folder.write(QStringLiteral("out.txt"), "theirs\n");
    model->resolveCurrent(Resolution::takeLocal(), true);
    view->requestSave();
    ASSERT_EQ(alerts.opened.size(), 3);
    EXPECT_EQ(alerts.opened.last().messageText, QStringLiteral("Overwrite the changed file?"));
    EXPECT_EQ(alerts.opened.last().informativeText,
        QStringLiteral("out.txt changed on disk since this merge opened. Saving replaces it with the merged result, "
                       "and whatever was written there will be lost. 1 conflict is still unresolved, so the saved "
                       "file will also carry git-style conflict markers."));
    tavlon::testing::expectReturnAnswers(alerts.opened.last(), 1);
    alerts.answerOpenDialog(QStringLiteral("Overwrite"));
    ASSERT_TRUE(saved());
    EXPECT_EQ(alerts.opened.size(), 3);
    EXPECT_TRUE(written().contains("B1\n"));

    // Nothing left open and the file untouched: saved at once.
    model->takeAll(Resolution::takeRemote());
    view->requestSave();
    ASSERT_TRUE(saved());
    EXPECT_EQ(alerts.opened.size(), 3);
    EXPECT_FALSE(written().contains("<<<<<<<"));
}

TEST_F(MergeViewTest, TheDecisionMenuAndTheMergeMenuRecord)
{
    const auto order = model->decisionOrder();
    MergeResultPaneView* pane = view->editor()->resultPane();
    QMenu* menu = pane->decisionMenu(order[0]);
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            titles << action->text() + (action->isChecked() ? QStringLiteral("*") : QString())
                    + (action->isEnabled() ? QString() : QStringLiteral("(off)"));
    }
    EXPECT_EQ(titles, (QStringList { "Take Left", "Take Right", "Take Both (Left First)", "Take Both (Right First)",
                          "Take Base", "Revert to Unresolved(off)" }));
    menu->actions()[3]->trigger();
    EXPECT_EQ(model->controller()->currentResolution(order[0]), Resolution::takeBoth(false));
    delete menu;
    // An unchanged row has no decision: the text menu shows there.
    EXPECT_EQ(pane->decisionAt(pane->lineHeight() * 0.5), std::nullopt);
    EXPECT_EQ(pane->decisionAt(pane->lineHeight() * 1.5), order[0]);

    // The Merge menu's record: items 3 and 4 and the revert follow the merge.
    auto record = MergeCommands::actionsIn(window.get());
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->hasUnresolved);
    EXPECT_TRUE(record->canRevert);
    QMenu merge;
    const QList<QAction*> items = MergeCommands::fill(&merge, [&] { return MergeCommands::actionsIn(window.get()); });
    ASSERT_EQ(items.size(), 16);
    EXPECT_EQ(merge.actions().size(), 20);
    MergeCommands::refresh(items, std::nullopt);
    for (QAction* item : items)
        EXPECT_FALSE(item->isEnabled());
    MergeCommands::refresh(items, record);
    items[9]->trigger(); // Take All from Right
    EXPECT_EQ(model->unresolvedCount(), 0);
    MergeCommands::refresh(items, MergeCommands::actionsIn(window.get()));
    EXPECT_FALSE(items[2]->isEnabled());
    EXPECT_FALSE(items[3]->isEnabled());
    EXPECT_TRUE(items[10]->isEnabled());
    EXPECT_EQ(items[4]->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Alt+Left"));
}

// A merge window of three files, shown, its first decision revealed once the editor has its size
// (later scrolls are the test's).
class MergeWindowTest : public ::testing::Test {
protected:
    void open(const QByteArray& base, const QByteArray& local, const QByteArray& remote,
        const QString& extension = QStringLiteral("txt"))
    {
        const auto file = [&](const char* name) { return QStringLiteral("%1.%2").arg(QLatin1String(name), extension); };
        const ComparisonSession session { QUuid::createUuid(),
            ComparisonRequest::merge(folder.write(file("base"), base), folder.write(file("local"), local),
                folder.write(file("remote"), remote), folder.filePath(file("out")), QUuid()) };
        model = std::make_shared<MergeViewModel>(session, settings);
        view = new MergeView(model, settings, file("out"), &window);
        window.resize(1000, 600);
        view->resize(1000, 600);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return model->isReady(); }));
        editor = view->editor();
        ASSERT_TRUE(editor);
        ASSERT_TRUE(waitUntil([&] { return editor->hasCompletedInitialReveal(); }));
    }

    TempFolder folder;
    DiffSettings settings { folder.filePath(QStringLiteral("preferences.json")), std::nullopt };
    std::shared_ptr<MergeViewModel> model;
    QWidget window;
    MergeView* view = nullptr;
    MergeSplitView* editor = nullptr;
};

// A merge of 900 lines that all differ (nothing folds), wrapping: the sides' long lines wrap on
// other rows.
class MergeViewWrapping : public MergeWindowTest {
protected:
    void SetUp() override
    {
        QByteArray base;
        QByteArray local;
        QByteArray remote;
        for (int line = 0; line < 900; ++line) {
            base += "base " + QByteArray::number(line) + "\n";
            local += (line % 3 == 0 ? QByteArray("\tlocal words").repeated(3 + line % 5)
                                    : "local " + QByteArray::number(line))
                + "\n";
            remote += (line % 4 == 0 ? QByteArray("remote words ").repeated(4 + line % 6)
                                     : "remote " + QByteArray::number(line))
                + "\n";
        }
        open(base, local, remote);
        ASSERT_FALSE(HasFatalFailure());
    }
    bool measuring() const
    {
        return editor->localPane()->isMeasuringInBackground() || editor->remotePane()->isMeasuringInBackground()
            || editor->resultPane()->isMeasuringInBackground();
    }
    // The result's counts as a measure of its whole text on this thread gives them.
    std::vector<std::int64_t> wholeResultMeasure() const
    {
        MergeResultPaneView* pane = editor->resultPane();
        DiffTextView* text = pane->textView();
        RowMeasurer::Request request;
        request.text = text->text();
        request.rowStarts = text->charStartOffsets();
        request.rowCount = std::int64_t(text->rows().size());
        request.fontFamily = pane->fontFamily();
        request.containerWidth = text->viewport()->width() - 2 * text->textInsetWidth();
        request.fontSize = pane->fontSize();
        request.lineHeight = pane->lineHeight();
        request.tabWidth = 4;
        return RowMeasurer::measure(request);
    }
    // The result's rows stand level with the sides' (each at least as tall as its own lines) in
    // the geometry the pane, its text view and its gutter share.
    void expectResultLevelled() const
    {
        MergeResultPaneView* pane = editor->resultPane();
        const std::vector<std::int64_t>& own = pane->fragmentCounts();
        const std::vector<std::int64_t>& levelled = pane->levelledCounts();
        ASSERT_EQ(levelled.size(), own.size());
        const RowGeometry& geometry = pane->rowGeometry();
        for (std::size_t row = 0; row < own.size(); ++row) {
            ASSERT_GE(levelled[row], own[row]) << "row " << row;
            ASSERT_DOUBLE_EQ(geometry.top(std::int64_t(row) + 1) - geometry.top(std::int64_t(row)),
                double(levelled[row]) * pane->lineHeight())
                << "row " << row;
        }
        EXPECT_EQ(pane->textView()->rowGeometry(), geometry);
    }
};

TEST_F(MergeViewWrapping, LongWrappedSidesAreLevelledOnceBothAreMeasuredInTheBackground)
{
    editor->setWrapEnabled(false);
    editor->setWrapEnabled(true);
    DiffPaneView* localPane = editor->localPane();
    DiffPaneView* remotePane = editor->remotePane();
    ASSERT_GT(localPane->loadedDocument()->rowCount(), 900);
    ASSERT_TRUE(localPane->isMeasuringInBackground());
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return !measuring();
    }));

    const std::vector<std::int64_t> aligned
        = DiffSplitView::alignedFragmentCounts(localPane->measureFragmentCounts(*localPane->loadedDocument()),
            remotePane->measureFragmentCounts(*remotePane->loadedDocument()));
    const double lineHeight = localPane->lineHeight();
    const RowGeometry expected = RowGeometry::measured(RowGeometry::offsets(aligned, lineHeight), lineHeight);
    EXPECT_GT(expected.top(aligned.size()), double(aligned.size()) * lineHeight) << "rows wrap";
    EXPECT_EQ(localPane->rowGeometry(), expected);
    EXPECT_EQ(remotePane->rowGeometry(), expected);
    EXPECT_EQ(localPane->textView()->rowGeometry(), expected);
    EXPECT_EQ(remotePane->textView()->rowGeometry(), expected);
}

// A long result is measured like the sides: the rows in view at once, the rest in the background,
// with the top row kept; an edit while it measures drops that measure, and the rows end as a
// measure of the edited text gives them, the typed text kept.
TEST_F(MergeViewWrapping, TheResultIsMeasuredInTheBackgroundAndAnEditDropsAStaleMeasure)
{
    editor->setWrapEnabled(false);
    model->takeAll(Resolution::takeRemote());
    MergeResultPaneView* pane = editor->resultPane();
    DiffTextView* result = pane->textView();
    ASSERT_GT(result->rows().size(), 800u);
    QCoreApplication::processEvents();

    editor->setWrapEnabled(true);
    ASSERT_TRUE(pane->isMeasuringInBackground());
    const auto allIn = [&] {
        return waitUntil([&] {
            QCoreApplication::processEvents();
            return !measuring();
        });
    };
    ASSERT_TRUE(allIn());
    const std::vector<std::int64_t> whole = wholeResultMeasure();
    EXPECT_EQ(pane->fragmentCounts(), whole);
    EXPECT_GT(std::count_if(whole.begin(), whole.end(), [](std::int64_t count) { return count > 1; }), 100);
    expectResultLevelled();

    // Another font: the result alone measures again. Scrolled before the heights arrive, the view
    // stays on the row.
    pane->setFont(pane->fontSize() + 2, pane->fontFamily());
    ASSERT_TRUE(pane->isMeasuringInBackground());
    WrappedRowMeasure::keepTopRow(*result, { 600, 3 });
    ASSERT_EQ(WrappedRowMeasure::topRowOf(*result).row, 600);
    ASSERT_TRUE(allIn());
    EXPECT_EQ(WrappedRowMeasure::topRowOf(*result).row, 600);
    EXPECT_EQ(pane->fragmentCounts(), wholeResultMeasure());
    expectResultLevelled();

    // Measured again; a line break typed at the top meanwhile.
    editor->setWrapEnabled(false);
    editor->setWrapEnabled(true);
    ASSERT_TRUE(pane->isMeasuringInBackground());
    result->setFocus();
    result->setSelection(4, 4);
    QTest::keyClick(result, Qt::Key_Return);
    QTest::keyClicks(result, QStringLiteral("typed"));
    ASSERT_TRUE(allIn());
    EXPECT_TRUE(result->text().startsWith(QStringLiteral("remo\ntypedte")));
    EXPECT_EQ(pane->fragmentCounts(), wholeResultMeasure());
    expectResultLevelled();
}

// Every row of the result pane's text measured whole on this thread, at the width its text view
// lays it out at.
std::vector<std::int64_t> wholeMeasureOf(MergeResultPaneView& pane)
{
    DiffTextView* result = pane.textView();
    RowMeasurer::Request request;
    request.text = result->text();
    request.rowStarts = result->charStartOffsets();
    request.rowCount = std::int64_t(result->rows().size());
    request.fontFamily = pane.fontFamily();
    request.containerWidth = result->viewport()->width() - 2 * result->textInsetWidth();
    request.fontSize = pane.fontSize();
    request.lineHeight = pane.lineHeight();
    request.tabWidth = 4;
    request.cached = false;
    return RowMeasurer::measure(request);
}

// A minified file's one line (longer than the long-row threshold) changed on both sides: the
// line is one conflict. Typing into it in the result keeps every key's text where it was typed,
// and the three panes on the same part of the line: the local and remote panes each beside the
// result on their own copy of it, with text in all three. A hang here is a fault (the typing path
// must not copy or wrap the whole line per key); nothing is timed.
class MergeViewMinified : public MergeWindowTest, public ::testing::WithParamInterface<bool> {
protected:
    // One line of JSON records, about 300 KB; `changed` records get another score and name.
    static QByteArray records(std::initializer_list<int> changed)
    {
        QByteArray text = "[";
        for (int i = 0; i < recordCount; ++i) {
            const bool isChanged = std::find(changed.begin(), changed.end(), i) != changed.end();
            text += (i > 0 ? "," : "") + QByteArray(R"({"id":)") + QByteArray::number(i) + R"(,"name":")"
                + (isChanged ? "changed record " : "record ") + QByteArray::number(i) + R"(","group":"g)"
                + QByteArray::number(i % 53) + R"(","score":)" + (isChanged ? "-1" : QByteArray::number(i % 977))
                + R"(,"ok":)" + (i % 3 == 0 ? "true" : "false") + R"(,"tags":["a","b"]})";
        }
        return text + "]";
    }
    void SetUp() override
    {
        settings.setWrapDefault(GetParam() ? WrapDefault::always : WrapDefault::never);
        settings.setMergeViewMode(DiffViewMode::blocks);
        base = records({});
        ASSERT_GT(base.size(), 200'000 + 50'000) << "a row longer than the long-row threshold";
        open(base, records({ recordCount / 3 }), records({ 2 * recordCount / 3 }), QStringLiteral("json"));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(model->conflictCount(), 1);
        result = editor->resultPane()->textView();
    }
    // Where the first character drawn at the top of a pane stands in its row.
    static std::int64_t columnAtTop(DiffTextView& text)
    {
        const QPointF point(text.textInsetWidth() + 1, text.verticalOffset() + text.textInsetHeight() + text.lineHeight() / 2);
        return text.textPosition(text.characterIndex(point)).column;
    }
    // The share of a text area's pixels in dark ink (glyphs on the light theme).
    static double ink(DiffTextView& text)
    {
        const QImage image = text.viewport()->grab().toImage();
        std::int64_t dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
        return image.isNull() ? 0.0 : double(dark) / double(std::int64_t(image.width()) * image.height());
    }
    void expectPanesOnTheirText(const char* when)
    {
        SCOPED_TRACE(when);
        QCoreApplication::processEvents();
        DiffTextView* local = editor->localPane()->textView();
        DiffTextView* remote = editor->remotePane()->textView();
        // A page of wrapped text, or a line of it unwrapped (the remote's below its filler row).
        const double least = GetParam() ? 0.02 : 0.003;
        for (DiffTextView* pane : { local, result, remote })
            EXPECT_GT(ink(*pane), least) << qPrintable(pane->objectName()) << " shows text";
        if (!GetParam())
            return;
        // Wrapped at one width, the same part of the line stands at the top of all three (the
        // typed keys move the result's text by a few characters). Until the measures of the edited
        // line are in, the result's height is a guess and the sides stand as far into their lines
        // as the guess says: the places are compared once they are in.
        ASSERT_TRUE(allMeasured());
        QCoreApplication::processEvents();
        const std::int64_t column = columnAtTop(*result);
        EXPECT_GT(column, 0) << "scrolled into the line";
        EXPECT_NEAR(double(columnAtTop(*local)), double(column), 200.0);
        EXPECT_NEAR(double(columnAtTop(*remote)), double(column), 200.0);
    }

    bool allMeasured()
    {
        return waitUntil([&] {
            return !editor->localPane()->isMeasuringInBackground() && !editor->remotePane()->isMeasuringInBackground()
                && !editor->resultPane()->isMeasuringInBackground();
        });
    }

    static constexpr int recordCount = 3300;
    QByteArray base;
    DiffTextView* result = nullptr;
};

TEST_P(MergeViewMinified, TypingIntoTheConflictKeepsTheTextAndTheThreePanesOnIt)
{
    QString expected = QString::fromUtf8(base) + u'\n';
    // Into the line in the middle of the result's view, after scrolling into it.
    result->setFocus();
    result->verticalScrollBar()->setValue(result->verticalScrollBar()->value() + 5 * result->viewport()->height());
    for (int stop = 0; stop < 2; ++stop) {
        QTest::mouseClick(result->viewport(), Qt::LeftButton, {}, result->viewport()->rect().center());
        const std::int64_t at = result->selectionPosition();
        ASSERT_GT(at, 0);
        QTest::keyClicks(result, QStringLiteral("typed"));
        QTest::keyClick(result, Qt::Key_Backspace);
        expected.insert(at, QStringLiteral("type"));
        ASSERT_EQ(result->buffer().length(), expected.size());
        expectPanesOnTheirText(stop == 0 ? "typed" : "typed further down");
        // Further down the line, by the result's own scroll bar: the sides follow.
        result->verticalScrollBar()->setValue(result->verticalScrollBar()->value() + 20 * result->viewport()->height());
        expectPanesOnTheirText("scrolled");
    }
    EXPECT_EQ(result->text(), expected);
    EXPECT_EQ(model->unresolvedCount(), 0) << "a conflict typed into is resolved by hand";
}

// While the measures are on their way, a side that lays a guessed row out finds its true height
// and its rows stop being level with the other side's (whose row beside it keeps the guess). Each
// side still stands on its own lines of the conflict beside the result, not where the other
// side's rows would put them.
TEST_P(MergeViewMinified, SidesOutOfLevelEachStandOnTheirOwnLinesOfTheConflict)
{
    if (!GetParam())
        GTEST_SKIP() << "an unwrapped line is one line high";
    ASSERT_TRUE(allMeasured());
    // The local's line laid out 1 % taller than the remote's filler row beside it.
    DiffPaneView* localPane = editor->localPane();
    const RowGeometry& geometry = localPane->rowGeometry();
    std::vector<std::int64_t> counts;
    for (std::int64_t row = 0; row < geometry.rowCount(); ++row)
        counts.push_back(std::llround((geometry.top(row + 1) - geometry.top(row)) / localPane->lineHeight()));
    ASSERT_EQ(counts.size(), 2u) << "the local line, then the remote one";
    counts[0] += counts[0] / 100;
    localPane->applyFragmentCounts(counts);
    editor->refreshConnectors();
    result->verticalScrollBar()->setValue(result->verticalScrollBar()->value() + 5 * result->viewport()->height());
    QCoreApplication::processEvents();
    const std::int64_t column = columnAtTop(*result);
    EXPECT_GT(column, 0) << "scrolled into the line";
    EXPECT_NEAR(double(columnAtTop(*localPane->textView())), double(column), 200.0);
    EXPECT_NEAR(double(columnAtTop(*editor->remotePane()->textView())), double(column), 200.0);
}

// The line is measured on the measure pool, the panes guessing its height meanwhile: once the
// measures are in, each pane's rows count what a whole measure of its text on this thread counts.
TEST_P(MergeViewMinified, OnceMeasuredTheLineIsAsTallAsAWholeMeasureSays)
{
    if (!GetParam())
        GTEST_SKIP() << "an unwrapped line is one line high";
    ASSERT_TRUE(allMeasured());
    MergeResultPaneView* pane = editor->resultPane();
    const std::vector<std::int64_t> whole = wholeMeasureOf(*pane);
    ASSERT_FALSE(whole.empty());
    EXPECT_GT(whole.front(), 100) << "the line wraps";
    EXPECT_EQ(pane->fragmentCounts(), whole);
}

INSTANTIATE_TEST_SUITE_P(WrappedOrNot, MergeViewMinified, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Wrapped" : "Unwrapped"; });

// A minified file's one line changed on both sides, merged in either arrangement, wrapped.
class MergeViewLineMeasuring : public MergeWindowTest, public ::testing::WithParamInterface<DiffViewMode> {
protected:
    // One line of records, about 300 KB, unlike any other test's: no pane finds its lines kept
    // from another merge. `changed` is the record given another name.
    static QByteArray line(const QByteArray& tag, int changed)
    {
        QByteArray text = "[";
        for (int i = 0; i < 3300; ++i)
            text += (i > 0 ? "," : "") + QByteArray(R"({"id":)") + QByteArray::number(i) + R"(,"name":")" + tag
                + (i == changed ? " changed " : " record ") + QByteArray::number(i) + R"(","score":)"
                + QByteArray::number(i % 977) + R"(,"tags":["a","b"]})";
        return text + "]";
    }
};

// With the line's measures held on the pool (the panes guessing its height, and its lines past the
// first ones guessed, meanwhile), a click into the guessed lines of the merged line lands on the
// character drawn under it, and the keys typed after it go there and stay: once the measures are
// in, the text holds the keys where they were typed, the caret is after them, and the result's row
// is as tall as a whole measure of its text.
TEST_P(MergeViewLineMeasuring, AClickAndKeysWhileTheLineIsMeasuredLandWhereClickedAndStay)
{
    settings.setWrapDefault(WrapDefault::always);
    settings.setMergeViewMode(GetParam());
    const QByteArray tag = GetParam() == DiffViewMode::fluid ? "fluid" : "blocks";
    HeldMeasurePool held;
    // The guessed lines are not wrapped a slice a turn either while the test acts in them, however
    // many turns the opening takes.
    DiffTextView::holdLayingOutMoreLines(true);
    const auto releaseSlices = qScopeGuard([] { DiffTextView::holdLayingOutMoreLines(false); });
    open(line(tag, -1), line(tag, 1000), line(tag, 2000), QStringLiteral("json"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(model->conflictCount(), 1);
    MergeResultPaneView* pane = editor->resultPane();
    DiffTextView* result = pane->textView();
    ASSERT_TRUE(pane->isMeasuringInBackground());
    ASSERT_TRUE(result->hasLinesToLayOut()) << "the line's later lines are guessed";

    // Past the lines wrapped at once, among those still guessed.
    result->setFocus();
    result->verticalScrollBar()->setValue(int(4000 * result->lineHeight()));
    const QPoint point = result->viewport()->rect().center();
    const auto underPoint = [&] { return result->characterIndex(QPointF(point.x(), point.y() + result->verticalOffset())); };
    QTest::mouseClick(result->viewport(), Qt::LeftButton, {}, point);
    const std::int64_t at = result->selectionPosition();
    ASSERT_GT(at, 0);
    const std::int64_t clicked = underPoint();
    EXPECT_LE(std::abs(clicked - at), 1) << "the click lands on the character under it";
    QString expected = result->text();
    expected.insert(at, QStringLiteral("typed"));
    QTest::keyClicks(result, QStringLiteral("typed"));
    EXPECT_EQ(result->text(), expected);

    DiffTextView::holdLayingOutMoreLines(false);
    held.release();
    ASSERT_TRUE(waitUntil([&] {
        return !pane->isMeasuringInBackground() && !editor->localPane()->isMeasuringInBackground()
            && !editor->remotePane()->isMeasuringInBackground();
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(result->text(), expected);
    EXPECT_EQ(result->selectionPosition(), at + 5);
    EXPECT_EQ(pane->fragmentCounts(), wholeMeasureOf(*pane));
}

INSTANTIATE_TEST_SUITE_P(Arrangements, MergeViewLineMeasuring, ::testing::Values(DiffViewMode::blocks, DiffViewMode::fluid),
    [](const ::testing::TestParamInfo<DiffViewMode>& info) {
        return info.param == DiffViewMode::fluid ? "Fluid" : "Blocks";
    });

TEST(MergeViewTexts, SubtitlesPlaceholdersAndTheCluster)
{
    MergePlaceholderView placeholder;
    placeholder.show(ComparisonState::loading(), false);
    EXPECT_EQ(placeholder.detail(), QStringLiteral("Preparing merge…"));
    EXPECT_FALSE(placeholder.showsSpinner());
    placeholder.show(ComparisonState::loading(), true);
    EXPECT_TRUE(placeholder.showsSpinner());
    placeholder.show(ComparisonState::binary(0, 0), false);
    EXPECT_EQ(placeholder.title(), QStringLiteral("Can’t merge binary files"));
    placeholder.show(ComparisonState::tooLarge(536870913, 536870912), false);
    EXPECT_EQ(placeholder.title(), QStringLiteral("File is too large to merge"));
    placeholder.show(ComparisonState::failed(QStringLiteral("first line\nsecond <b>line</b>")), false);
    EXPECT_EQ(placeholder.title(), QStringLiteral("Couldn’t open the merge"));
    EXPECT_EQ(placeholder.detail(), QStringLiteral("first line\nsecond <b>line</b>"));

    EXPECT_EQ(MergeBottomBar::clusterGeometry(1000, 30, 200, false), QRect(394, 0, 200, 30));
    EXPECT_EQ(MergeBottomBar::clusterGeometry(70, 30, 200, false).width(), 0);
    EXPECT_EQ(MergeBottomBar::clusterGeometry(1000, 30, 200, true), QRect(400, 0, 200, 30));
    EXPECT_EQ(MergeSaveQuestions::unresolvedMessage(1).left(30), QStringLiteral("1 conflict is still unresolved"));
    EXPECT_TRUE(MergeSaveQuestions::overwriteMessage(QStringLiteral("notes.txt"), 0).endsWith(QLatin1String("will be lost.")));
}

TEST_F(MergeViewTest, TheFindBarSearchesTheThreePanesAndTheResultAsEdited)
{
    const auto findActions = [&] { return FocusedActions::of(view).records().findActions; };
    const auto settle = [&] {
        QCoreApplication::processEvents();
        ASSERT_TRUE(waitUntil([&] { return !model->search().isRunning(); }));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    const auto field = [&] { return view->findBar()->findChild<QLineEdit*>(QStringLiteral("tavlon.find.field")); };
    const auto status = [&] { return view->findBar()->findChild<QLabel*>(QStringLiteral("tavlon.find.status"))->text(); };
    MergeSplitView* editor = view->editor();
    ASSERT_TRUE(editor);

    ASSERT_TRUE(findActions());
    EXPECT_FALSE(findActions()->isPresented);
    findActions()->find();
    ASSERT_TRUE(waitUntil([&] { return view->findBar() && view->findBar()->isVisible(); }));
    EXPECT_TRUE(findActions()->isPresented);

    // "2" is only on the remote side (B2, F2): the first hit is revealed there and boxed.
    QTest::keyClicks(field(), "2");
    settle();
    ASSERT_EQ(model->search().hits().size(), 2u);
    EXPECT_EQ(model->search().hits()[0].panel, SearchPanel::trailing);
    EXPECT_EQ(status(), QStringLiteral("1 of 2"));
    ASSERT_TRUE(model->rowReveal());
    EXPECT_EQ(model->rowReveal()->pane, 2);
    EXPECT_EQ(editor->remotePane()->textView()->searchHighlights().size(), 2u);
    EXPECT_TRUE(editor->localPane()->textView()->searchHighlights().empty());
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(status(), QStringLiteral("2 of 2"));

    // A word typed into the result is found by the next run, without stepping to it.
    const auto type = [&](const char* query) {
        field()->selectAll();
        QTest::keyClicks(field(), query);
        settle();
    };
    type("qq");
    EXPECT_TRUE(model->search().hits().empty());
    DiffTextView* result = editor->resultPane()->textView();
    result->setFocus();
    result->setSelection(0, 0);
    QTest::keyClicks(result, "qq");
    settle();
    ASSERT_EQ(model->search().hits().size(), 1u);
    EXPECT_EQ(model->search().hits()[0].panel, SearchPanel::center);
    EXPECT_EQ(model->search().hits()[0].row, 0);
    EXPECT_EQ(editor->resultPane()->textView()->searchHighlights().size(), 1u);

    // In the unified layout only the result is searched.
    type("2");
    EXPECT_EQ(model->search().hits().size(), 2u);
    model->setViewMode(DiffViewMode::unified);
    settle();
    EXPECT_TRUE(model->search().hits().empty());
    model->setViewMode(DiffViewMode::blocks);
    settle();
    EXPECT_EQ(model->search().hits().size(), 2u);

    // Escape hides the bar and the keyboard focus goes back to the result.
    field()->setFocus();
    QTest::keyClick(field(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return view->findBar() == nullptr; }));
    EXPECT_FALSE(findActions()->isPresented);
    EXPECT_EQ(QApplication::focusWidget(), result);
    EXPECT_TRUE(result->searchHighlights().empty());

    // A hidden view offers no find commands.
    view->hide();
    EXPECT_FALSE(findActions());
}

TEST_F(MergeViewTest, TheChangedOnDiskBannerAndTheRecomputeAlert)
{
    auto* banner = find<QWidget>("tavlon.merge.externalChangeBanner");
    ASSERT_TRUE(banner);
    EXPECT_FALSE(banner->isVisible());
    QTest::mouseClick(find<QToolButton>("tavlon.merge.takeLeft"), Qt::LeftButton);
    const auto* merge = session.request.as<ComparisonRequest::Merge>();
    QFile local(merge->local);
    ASSERT_TRUE(local.open(QIODevice::WriteOnly | QIODevice::Truncate));
    local.write("a\nB1\nc\nd\ne\nF1\ng\nnew\n");
    local.close();
    ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }));
    EXPECT_EQ(find<QLabel>("tavlon.merge.externalChangeMessage")->text(),
        QStringLiteral("Local changed on disk. Reloading re-runs the merge from the new files and discards the decisions "
                       "you've made."));
    // The window's reload command is offered while the merge shows.
    const auto& records = FocusedActions::of(view).records();
    ASSERT_TRUE(records.reloadFromDisk);
    EXPECT_EQ(records.reloadFromDisk->title, QStringLiteral("Reload Files from Disk"));
    QTest::mouseClick(find<QPushButton>("tavlon.merge.dismissExternalChange"), Qt::LeftButton);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(model->unresolvedCount(), 1);

    // A new whitespace rule on a merge with a decision asks first; Cancel keeps everything.
    auto* whitespace = view->findChild<WhitespaceControls*>();
    ASSERT_TRUE(whitespace);
    Q_EMIT whitespace->whitespaceChosen(DiffOptions::Whitespace::ignoreAll);
    ASSERT_TRUE(alerts.hasOpenDialog());
    EXPECT_EQ(alerts.opened.last().messageText, QStringLiteral("Recompute the merge?"));
    EXPECT_EQ(alerts.opened.last().buttons, (QStringList { QStringLiteral("Recompute"), QStringLiteral("Cancel") }));
    tavlon::testing::expectReturnAnswers(alerts.opened.last(), 1);
    alerts.answerOpenDialog(QStringLiteral("Cancel"));
    EXPECT_EQ(model->whitespace(), DiffOptions::Whitespace::exact);
    EXPECT_EQ(whitespace->whitespace(), DiffOptions::Whitespace::exact);
    EXPECT_EQ(model->unresolvedCount(), 1);
    // Recompute re-runs the merge with the new rule: the decision is gone.
    Q_EMIT whitespace->whitespaceChosen(DiffOptions::Whitespace::ignoreAll);
    ASSERT_TRUE(alerts.hasOpenDialog());
    alerts.answerOpenDialog(QStringLiteral("Recompute"));
    ASSERT_TRUE(waitUntil([&] { return model->isReady() && model->unresolvedCount() == 2; }));
    EXPECT_EQ(whitespace->whitespace(), DiffOptions::Whitespace::ignoreAll);
    EXPECT_FALSE(alerts.hasOpenDialog());

    // The line-number toggle is the shared setting.
    const bool shown = settings.showLineNumbers();
    QTest::mouseClick(find<QToolButton>("tavlon.merge.lineNumbers"), Qt::LeftButton);
    EXPECT_EQ(settings.showLineNumbers(), !shown);
    // Seven lines fold nothing: no collapse toggle, no hidden lines.
    EXPECT_FALSE(find<QToolButton>("tavlon.merge.collapseUnchanged")->isVisible());
    EXPECT_FALSE(find<QToolButton>("tavlon.merge.hiddenLines")->isVisible());
}

TEST_F(MergeViewTest, TheHiddenLinesButtonOpensEveryFold)
{
    QByteArray base;
    for (int i = 0; i < 60; ++i)
        base += "line " + QByteArray::number(i) + "\n";
    QByteArray local = base;
    local.replace("line 20\n", "local\n");
    QByteArray remote = base;
    remote.replace("line 40\n", "remote\n");
    const auto* merge = session.request.as<ComparisonRequest::Merge>();
    for (const auto& [path, text] : { std::pair { merge->base, base }, { merge->local, local }, { merge->remote, remote } }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    model->reloadAfterExternalChange();
    auto* collapse = find<QToolButton>("tavlon.merge.collapseUnchanged");
    auto* hidden = find<QToolButton>("tavlon.merge.hiddenLines");
    ASSERT_TRUE(waitUntil([&] { return model->isReady() && collapse->isVisible(); }));
    EXPECT_FALSE(hidden->isVisible());
    // Folding unchanged lines: the button tells how many lines the folds hide.
    QTest::mouseClick(collapse, Qt::LeftButton);
    EXPECT_TRUE(model->collapseUnchanged());
    ASSERT_GT(model->hiddenLineCount(), 0);
    ASSERT_TRUE(hidden->isVisible());
    EXPECT_EQ(hidden->toolTip(), QStringLiteral("Show all %1 hidden lines in this merge").arg(model->hiddenLineCount()));
    QTest::mouseClick(hidden, Qt::LeftButton);
    EXPECT_EQ(model->hiddenLineCount(), 0);
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_TRUE(model->collapseUnchanged()); // the default stays; every fold was opened
    QTest::mouseClick(collapse, Qt::LeftButton);
    EXPECT_FALSE(model->collapseUnchanged());
}

TEST_F(MergeViewTest, SyntaxColoursInAllThreePanesLeaveUnresolvedConflictsPlain)
{
    const auto write = [&](const char* name, const char* text) { return folder.write(QString::fromLatin1(name), text); };
    const ComparisonSession code { QUuid::createUuid(),
        ComparisonRequest::merge(write("base.c", "int a;\nint b;\nint c;\n"), write("local.c", "int a;\nlong b;\nint c;\n"),
            write("remote.c", "int a;\nshort b;\nint c;\n"), folder.filePath(QStringLiteral("out.c")), QUuid()) };
    MergeViewModel::Environment environment;
    environment.languages = LanguageDetection::standard();
    auto codeModel = std::make_shared<MergeViewModel>(code, settings, std::move(environment));
    auto* codeView = new MergeView(codeModel, settings, QStringLiteral("out.c"), window.get());
    codeView->resize(1000, 600);
    codeView->show();
    ASSERT_TRUE(waitUntil([&] { return codeModel->isReady() && codeView->editor(); }));
    ASSERT_TRUE(codeModel->language());
    MergeSplitView* editor = codeView->editor();
    const auto colours = [](PaneHighlighting* highlighter) { return dynamic_cast<PaneSyntaxHighlighter*>(highlighter); };
    for (PaneHighlighting* pane : { editor->localPane()->highlighter(), editor->remotePane()->highlighter(),
             editor->resultPane()->highlighter() }) {
        ASSERT_TRUE(colours(pane));
        ASSERT_TRUE(waitUntil([&] { return colours(pane)->isOn() && !colours(pane)->formats(0).isEmpty(); }));
    }
    // The result's row 1 is the unresolved conflict (base text "int b;"): left plain until resolved.
    PaneSyntaxHighlighter* result = colours(editor->resultPane()->highlighter());
    EXPECT_TRUE(result->formats(1).isEmpty());
    codeModel->resolveCurrent(Resolution::takeLocal(), false);
    ASSERT_TRUE(waitUntil([&] { return !result->formats(1).isEmpty(); }));
    // Typing in the result: the edited row is plain until the pane reads its text again after the
    // pause in typing, then coloured from the new text.
    DiffTextView* resultText = editor->resultPane()->textView();
    const std::int64_t rowStart = resultText->charStartOffsets()[2];
    ASSERT_TRUE(resultText->replaceText(rowStart, rowStart, QStringLiteral("/* "), QStringLiteral("Typing")));
    EXPECT_TRUE(result->formats(2).isEmpty());
    ASSERT_TRUE(waitUntil([&] {
        const auto formats = result->formats(2);
        return formats.size() == 1 && formats[0].start == 0 && formats[0].length == 9;
    })) << "a comment to the row's end";
    delete codeView;
}

// A comment opened above a fold of a side and closed in the lines the fold hides: the rows after
// the band are coloured as the side's file has them, code and not comment.
TEST_F(MergeViewTest, SideColoursCarryTheStateOfTheLinesAFoldHides)
{
    QByteArray base;
    for (int i = 0; i < 60; ++i)
        base += i == 3 ? "/* opened\n" : i == 15 ? "closed */\n" : "int v" + QByteArray::number(i) + ";\n";
    QByteArray local = base;
    local.replace("int v1;\n", "long v1;\n");
    QByteArray remote = base;
    remote.replace("int v40;\n", "short v40;\n");
    const auto write = [&](const char* name, const QByteArray& text) { return folder.write(QString::fromLatin1(name), text); };
    const ComparisonSession code { QUuid::createUuid(),
        ComparisonRequest::merge(write("base.c", base), write("local.c", local), write("remote.c", remote),
            folder.filePath(QStringLiteral("out.c")), QUuid()) };
    MergeViewModel::Environment environment;
    environment.languages = LanguageDetection::standard();
    auto codeModel = std::make_shared<MergeViewModel>(code, settings, std::move(environment));
    auto* codeView = new MergeView(codeModel, settings, QStringLiteral("out.c"), window.get());
    codeView->resize(1000, 1400);
    codeView->show();
    ASSERT_TRUE(waitUntil([&] { return codeModel->isReady() && codeView->editor(); }));
    codeModel->setCollapseUnchanged(true);
    MergeSplitView* editor = codeView->editor();
    DiffPaneView& localPane = *editor->localPane();
    ASSERT_TRUE(waitUntil([&] { return !localPane.textView()->document()->folds.empty(); }));
    auto* colours = dynamic_cast<PaneSyntaxHighlighter*>(localPane.highlighter());
    ASSERT_TRUE(colours);
    // The local row of line 40, below the fold that hides the closer: an ordinary declaration.
    const auto& rows = localPane.textView()->rows();
    const auto row = std::find_if(rows.begin(), rows.end(), [](const DisplayRow& r) { return r.line() == 40; });
    ASSERT_NE(row, rows.end());
    const std::int64_t index = row - rows.begin();
    ASSERT_TRUE(waitUntil([&] { return !colours->formats(index).isEmpty(); }));
    const auto formats = colours->formats(index);
    EXPECT_GT(formats.size(), 1) << "a type, a semicolon: not one comment over the row";
    EXPECT_EQ(formats.front().length, 3) << "\"int\"";
    delete codeView;
}

TEST_F(MergeViewTest, TheToolbarSwitchesTheLayoutTogglesFindAndRevealsTheFiles)
{
    auto* viewMode = view->findChild<ViewModeControl*>();
    ASSERT_TRUE(viewMode);
    QTest::mouseClick(viewMode->segment(DiffViewMode::unified), Qt::LeftButton);
    EXPECT_EQ(model->viewMode(), DiffViewMode::unified);
    QTest::mouseClick(viewMode->segment(DiffViewMode::blocks), Qt::LeftButton);
    EXPECT_EQ(model->viewMode(), DiffViewMode::blocks);

    auto* findButton = find<QToolButton>("tavlon.find.toggle");
    EXPECT_EQ(findButton->toolTip(), QStringLiteral("Find in Merge"));
    QTest::mouseClick(findButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->findBar() != nullptr; }));
    EXPECT_EQ(findButton->toolTip(), QStringLiteral("Hide Find Bar"));
    QTest::mouseClick(findButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->findBar() == nullptr; }));

    QStringList roles;
    for (const RevealTarget& target : view->findChild<RevealMenu*>()->targets())
        roles.append(target.role);
    EXPECT_EQ(roles, (QStringList { QStringLiteral("Result"), model->localSideTitle(), model->remoteSideTitle(),
                         QStringLiteral("Base") }));
    EXPECT_EQ(view->findChild<RevealActions*>()->target()->url, QUrl::fromLocalFile(output));
}

TEST_F(MergeViewTest, TheToolbarStepsToUnresolvedConflictsAndPeeksAtTheBase)
{
    // The toolbar's button is the bottom bar's action: one enabled state, one step.
    auto* next = find<QToolButton>("tavlon.merge.toolbar.nextUnresolved");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->defaultAction(), view->findChild<MergeBottomBar*>()->nextUnresolvedAction());
    EXPECT_EQ(next->toolTip(), QStringLiteral("Next Unresolved Conflict (%1)")
                                   .arg(QKeySequence(Qt::ALT | Qt::Key_Down).toString(QKeySequence::NativeText)));
    EXPECT_TRUE(next->isEnabled());
    model->nextChange(); // the change between the two conflicts
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(model->currentDecisionNumber(), 3);

    // The base peek shows the current decision's base lines and follows the navigation.
    auto* peekButton = find<QToolButton>("tavlon.merge.basePeek");
    EXPECT_EQ(peekButton->toolTip(), QStringLiteral("Show the base (common ancestor) text of the current change"));
    ASSERT_TRUE(peekButton->isEnabled());
    QTest::mouseClick(peekButton, Qt::LeftButton);
    auto* peek = view->findChild<MergeBasePeek*>();
    ASSERT_TRUE(peek);
    ASSERT_TRUE(waitUntil([&] { return peek->isVisible(); }));
    EXPECT_TRUE(peek->windowFlags().testFlag(Qt::Popup));
    EXPECT_EQ(peek->textView()->text(), QStringLiteral("f"));
    model->previousChange();
    EXPECT_EQ(peek->textView()->text(), QStringLiteral("d"));
    // Read-only: typing changes nothing. Escape closes it.
    QTest::keyClicks(peek->textView(), QStringLiteral("xy"));
    EXPECT_EQ(peek->textView()->text(), QStringLiteral("d"));
    QTest::keyClick(peek->textView(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !peek->isVisible(); }));

    // A click outside closes it too; the button opens it again.
    QTest::mouseClick(peekButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return peek->isVisible(); }));
    QTest::mouseClick(peek, Qt::LeftButton, {}, QPoint(-20, -20));
    ASSERT_TRUE(waitUntil([&] { return !peek->isVisible(); }));

    // Nothing left unresolved: the step is disabled in both places.
    QTest::mouseClick(find<QToolButton>("tavlon.merge.takeAllRight"), Qt::LeftButton);
    EXPECT_FALSE(next->isEnabled());
    EXPECT_FALSE(view->findChild<MergeBottomBar*>()->nextUnresolvedAction()->isEnabled());
    // Without a file history provider there is no history toggle.
    EXPECT_FALSE(find<QToolButton>("tavlon.fileHistory.toggle")->isVisibleTo(view));
    EXPECT_FALSE(FocusedActions::of(view).records().fileHistory.has_value());
}

// A merge of many lines with conflicts and one-sided changes spread through it, as a large merge
// has them: `lines` lines of base, at `places` places either a conflict (both sides change one to
// three lines) or a change of one side only. The same generator's start always makes the same triple.
struct GeneratedTriple {
    QByteArray base;
    QByteArray local;
    QByteArray remote;
    int conflicts = 0;
};

GeneratedTriple generatedTriple(int lines, int places, std::uint32_t start)
{
    std::mt19937 random(start);
    GeneratedTriple triple;
    const int stretch = lines / places;
    std::map<int, std::pair<int, int>> changes; // first line: kind (0 conflict, 1 local, 2 remote), lines
    for (int i = 0; i < places; ++i) {
        const int kind = int(random() % 3);
        triple.conflicts += kind == 0 ? 1 : 0;
        changes[i * stretch + 2 + int(random() % std::uint32_t(stretch - 8))] = { kind, 1 + int(random() % 3) };
    }
    for (int line = 0; line < lines;) {
        const QByteArray text = "    value_" + QByteArray::number(line) + " = state[" + QByteArray::number(random() % 64) + "];\n";
        const auto change = changes.find(line);
        if (change == changes.end()) {
            triple.base += text;
            triple.local += text;
            triple.remote += text;
            ++line;
            continue;
        }
        const auto [kind, count] = change->second;
        for (int j = 0; j < count; ++j, ++line) {
            const QByteArray own = "    value_" + QByteArray::number(line) + " = state[0];\n";
            triple.base += own;
            triple.local += kind == 2 ? own : "    local_" + QByteArray::number(line) + "(ctx);\n";
            triple.remote += kind == 1 ? own : "    remote_" + QByteArray::number(line) + "(ctx, 1);\n";
        }
    }
    return triple;
}

// `git merge-file -p` of the three files with our marker labels; more arguments before the files.
QByteArray gitMergeFile(const QString& base, const QString& local, const QString& remote, const QStringList& more = {})
{
    QProcess git;
    git.start(QStringLiteral("git"),
        QStringList { QStringLiteral("merge-file"), QStringLiteral("-p"), QStringLiteral("-L"), QStringLiteral("LOCAL"),
            QStringLiteral("-L"), QStringLiteral("BASE"), QStringLiteral("-L"), QStringLiteral("REMOTE") }
            + more + QStringList { local, base, remote });
    if (!git.waitForFinished(60000))
        return {};
    return git.readAllStandardOutput();
}

TEST_F(MergeViewTest, ALargeMergeStepsToItsLastConflictAndTakesAllFromLeftAsGitDoes)
{
    struct Case {
        const char* what;
        int lines;
        int places;
        std::uint32_t start;
    };
    // Soft wrap holds below 50,000 rows and stops above: both ways of laying the result out.
    const Case cases[] = {
        { "wrapped", 3000, 60, 158 },
        { "too long to wrap", 60000, 300, 1158 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GeneratedTriple triple = generatedTriple(c.lines, c.places, c.start);
        open(triple.base, triple.local, triple.remote);
        const QString base = folder.filePath(QStringLiteral("base.txt"));
        const QString local = folder.filePath(QStringLiteral("local.txt"));
        const QString remote = folder.filePath(QStringLiteral("remote.txt"));
        const QByteArray gitMerged = gitMergeFile(base, local, remote);
        ASSERT_TRUE(gitMerged.contains("<<<<<<< LOCAL\n"));
        EXPECT_EQ(QByteArray::fromStdString(model->controller()->outputData().value()), gitMerged);
        ASSERT_EQ(model->unresolvedCount(), triple.conflicts);
        ASSERT_TRUE(waitUntil([&] { return view->editor() != nullptr; }));
        DiffTextView* result = view->editor()->resultPane()->textView();
        // Open conflicts show placeholders in the pane, not git's markers.
        const QString shownOpen = result->text();
        const auto shows = [&](std::int64_t id) {
            const std::optional<RowRange> rows = model->controller()->rows(id);
            if (!rows)
                return false;
            const double top = result->rowGeometry().top(rows->lowerBound) + result->textInsetHeight();
            return top >= result->verticalOffset() && top < result->verticalOffset() + result->viewport()->height();
        };

        // Next Unresolved Conflict steps through every conflict in order, the last one shown.
        const std::vector<std::int64_t> conflicts = model->unresolvedDecisionIDs();
        ASSERT_EQ(std::int64_t(conflicts.size()), triple.conflicts);
        std::vector<std::int64_t> visited;
        for (int i = 0; i < triple.conflicts; ++i) {
            model->nextUnresolvedConflict();
            visited.push_back(model->currentDecisionID().value_or(-1));
        }
        EXPECT_EQ(visited, conflicts);
        EXPECT_TRUE(waitUntil([&] { return shows(conflicts.back()); }));

        // Take Left on the last one, then Take All from Left on the others: git's merge taking ours.
        model->resolveCurrent(Resolution::takeLocal(), true);
        EXPECT_EQ(model->unresolvedCount(), triple.conflicts - 1);
        const QByteArray lastTaken = QByteArray::fromStdString(model->controller()->outputData().value());
        model->takeAll(Resolution::takeLocal());
        EXPECT_EQ(model->unresolvedCount(), 0);
        const QByteArray ours = gitMergeFile(base, local, remote, { QStringLiteral("--ours") });
        EXPECT_EQ(QByteArray::fromStdString(model->controller()->outputData().value()), ours);
        EXPECT_EQ(result->text().toUtf8(), ours);
        EXPECT_TRUE(model->save());
        ASSERT_TRUE(saved());
        EXPECT_EQ(written(), ours);
        EXPECT_FALSE(model->isDirty());

        // Undo takes each step back whole: the text, the counts and the unsaved state.
        QUndoStack* undo = result->undoStack();
        undo->undo();
        EXPECT_EQ(model->unresolvedCount(), triple.conflicts - 1);
        EXPECT_EQ(QByteArray::fromStdString(model->controller()->outputData().value()), lastTaken);
        EXPECT_TRUE(model->isDirty());
        undo->undo();
        EXPECT_EQ(model->unresolvedCount(), triple.conflicts);
        EXPECT_EQ(QByteArray::fromStdString(model->controller()->outputData().value()), gitMerged);
        EXPECT_EQ(result->text(), shownOpen);
        undo->redo();
        undo->redo();
        EXPECT_EQ(result->text().toUtf8(), ours);
        model->close();
    }
}

// A small triple of many shapes, drawn from `random`: changes at the first and the last line,
// conflicts next to each other or one unchanged line apart, conflicts where a side deletes the lines
// or both sides add lines the base lacks, changes of one side or of both alike between them; CR LF
// line breaks, and files without their final line break.
GeneratedTriple sweptTriple(std::mt19937& random)
{
    const auto below = [&](std::uint32_t n) { return int(random() % n); };
    const QByteArray lineBreak = below(4) == 0 ? "\r\n" : "\n";
    GeneratedTriple triple;
    int line = 0;
    const auto lines = [&](const char* prefix, int count) {
        QByteArray text;
        for (int i = 0; i < count; ++i)
            text += prefix + QByteArray::number(line) + "_" + QByteArray::number(i) + lineBreak;
        return text;
    };
    const int places = 1 + below(8);
    bool afterConflict = false;
    for (int place = 0; place < places; ++place) {
        const int kind = below(5);
        const bool conflict = kind <= 1;
        // Unchanged lines before the change: maybe none at the first line, or between two
        // conflicts; a change of one side keeps a line apart from the next change (git takes
        // changes of the two sides that touch for one conflict).
        const bool mayTouch = place == 0 || (conflict && afterConflict);
        const int unchanged = mayTouch && below(3) == 0 ? 0 : 1 + below(4);
        afterConflict = conflict;
        for (int i = 0; i < unchanged; ++i, ++line) {
            const QByteArray same = "same " + QByteArray::number(line) + lineBreak;
            triple.base += same;
            triple.local += same;
            triple.remote += same;
        }
        const QByteArray base = lines("base ", below(3));
        if (conflict) {
            // A conflict; either side may delete the base's lines (not both), or both add lines.
            int localCount = below(4);
            int remoteCount = below(4);
            if (base.isEmpty() && localCount == 0)
                localCount = 1;
            if (remoteCount == 0 && (localCount == 0 || base.isEmpty()))
                remoteCount = 1;
            triple.base += base;
            triple.local += lines("local ", localCount);
            triple.remote += lines("remote ", remoteCount);
        } else {
            const char* prefixes[] = { "local only ", "remote only ", "both " };
            const QByteArray changed = lines(prefixes[kind - 2], 1 + below(2));
            triple.base += base;
            triple.local += kind == 3 ? base : changed;
            triple.remote += kind == 2 ? base : changed;
        }
        ++line;
    }
    // Unchanged lines after the last change, or none. One file without the final line break
    // changes the last line on that side: two lines keep that apart from the last change.
    const int unterminated = below(6);
    for (int i = unterminated < 3 ? 2 + below(2) : below(3); i > 0; --i, ++line) {
        const QByteArray same = "end " + QByteArray::number(line) + lineBreak;
        triple.base += same;
        triple.local += same;
        triple.remote += same;
    }
    // One of the files, or all three, may lack the final line break.
    QByteArray* files[] = { &triple.base, &triple.local, &triple.remote };
    for (int i = 0; i < 3; ++i)
        if ((unterminated == 3 || unterminated == i) && files[i]->endsWith(lineBreak))
            files[i]->chop(lineBreak.size());
    return triple;
}

TEST_F(MergeViewTest, TakeAllFromEitherSideSavesWhatGitMergesTakingThatSideAndUndoesInOneStep)
{
    // A sweep of generated triples against `git merge-file --ours` / `--theirs`, run now.
    std::mt19937 random(20261217); // fixed random start: a failing triple replays
    int swept = 0;
    for (int round = 0; round < 40; ++round) {
        const GeneratedTriple triple = sweptTriple(random);
        SCOPED_TRACE(::testing::Message() << "round " << round << "\nbase:\n"
                                          << triple.base.toStdString() << "local:\n"
                                          << triple.local.toStdString() << "remote:\n"
                                          << triple.remote.toStdString());
        open(triple.base, triple.local, triple.remote);
        if (::testing::Test::HasFatalFailure())
            return;
        if (model->unresolvedCount() == 0) {
            model->close();
            continue;
        }
        ++swept;
        ASSERT_TRUE(waitUntil([&] { return view->editor() != nullptr; }));
        DiffTextView* result = view->editor()->resultPane()->textView();
        const QString base = folder.filePath(QStringLiteral("base.txt"));
        const QString local = folder.filePath(QStringLiteral("local.txt"));
        const QString remote = folder.filePath(QStringLiteral("remote.txt"));
        const QByteArray open = QByteArray::fromStdString(model->controller()->outputData().value());
        const QString shownOpen = result->text();
        const std::int64_t conflicts = model->unresolvedCount();
        for (const bool left : { true, false }) {
            SCOPED_TRACE(left ? "Take All from Left" : "Take All from Right");
            model->takeAll(left ? Resolution::takeLocal() : Resolution::takeRemote());
            const QByteArray git
                = gitMergeFile(base, local, remote, { left ? QStringLiteral("--ours") : QStringLiteral("--theirs") });
            EXPECT_EQ(model->unresolvedCount(), 0);
            EXPECT_EQ(model->controller()->outputData().value(), git.toStdString());
            // Saved at once, before anything else runs.
            EXPECT_TRUE(model->save());
            ASSERT_TRUE(saved());
            EXPECT_EQ(written(), git);
            EXPECT_FALSE(model->isDirty());

            result->undoStack()->undo();
            EXPECT_EQ(model->unresolvedCount(), conflicts);
            EXPECT_EQ(result->text(), shownOpen);
            EXPECT_EQ(QByteArray::fromStdString(model->controller()->outputData().value()), open);
            EXPECT_TRUE(model->isDirty());
            result->undoStack()->redo();
            EXPECT_EQ(QByteArray::fromStdString(model->controller()->outputData().value()), git);
            EXPECT_EQ(model->unresolvedCount(), 0);
            EXPECT_TRUE(model->isDirty()) << "every step of the history is unsaved";
            result->undoStack()->undo();
        }
        model->close();
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_GE(swept, 25) << "most triples have a conflict";
}

// Histories of Take Left, Take Right, Take Both either way round, reverting a conflict, Take All
// from either side, undo and redo, in small merges of many shapes. What the window then shows (the
// result, every decision's state, the open conflicts and the order Next and Previous Unresolved
// Conflict visit them in, the connections and the change map's marks) is what a window opened
// afresh on the same files shows once given the same resolutions; undoing everything shows what
// the window showed when it opened.
TEST_F(MergeViewTest, AHistoryOfResolutionsShowsWhatAFreshWindowGivenTheSameResolutionsShows)
{
    const std::uint32_t start = 1217; // the generator's start: a failing history replays
    std::mt19937 random(start);
    struct Shown {
        QString text;
        std::vector<std::optional<Resolution>> resolutions;
        std::int64_t unresolved = 0;
        std::vector<std::int64_t> open;
        std::vector<std::int64_t> nextVisits;
        std::vector<std::int64_t> previousVisits;
        std::vector<MergeRibbonView::Connection> left;
        std::vector<MergeRibbonView::Connection> right;
        std::vector<ChangeMapView::Mark> marks;
        std::optional<std::int64_t> currentMark;
    };
    // What the window shows, the first decision current; then Next and Previous walked from it.
    const auto shown = [&] {
        MergeSplitView* editor = view->editor();
        MergeResultController* controller = model->controller();
        const std::vector<std::int64_t> ids = controller->decisionIDs();
        if (!ids.empty())
            model->setCurrentDecision(ids.front());
        QCoreApplication::processEvents();
        Shown now;
        now.text = editor->resultPane()->textView()->text();
        for (const std::int64_t id : ids)
            now.resolutions.push_back(controller->currentResolution(id));
        now.unresolved = model->unresolvedCount();
        now.open = model->unresolvedDecisionIDs();
        now.left = editor->leftRibbon()->connections;
        now.right = editor->rightRibbon()->connections;
        now.marks = editor->changeMap()->marks;
        now.currentMark = editor->changeMap()->currentBlock;
        for (std::size_t i = 0; i <= now.open.size(); ++i) {
            model->nextUnresolvedConflict();
            now.nextVisits.push_back(model->currentDecisionID().value_or(-1));
        }
        for (std::size_t i = 0; i <= now.open.size(); ++i) {
            model->previousUnresolvedConflict();
            now.previousVisits.push_back(model->currentDecisionID().value_or(-1));
        }
        return now;
    };
    const auto expectSame = [](const Shown& a, const Shown& b) {
        EXPECT_EQ(a.text, b.text);
        EXPECT_TRUE(a.resolutions == b.resolutions) << "the decisions' states";
        EXPECT_EQ(a.unresolved, b.unresolved);
        EXPECT_EQ(a.open, b.open);
        EXPECT_EQ(a.nextVisits, b.nextVisits);
        EXPECT_EQ(a.previousVisits, b.previousVisits);
        EXPECT_TRUE(a.left == b.left) << "left connections";
        EXPECT_TRUE(a.right == b.right) << "right connections";
        EXPECT_TRUE(a.marks == b.marks) << "change map marks";
        EXPECT_EQ(a.currentMark, b.currentMark);
    };
    const Resolution takes[] { Resolution::takeLocal(), Resolution::takeRemote(), Resolution::takeBoth(true),
        Resolution::takeBoth(false), Resolution::unresolved() };
    for (int round = 0; round < 24; ++round) {
        // Every other merge wrapped, in a window narrow enough for its longer lines to wrap.
        const bool wrapped = round % 2 == 1;
        settings.setWrapDefault(wrapped ? WrapDefault::always : WrapDefault::never);
        const GeneratedTriple triple = sweptTriple(random);
        std::string history = "generator's start " + std::to_string(start) + ", round " + std::to_string(round)
            + (wrapped ? " (wrapped)" : "")
            + "\nbase:\n" + triple.base.toStdString() + "local:\n" + triple.local.toStdString() + "remote:\n"
            + triple.remote.toStdString();
        SCOPED_TRACE(history);
        // The window opened on the triple, at its width.
        const auto opening = [&] {
            open(triple.base, triple.local, triple.remote);
            if (::testing::Test::HasFatalFailure())
                return;
            ASSERT_TRUE(waitUntil([&] { return view->editor() != nullptr; }));
            const int width = wrapped ? 420 : 1000;
            window->resize(width, 600);
            view->resize(width, 600);
            QCoreApplication::processEvents();
        };
        opening();
        if (::testing::Test::HasFatalFailure())
            return;
        MergeResultController* controller = model->controller();
        QUndoStack* undo = view->editor()->resultPane()->textView()->undoStack();
        const Shown opened = shown();
        DiffTextView* result = view->editor()->resultPane()->textView();
        // A history, with typing and deleting in the result (anywhere, most often at a segment's
        // edge) when `typing`.
        std::string steps;
        const auto play = [&](bool typing) {
            for (int step = 0; step < 30; ++step) {
                const std::vector<std::int64_t> ids = controller->decisionIDs();
                const std::int64_t length = result->text().size();
                const auto& ranges = controller->spans().ranges;
                const std::int64_t edge = ranges.empty() ? 0 : ranges[random() % ranges.size()].location;
                const std::int64_t at = std::clamp<std::int64_t>(
                    random() % 2 ? edge + std::int64_t(random() % 3) - 1 : std::int64_t(random() % (length + 1)), 0, length);
                switch (random() % (typing ? 8 : 6)) {
                case 0:
                case 1: {
                    if (ids.empty())
                        break;
                    const std::int64_t id = ids[random() % ids.size()];
                    const std::size_t take = random() % std::size(takes);
                    model->setCurrentDecision(id);
                    model->resolveCurrent(takes[take], false);
                    steps += " take" + std::to_string(take) + "@" + std::to_string(id);
                    break;
                }
                case 2: {
                    const bool left = random() % 2 == 0;
                    model->takeAll(left ? Resolution::takeLocal() : Resolution::takeRemote());
                    steps += left ? " allLeft" : " allRight";
                    break;
                }
                case 3:
                case 4:
                    undo->undo();
                    steps += " undo";
                    break;
                case 5:
                    undo->redo();
                    steps += " redo";
                    break;
                case 6:
                    result->setSelection(at, at);
                    result->insertText(random() % 2 ? QStringLiteral("x") : QStringLiteral("\n"));
                    steps += " typed@" + std::to_string(at);
                    break;
                default: {
                    const std::int64_t to = std::min(length, at + 1 + std::int64_t(random() % 4));
                    result->setSelection(at, to);
                    result->deleteSelection();
                    steps += " deleted@" + std::to_string(at) + "-" + std::to_string(to);
                    break;
                }
                }
                QCoreApplication::processEvents();
            }
        };
        play(true);
        while (undo->canUndo())
            undo->undo();
        {
            SCOPED_TRACE("all undone:" + steps);
            expectSame(shown(), opened);
        }
        // The typed steps cannot be redone in the history compared with a fresh window.
        undo->clear();
        steps.clear();
        play(false);
        SCOPED_TRACE("steps:" + steps);
        const Shown after = shown();
        model->close();

        opening();
        if (::testing::Test::HasFatalFailure())
            return;
        MergeResultController* fresh = model->controller();
        const std::vector<std::int64_t> ids = fresh->decisionIDs();
        ASSERT_EQ(ids.size(), after.resolutions.size());
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (after.resolutions[i] && fresh->currentResolution(ids[i]) != after.resolutions[i])
                fresh->resolve(ids[i], *after.resolutions[i]);
        {
            SCOPED_TRACE("against a fresh window");
            expectSame(after, shown());
        }
        model->close();
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST_F(MergeViewTest, TakeAllKeepsHandChoicesFoldsTheSelectionAndNavigationAndTheNextKeyActsOnItsResult)
{
    // Unwrapped, the pane follows the edit's rows; wrapped, it counts their lines again.
    for (const WrapDefault wrap : { WrapDefault::never, WrapDefault::always }) {
        SCOPED_TRACE(wrap == WrapDefault::never ? "unwrapped" : "wrapped");
        settings.setWrapDefault(wrap);
        const GeneratedTriple triple = generatedTriple(600, 30, 4158);
        open(triple.base, triple.local, triple.remote);
        ASSERT_TRUE(waitUntil([&] { return view->editor() != nullptr; }));
        ASSERT_GE(triple.conflicts, 4);
        MergeResultPaneView* pane = view->editor()->resultPane();
        DiffTextView* result = pane->textView();
        MergeResultController* controller = model->controller();
        model->setCollapseUnchanged(true);
        QApplication::processEvents();
        const std::vector<std::int64_t> conflicts = model->unresolvedDecisionIDs();
        ASSERT_EQ(std::int64_t(conflicts.size()), triple.conflicts);

        // The second conflict is resolved by hand first; a change of one side past it is selected.
        model->setCurrentDecision(conflicts[1]);
        model->resolveCurrent(Resolution::takeRemote(), false);
        std::optional<std::int64_t> selectedDecision;
        for (const auto& decision : controller->decisionLayouts())
            if (!decision.isConflict && decision.resultRows.lowerBound > controller->rows(conflicts[2])->lowerBound) {
                selectedDecision = decision.id;
                break;
            }
        ASSERT_TRUE(selectedDecision);
        const std::int64_t selectedRow = controller->rows(*selectedDecision)->lowerBound;
        result->setSelection(result->buffer().rowStart(selectedRow) + 2, result->buffer().rowEnd(selectedRow));
        const QString selected = result->selectedText();
        ASSERT_FALSE(selected.isEmpty());
        const QString textBefore = result->text();
        auto* status = find<QLabel>("tavlon.merge.status");
        const QString statusBefore = status->text();
        EXPECT_EQ(statusBefore, QStringLiteral("%1 conflicts remaining").arg(triple.conflicts - 1));

        // What each conflict shows: its chosen side's lines.
        const auto expectSides = [&](const char* when) {
            for (const auto& decision : controller->decisionLayouts()) {
                if (!decision.isConflict)
                    continue;
                const bool remote = decision.id == conflicts[1];
                const LineRange lines = remote ? decision.remoteRange : decision.localRange;
                QStringList expected;
                for (std::int64_t line = lines.lowerBound; line < lines.upperBound; ++line)
                    expected.append(mergeLineText(remote ? controller->remote() : controller->local(), line));
                QStringList shown;
                for (std::int64_t row = decision.resultRows.lowerBound; row < decision.resultRows.upperBound; ++row)
                    shown.append(result->buffer().rowText(row).toString());
                EXPECT_EQ(shown, expected) << when << ": decision " << decision.id;
            }
        };
        // A closed fold's first row is three lines tall and its other rows none, every other row at
        // least a line; and the rows are where laying them all out again puts them.
        const auto tops = [&] {
            std::vector<double> all;
            for (std::int64_t row = 0; row <= result->buffer().rowCount(); ++row)
                all.push_back(result->rowGeometry().top(row));
            return all;
        };
        const auto expectFoldedRows = [&](const char* when) {
            const double line = result->lineHeight();
            const std::vector<double> shown = tops();
            std::optional<std::int64_t> fold;
            int folded = 0;
            for (std::int64_t row = 0; row + 1 < std::int64_t(shown.size()); ++row) {
                const std::optional<std::int64_t> closed = model->closedFold(row);
                const double height = shown[std::size_t(row + 1)] - shown[std::size_t(row)];
                if (closed)
                    ASSERT_EQ(height, closed != fold ? 3 * line : 0) << when << ": row " << row;
                else
                    ASSERT_GE(height, line) << when << ": row " << row;
                folded += closed && closed != fold ? 1 : 0;
                fold = closed;
            }
            EXPECT_GE(folded, 10) << when;
            model->setCollapseUnchanged(false);
            QApplication::processEvents();
            model->setCollapseUnchanged(true);
            QApplication::processEvents();
            EXPECT_EQ(tops(), shown) << when;
        };
        expectFoldedRows("before");
        // Wrapped, every row's lines are counted before Take All; after it, the counts are what
        // counting every row again gives.
        if (wrap == WrapDefault::always)
            ASSERT_TRUE(
                waitUntil([&] { return std::int64_t(pane->fragmentCounts().size()) == result->buffer().rowCount(); }));

        model->takeAll(Resolution::takeLocal());
        const QString textAfter = result->text();
        EXPECT_EQ(model->unresolvedCount(), 0);
        EXPECT_TRUE(status->text().startsWith(QStringLiteral("Merge Resolved"))) << status->text().toStdString();
        EXPECT_EQ(controller->currentResolution(conflicts[1]), Resolution::takeRemote()) << "the hand's choice stays";
        for (const std::int64_t id : conflicts)
            if (id != conflicts[1])
                EXPECT_EQ(controller->currentResolution(id), Resolution::takeLocal());
        expectSides("after Take All");
        EXPECT_EQ(result->selectedText(), selected) << "the selection moved with its text";
        QApplication::processEvents();
        expectFoldedRows("after Take All");
        if (wrap == WrapDefault::always) {
            const std::vector<std::int64_t> counts = pane->fragmentCounts();
            ASSERT_EQ(std::int64_t(counts.size()), result->buffer().rowCount());
            pane->setFont(pane->fontSize() + 1, pane->fontFamily());
            pane->setFont(pane->fontSize() - 1, pane->fontFamily());
            ASSERT_TRUE(
                waitUntil([&] { return std::int64_t(pane->fragmentCounts().size()) == result->buffer().rowCount(); }));
            EXPECT_EQ(pane->fragmentCounts(), counts);
        }

        // Next Change steps through every decision to the last, which is shown.
        model->setCurrentDecision(model->decisionOrder().front());
        for (std::size_t i = 1; i < model->decisionOrder().size(); ++i)
            model->nextChange();
        const std::int64_t last = model->decisionOrder().back();
        EXPECT_EQ(model->currentDecisionID(), last);
        EXPECT_TRUE(waitUntil([&] {
            const double top
                = result->rowGeometry().top(controller->rows(last)->lowerBound) + result->textInsetHeight();
            return top >= result->verticalOffset() && top < result->verticalOffset() + result->viewport()->height();
        }));

        // One undo step each way, exactly.
        result->undoStack()->undo();
        EXPECT_EQ(result->text(), textBefore);
        EXPECT_EQ(status->text(), statusBefore);
        EXPECT_EQ(controller->currentResolution(conflicts[1]), Resolution::takeRemote());
        EXPECT_EQ(controller->currentResolution(conflicts[0]), Resolution::unresolved());
        result->undoStack()->redo();
        EXPECT_EQ(result->text(), textAfter);
        EXPECT_EQ(model->unresolvedCount(), 0);
        expectSides("after redo");

        // A key typed right away lands in the new text, and what is saved is that text.
        const std::int64_t at = result->buffer().rowStart(controller->rows(conflicts.back())->lowerBound);
        result->setSelection(at, at);
        QTest::keyClicks(result, QStringLiteral("Z"));
        EXPECT_EQ(result->text(), QString(textAfter).insert(at, u'Z'));
        EXPECT_EQ(model->unresolvedCount(), 0);
        EXPECT_TRUE(model->save());
        ASSERT_TRUE(saved());
        EXPECT_EQ(written(), result->text().toUtf8());
        result->undoStack()->undo();
        EXPECT_EQ(result->text(), textAfter);
        result->undoStack()->undo();
        EXPECT_EQ(result->text(), textBefore);
        EXPECT_EQ(model->unresolvedCount(), triple.conflicts - 1);
        model->close();
    }
}

TEST(MergeBasePeekTexts, NoDecisionNoMergeAndAnAdditionShowTheFallback)
{
    TempFolder folder;
    DiffSettings settings { folder.filePath(QStringLiteral("preferences.json")), std::nullopt };
    const auto write = [&](const char* name, const char* text) { return folder.write(QString::fromLatin1(name), text); };
    // The local side adds a line where the base had none.
    MergeViewModel model(ComparisonSession { QUuid::createUuid(),
                             ComparisonRequest::merge(write("base.txt", "a\nc\n"), write("local.txt", "a\nb\nc\n"),
                                 write("remote.txt", "a\nc\n"), folder.filePath(QStringLiteral("out.txt")), QUuid()) },
        settings);
    const QString fallback = QStringLiteral("(no base lines \u2014 added here)");
    EXPECT_EQ(MergeBasePeek::text(model), fallback); // not loaded yet
    model.load();
    ASSERT_TRUE(waitUntil([&] { return model.isReady(); }));
    ASSERT_EQ(model.decisionCount(), 1);
    model.setCurrentDecision(model.decisionOrder().front());
    EXPECT_EQ(MergeBasePeek::text(model), fallback);
}

TEST(MergeViewHistory, TheToggleShowsTheOutputFilesHistoryBesideTheMerge)
{
    GitRepository repository;
    const auto write = [&](const char* name, const char* text) {
        return repository.write(QString::fromLatin1(name), QByteArray(text));
    };
    const QString output = write("out.txt", "a\nb\n");
    repository.commitAll(QStringLiteral("first"));
    write("out.txt", "a\nb\nc\n");
    repository.commitAll(QStringLiteral("second"));
    TempFolder folder;
    DiffSettings settings { folder.filePath(QStringLiteral("preferences.json")), std::nullopt };
    auto model = std::make_shared<MergeViewModel>(
        ComparisonSession { QUuid::createUuid(),
            ComparisonRequest::merge(write("base.txt", "a\nb\n"), write("local.txt", "a\nB1\n"),
                write("remote.txt", "a\nB2\n"), output, QUuid()) },
        settings);
    QWidget window;
    auto* view = new MergeView(model, settings, QStringLiteral("out.txt"), &window);
    std::vector<GitFileLocation> asked;
    view->setHistoryProvider([&](const GitFileLocation& location) -> std::shared_ptr<CachedHistoryContext> {
        asked.push_back(location);
        return std::make_shared<FileHistoryContext>(location, [](const FileHistoryLoad&) {});
    });
    window.resize(1200, 600);
    view->resize(1200, 600);
    window.show();
    auto* toggle = view->findChild<QToolButton*>(QStringLiteral("tavlon.fileHistory.toggle"));
    ASSERT_TRUE(waitUntil([&] { return model->isReady() && view->history() != nullptr; }, 30000));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().path, QStringLiteral("out.txt"));
    EXPECT_TRUE(toggle->isVisibleTo(view));
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show File History"));
    auto* rail = view->findChild<QWidget*>(QStringLiteral("tavlon.merge.historyRail"));
    EXPECT_FALSE(rail->isVisibleTo(view));
    ASSERT_TRUE(FocusedActions::of(view).records().fileHistory.has_value());
    EXPECT_FALSE(FocusedActions::of(view).records().fileHistory->isShowing);

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(settings.showsFileHistory());
    EXPECT_TRUE(rail->isVisibleTo(view));
    // The resolution cluster stays over the result pane of the narrowed editor.
    QWidget* result = view->editor()->resultPane();
    QWidget* cluster = view->findChild<QWidget*>(QStringLiteral("tavlon.merge.actionCluster"));
    ASSERT_TRUE(waitUntil([&] {
        const int middle = result->mapTo(view, result->rect().center()).x();
        return std::abs(cluster->mapTo(view, cluster->rect().center()).x() - middle) < 40;
    }));
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Hide File History"));
    auto* history = rail->findChild<FileHistoryRail*>();
    ASSERT_TRUE(history);
    ASSERT_TRUE(waitUntil([&] { return history->context().commits().size() == 2; }, 30000));
    // Beside a merge the rail offers the merge's three items.
    QMenu menu;
    history->fillMenu(menu, history->context().commits().front());
    QStringList titles;
    for (QAction* action : menu.actions())
        if (!action->isSeparator())
            titles.append(action->text());
    EXPECT_EQ(titles, (QStringList { "Compare with Previous in New Tab", "Open Changeset", "Copy SHA" }));

    // The rail's close button and the menu's record act on the same setting.
    QTest::mouseClick(rail->findChild<QToolButton*>(QStringLiteral("tavlon.fileHistory.close")), Qt::LeftButton);
    EXPECT_FALSE(settings.showsFileHistory());
    EXPECT_FALSE(rail->isVisibleTo(view));
    FocusedActions::of(view).records().fileHistory->toggle();
    EXPECT_TRUE(rail->isVisibleTo(view));
}

// With soft wrap on, the local, result and remote rows of the same lines stand side by side in
// blocks however differently each pane wraps them: wrapping moves no row against its neighbours.
class MergeViewWrapTest : public MergeViewTest {
protected:
    static constexpr int lineCount = 30;
    static QByteArray lines(std::initializer_list<std::pair<int, QByteArray>> changes = {})
    {
        QByteArray text;
        for (int i = 0; i < lineCount; ++i) {
            QByteArray line = "int line_" + QByteArray::number(i) + " = " + QByteArray::number(i) + ";";
            for (const auto& [at, replacement] : changes)
                if (at == i)
                    line = replacement;
            text += line + "\n";
        }
        return text;
    }
    virtual WrapDefault wrapAtFirst() const { return WrapDefault::never; }
    void SetUp() override
    {
        settings.setWrapDefault(wrapAtFirst());
        settings.setCollapseUnchanged(CollapseDefault::never);
        settings.setMergeViewMode(DiffViewMode::blocks);
        // Both sides replace line 3, the local with a line that wraps, the remote with a short one;
        // the remote alone changes line 10. Every decision keeps one result row.
        open(lines(), lines({ { 3, QByteArray("long ").repeated(120) } }), lines({ { 3, "R3" }, { 10, "R10" } }));
    }
    std::int64_t sideRow(int line) const { return view->editor()->sideRows({ line, line + 1 }, true).lowerBound; }
    // Each unchanged line (result row = line) stands as far from its side row as it does unwrapped.
    void expectLevel(const char* when) const
    {
        SCOPED_TRACE(when);
        MergeSplitView* editor = view->editor();
        const double lineHeight = editor->resultPane()->lineHeight();
        for (int line = 0; line < lineCount; ++line) {
            if (line == 3 || line == 10)
                continue;
            const double result = editor->resultPane()->rowGeometry().top(line);
            const double apart = double(sideRow(line) - line) * lineHeight;
            EXPECT_DOUBLE_EQ(editor->localPane()->rowGeometry().top(sideRow(line)) - result, apart) << "line " << line;
            EXPECT_DOUBLE_EQ(editor->remotePane()->rowGeometry().top(sideRow(line)) - result, apart) << "line " << line;
        }
    }
    double height(const RowGeometry& geometry, std::int64_t row) const
    {
        return geometry.top(row + 1) - geometry.top(row);
    }
};

TEST_F(MergeViewWrapTest, WrappedRowsStayLevelAcrossTheThreePanes)
{
    MergeSplitView* editor = view->editor();
    ASSERT_TRUE(editor);
    const double lineHeight = editor->resultPane()->lineHeight();
    ASSERT_FALSE(model->softWrap());
    QTest::mouseClick(find<QToolButton>("tavlon.merge.takeRight"), Qt::LeftButton);
    DiffTextView* result = editor->resultPane()->textView();
    ASSERT_EQ(result->text(), QString::fromLatin1(lines({ { 3, "R3" }, { 10, "R10" } })));

    QTest::mouseClick(find<QToolButton>("tavlon.merge.softWrap"), Qt::LeftButton);
    ASSERT_TRUE(model->softWrap());
    ASSERT_TRUE(waitUntil([&] { return editor->wrapEnabled(); }));
    // The long local line wraps; the short result row beside it is as tall.
    const double wrapped = height(editor->localPane()->rowGeometry(), sideRow(3));
    ASSERT_GE(wrapped, 3 * lineHeight);
    EXPECT_DOUBLE_EQ(height(editor->resultPane()->rowGeometry(), 3), wrapped);
    EXPECT_DOUBLE_EQ(height(editor->remotePane()->rowGeometry(), sideRow(3)), wrapped);
    expectLevel("wrapped");
    // The ribbons and the change map draw from the levelled rows.
    const double eleven = editor->resultPane()->rowGeometry().top(11);
    EXPECT_DOUBLE_EQ(editor->leftRibbon()->rightGeometry.top(11), eleven);
    EXPECT_DOUBLE_EQ(editor->rightRibbon()->leftGeometry.top(11), eleven);
    ASSERT_TRUE(editor->changeMap()->rowGeometry);
    EXPECT_DOUBLE_EQ(editor->changeMap()->rowGeometry->top(11), eleven);

    // A narrower window wraps again, still level; the scroll anchors follow: the second decision
    // at the top of the result puts its block at the top of both sides.
    window->resize(900, 300);
    view->resize(900, 300);
    QCoreApplication::processEvents();
    expectLevel("resized");
    const double decision = editor->resultPane()->rowGeometry().top(10);
    result->verticalScrollBar()->setValue(int(decision));
    ASSERT_EQ(result->verticalOffset(), int(decision));
    // The block starts with the remote's replacement, above the local's copy of line 10.
    const std::int64_t blockRow = std::min(editor->sideRows({ 10, 11 }, true).lowerBound, editor->sideRows({ 10, 11 }, false).lowerBound);
    ASSERT_LT(blockRow, editor->sideRows({ 10, 11 }, true).lowerBound);
    const double block = editor->localPane()->rowGeometry().top(blockRow);
    EXPECT_NEAR(editor->localPane()->textView()->verticalOffset(), block, 1.0);
    EXPECT_NEAR(editor->remotePane()->textView()->verticalOffset(), block, 1.0);

    // Typing a long line into the result wraps it there: the sides' row beside it grows to match.
    const std::int64_t at = result->document()->rowStart(7) + 1;
    result->setFocus();
    result->setSelection(at, at);
    QTest::keyClicks(result, QStringLiteral("typed ").repeated(40));
    const double typed = height(editor->resultPane()->rowGeometry(), 7);
    ASSERT_GE(typed, 2 * lineHeight);
    EXPECT_DOUBLE_EQ(height(editor->localPane()->rowGeometry(), sideRow(7)), typed);
    expectLevel("typed");

    // Wrap off: one line a row in every pane again.
    QTest::mouseClick(find<QToolButton>("tavlon.merge.softWrap"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !editor->wrapEnabled(); }));
    for (int line : { 3, 7, 20 }) {
        EXPECT_DOUBLE_EQ(editor->resultPane()->rowGeometry().top(line), line * lineHeight);
        EXPECT_DOUBLE_EQ(editor->localPane()->rowGeometry().top(sideRow(line)), double(sideRow(line)) * lineHeight);
        EXPECT_DOUBLE_EQ(editor->remotePane()->rowGeometry().top(sideRow(line)), double(sideRow(line)) * lineHeight);
    }
}

// Typing measures only the rows an edit replaced: after typing, splitting, joining and replacing
// rows, the result's counts and the levelled geometry of all three panes are those a measure of the
// whole text gives.
TEST_F(MergeViewWrapTest, EditsLeaveTheCountsAndLevelsAWholeMeasureGives)
{
    MergeSplitView* editor = view->editor();
    ASSERT_TRUE(editor);
    QTest::mouseClick(find<QToolButton>("tavlon.merge.takeRight"), Qt::LeftButton);
    QTest::mouseClick(find<QToolButton>("tavlon.merge.softWrap"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return editor->wrapEnabled(); }));
    MergeResultPaneView* pane = editor->resultPane();
    DiffTextView* result = pane->textView();
    const double lineHeight = pane->lineHeight();
    const auto caretAt = [&](std::int64_t row, std::int64_t column) {
        const std::int64_t at = result->document()->rowStart(row) + column;
        result->setSelection(at, at);
    };
    result->setFocus();

    // A long line typed into a row wraps it; the side rows beside it follow.
    caretAt(7, 1);
    QTest::keyClicks(result, QStringLiteral("typed ").repeated(40));
    ASSERT_GE(height(pane->rowGeometry(), 7), 2 * lineHeight);
    EXPECT_DOUBLE_EQ(height(editor->localPane()->rowGeometry(), sideRow(7)), height(pane->rowGeometry(), 7));
    expectLevel("typed");
    // Split in its middle, a line break deleted further down, rows replaced by one word.
    caretAt(7, 100);
    QTest::keyClick(result, Qt::Key_Return);
    QTest::keyClicks(result, QStringLiteral("again ").repeated(30));
    caretAt(15, 0);
    QTest::keyClick(result, Qt::Key_Backspace);
    result->setSelection(result->document()->rowStart(1) + 2, result->document()->rowStart(4) + 3);
    QTest::keyClicks(result, QStringLiteral("joined"));
    QCoreApplication::processEvents();

    const std::vector<std::int64_t> counts = pane->fragmentCounts();
    const auto tops = [](const RowGeometry& geometry, std::int64_t rows) {
        std::vector<double> all;
        for (std::int64_t row = 0; row <= rows; ++row)
            all.push_back(geometry.top(row));
        return all;
    };
    const auto rows = std::int64_t(result->rows().size());
    ASSERT_EQ(std::int64_t(counts.size()), rows);
    const std::vector<double> resultTops = tops(pane->rowGeometry(), rows);
    const std::vector<double> localTops = tops(editor->localPane()->rowGeometry(), rows + 8);
    // Another font and back measures the whole text again.
    pane->setFont(pane->fontSize() + 1, pane->fontFamily());
    pane->setFont(pane->fontSize() - 1, pane->fontFamily());
    EXPECT_EQ(pane->fragmentCounts(), counts);
    EXPECT_EQ(tops(pane->rowGeometry(), rows), resultTops);
    EXPECT_EQ(tops(editor->localPane()->rowGeometry(), rows + 8), localTops);
    EXPECT_EQ(tops(result->rowGeometry(), rows), resultTops);
}

// Shown with wrap already on: every pane measures its rows at the width it draws them at (the
// result's text view gets its width only after the result pane was sized), so short lines take
// one line and the panes stand level from the start.
class MergeViewWrappedFromTheStartTest : public MergeViewWrapTest {
protected:
    WrapDefault wrapAtFirst() const override { return WrapDefault::always; }
};

TEST_F(MergeViewWrappedFromTheStartTest, RowsAreMeasuredAtTheWidthTheyAreDrawnAt)
{
    MergeSplitView* editor = view->editor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(waitUntil([&] { return editor->wrapEnabled(); }));
    QCoreApplication::processEvents();
    const double lineHeight = editor->resultPane()->lineHeight();
    for (const int line : { 0, 1, 20 }) {
        EXPECT_DOUBLE_EQ(height(editor->resultPane()->rowGeometry(), line), lineHeight) << "line " << line;
        EXPECT_DOUBLE_EQ(height(editor->localPane()->rowGeometry(), sideRow(line)), lineHeight) << "line " << line;
    }
    EXPECT_GE(height(editor->resultPane()->rowGeometry(), 3), 3 * lineHeight);
    expectLevel("shown");
}

// `git merge-file -p` output with each conflict replaced by its local or its remote lines, in the
// order of the conflicts: what taking one side of each gives.
QByteArray withSidesTaken(const QByteArray& merged, const std::vector<bool>& takesLocal)
{
    QByteArray out;
    std::size_t conflict = 0;
    enum class Part { outside, local, remote } part = Part::outside;
    for (const QByteArray& line : merged.split('\n')) {
        if (line == "<<<<<<< LOCAL") {
            part = Part::local;
            continue;
        }
        if (part == Part::local && line == "=======") {
            part = Part::remote;
            continue;
        }
        if (part == Part::remote && line == ">>>>>>> REMOTE") {
            part = Part::outside;
            ++conflict;
            continue;
        }
        if (part == Part::outside || (part == Part::local) == takesLocal.at(conflict))
            out += line + '\n';
    }
    out.chop(1); // split gave one piece after the last line feed
    return out;
}

// Resolutions one at a time and all at once, typing inside and outside conflicts, undo and redo, in
// an order the generator's start decides: after each, the rows every segment covers and what the
// ribbons and the change map draw from them are what reading them all again from the text gives.
// Then every conflict taken from one side or the other is what git's merge gives with those sides,
// on disk too, and the conflict steps reach the last conflict and go round.
TEST_F(MergeViewTest, EveryChangeLeavesTheLayoutsAWholeRebuildMakes)
{
    const std::uint32_t start = 20158;
    const GeneratedTriple triple = generatedTriple(3000, 60, start);
    // Unwrapped, closed folds move with the edits around them; wrapped, they are laid out anew.
    for (const WrapDefault wrap : { WrapDefault::never, WrapDefault::always }) {
        SCOPED_TRACE(wrap == WrapDefault::never ? "unwrapped" : "wrapped");
        settings.setWrapDefault(wrap);
        QFile::remove(folder.filePath(QStringLiteral("out.txt")));
        open(triple.base, triple.local, triple.remote);
        ASSERT_TRUE(waitUntil([&] { return view->editor() != nullptr; }));
        MergeSplitView* editor = view->editor();
        DiffTextView* result = editor->resultPane()->textView();
        MergeResultController* controller = model->controller();
        QUndoStack* undo = result->undoStack();
        ASSERT_FALSE(editor->resultPane()->closedFoldRows().empty()) << "unchanged stretches fold";
        result->setFocus();

        const auto expectRebuilt = [&](const std::string& after) {
            SCOPED_TRACE(after);
            QCoreApplication::processEvents();
            const std::vector<MergeRegionLayout> whole = controller->regionLayoutsFromScratch();
            const std::vector<MergeRegionLayout>& kept = controller->regionLayouts();
            ASSERT_EQ(kept.size(), whole.size());
            for (std::size_t i = 0; i < whole.size(); ++i)
                ASSERT_TRUE(kept[i] == whole[i]) << "segment " << i << " kept rows " << kept[i].rows.lowerBound << "-"
                                                 << kept[i].rows.upperBound << ", read again " << whole[i].rows.lowerBound
                                                 << "-" << whole[i].rows.upperBound;
            std::vector<MergeRibbonView::Connection> left;
            std::vector<MergeRibbonView::Connection> right;
            std::vector<RowRange> marks;
            std::vector<std::optional<QColor>> markColours;
            std::optional<std::int64_t> currentMark;
            for (std::size_t i = 0; i < whole.size(); ++i) {
                const MergeRegionLayout& region = whole[i];
                if (!region.decisionID)
                    continue;
                if (region.decisionID == model->currentDecisionID())
                    currentMark = std::int64_t(marks.size());
                if (region.role != MergeDecisionRole::unchanged) {
                    marks.push_back(region.rows);
                    markColours.push_back(region.role == MergeDecisionRole::addition ? DiffPalette::addedMark().current()
                            : region.role == MergeDecisionRole::change              ? DiffPalette::changedMark().current()
                            : region.role == MergeDecisionRole::conflictUnresolved  ? MergePalette::conflictInk().current()
                                                                                    : MergePalette::doneInk().current());
                }
                const MergeSegmentModel& segment = controller->segments()[i];
                if (region.contributesLocal)
                    left.push_back({ editor->sideRows(segment.localRange, true), region.rows, region.decisionID, region.role });
                if (region.contributesRemote)
                    right.push_back({ region.rows, editor->sideRows(segment.remoteRange, false), region.decisionID, region.role });
            }
            EXPECT_EQ(editor->leftRibbon()->connections, left);
            EXPECT_EQ(editor->rightRibbon()->connections, right);
            std::vector<RowRange> shown;
            std::vector<std::optional<QColor>> shownColours;
            for (const ChangeMapView::Mark& mark : editor->changeMap()->marks) {
                shown.push_back(mark.rows);
                shownColours.push_back(mark.color);
            }
            EXPECT_EQ(shown, marks);
            EXPECT_EQ(shownColours, markColours);
            EXPECT_EQ(editor->changeMap()->currentBlock, currentMark);
            EXPECT_EQ(editor->changeMap()->rowGeometry, result->rowGeometry());
            EXPECT_EQ(editor->resultPane()->closedFoldRows(), editor->resultPane()->closedFoldRowsReadAgain());
            // The decisions' layouts and the open conflicts' count follow the segments as a count
            // of them all would.
            EXPECT_EQ(controller->decisionLayouts(), decisionLayoutsOf(controller->segments(), whole));
            const auto open = std::ranges::count_if(controller->segments(), [](const MergeSegmentModel& segment) {
                return !segment.isResolved();
            });
            EXPECT_EQ(controller->unresolvedCount(), open);
            EXPECT_EQ(model->unresolvedCount(), open);
            // What the connections kept (a refresh finding its inputs unchanged does nothing) is
            // what making them again from nothing gives: ribbons, scroll anchors, marks.
            MergeScrollSync* sync = editor->scrollSync();
            const auto anchors = std::tuple(sync->anchors(), sync->tallBlocks(), sync->localAnchors(), sync->remoteAnchors(),
                sync->fluid, sync->resultGeometry, sync->sideGeometry);
            const auto ribbons = std::tuple(editor->leftRibbon()->connections, editor->rightRibbon()->connections,
                editor->leftRibbon()->leftGeometry, editor->leftRibbon()->rightGeometry,
                editor->rightRibbon()->leftGeometry, editor->rightRibbon()->rightGeometry);
            const std::vector<ChangeMapView::Mark> keptMarks = editor->changeMap()->marks;
            editor->refreshConnectorsAnew();
            EXPECT_TRUE(anchors
                == std::tuple(sync->anchors(), sync->tallBlocks(), sync->localAnchors(), sync->remoteAnchors(), sync->fluid,
                    sync->resultGeometry, sync->sideGeometry));
            EXPECT_TRUE(ribbons
                == std::tuple(editor->leftRibbon()->connections, editor->rightRibbon()->connections,
                    editor->leftRibbon()->leftGeometry, editor->leftRibbon()->rightGeometry,
                    editor->rightRibbon()->leftGeometry, editor->rightRibbon()->rightGeometry));
            EXPECT_EQ(editor->changeMap()->marks, keptMarks);
            // The map draws what a map drawn whole from its marks draws (marks moved by less than an
            // eighth of a pixel stay where they were drawn).
            ChangeMapView* map = editor->changeMap();
            ChangeMapView wholeMap;
            wholeMap.resize(map->size());
            wholeMap.marks = map->marks;
            wholeMap.rowGeometry = map->rowGeometry;
            wholeMap.currentBlock = map->currentBlock;
            wholeMap.searchRows = map->searchRows;
            wholeMap.currentSearchRow = map->currentSearchRow;
            const QImage drawn = map->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            const QImage drawnWhole = wholeMap.grab().toImage().convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(drawn.size(), drawnWhole.size());
            int largest = 0;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x) {
                    const QRgb p = drawn.pixel(x, y);
                    const QRgb q = drawnWhole.pixel(x, y);
                    largest = std::max({ largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q)) });
                }
            EXPECT_LE(largest, 64) << "the change map against one drawn whole";
            if (!editor->wrapEnabled()) {
                // Unwrapped, the result's rows as a whole layout makes them: a closed fold's band
                // three lines, its other rows none, every other row one line.
                const RowGeometry& geometry = editor->resultPane()->rowGeometry();
                const double lineHeight = editor->resultPane()->lineHeight();
                const std::vector<MergeResultPaneView::ClosedFold>& folds = editor->resultPane()->closedFoldRows();
                const std::int64_t rows = result->buffer().rowCount();
                ASSERT_EQ(geometry.rowCount(), rows);
                double y = 0;
                auto fold = folds.begin();
                for (std::int64_t row = 0; row <= rows; ++row) {
                    ASSERT_EQ(geometry.top(row), y) << "row " << row;
                    while (fold != folds.end() && fold->rows.upperBound <= row)
                        ++fold;
                    const bool folded = fold != folds.end() && fold->rows.contains(row);
                    y += folded ? (row == fold->rows.lowerBound ? 3 * lineHeight : 0) : lineHeight;
                }
            }
        };
        expectRebuilt("opening");

        std::mt19937 random(start);
        const auto pick = [&](std::size_t count) { return std::size_t(random() % std::max<std::size_t>(count, 1)); };
        const auto typeAt = [&](std::int64_t position, const QString& keys, bool backspace) {
            result->setSelection(position, position);
            if (backspace)
                QTest::keyClick(result, Qt::Key_Backspace);
            for (const QChar key : keys) {
                if (key == u'\n')
                    QTest::keyClick(result, Qt::Key_Return);
                else
                    QTest::keyClicks(result, QString(key));
            }
        };
        QString manyLines;
        for (int i = 0; i < 40; ++i)
            manyLines += QStringLiteral("written by hand %1\n").arg(i);
        const Resolution takes[] { Resolution::takeLocal(), Resolution::takeRemote(), Resolution::takeBase(),
            Resolution::takeBoth(true), Resolution::takeBoth(false), Resolution::custom(manyLines.toStdString()) };
        for (int step = 0; step < 80; ++step) {
            const std::vector<std::int64_t> decisions = controller->decisionIDs();
            const std::int64_t decision = decisions[pick(decisions.size())];
            const RowRange rows = controller->rows(decision).value_or(RowRange {});
            const TextBuffer& buffer = result->buffer();
            std::string what;
            switch (random() % 9) {
            case 8: {
                // Every open conflict at once, as one change of many separate ranges.
                const bool left = random() % 2 == 0;
                model->takeAll(left ? Resolution::takeLocal() : Resolution::takeRemote());
                what = left ? "take all from left" : "take all from right";
                break;
            }
            case 7: {
                // The sides loaded again: a fold opened or closed, or the other arrangement; or the
                // rows laid out again: another font size, another window size, wrap turned over.
                const int kind = int(random() % 5);
                if (kind == 2) {
                    const double size = editor->resultPane()->fontSize();
                    editor->setFont(size > 12 ? size - 1 : size + 1, std::nullopt);
                    what = "font size " + std::to_string(editor->resultPane()->fontSize());
                } else if (kind == 3) {
                    const int width = 700 + int(random() % 500);
                    const int height = 400 + int(random() % 300);
                    window->resize(width, height);
                    view->resize(width, height);
                    what = "resized to " + std::to_string(width) + "x" + std::to_string(height);
                } else if (kind == 4) {
                    const bool wrapped = !editor->wrapEnabled();
                    editor->setWrapEnabled(wrapped);
                    EXPECT_TRUE(waitUntil([&] { return editor->wrapEnabled() == wrapped; }));
                    what = wrapped ? "wrap on" : "wrap off";
                } else if (kind == 0 && !editor->resultPane()->closedFoldRows().empty()) {
                    const auto& closed = editor->resultPane()->closedFoldRows();
                    const std::int64_t fold = closed[pick(closed.size())].id;
                    model->toggleFold(fold, false, false);
                    EXPECT_TRUE(waitUntil([&] {
                        return std::ranges::none_of(editor->resultPane()->closedFoldRows(),
                            [&](const MergeResultPaneView::ClosedFold& f) { return f.id == fold; });
                    }));
                    what = "fold " + std::to_string(fold) + " opened";
                } else {
                    const DiffViewMode mode
                        = editor->displayMode() == DiffViewMode::fluid ? DiffViewMode::blocks : DiffViewMode::fluid;
                    model->setViewMode(mode);
                    EXPECT_TRUE(waitUntil([&] { return view->editor() == editor && editor->displayMode() == mode; }));
                    what = mode == DiffViewMode::fluid ? "fluid" : "blocks";
                }
                break;
            }
            case 0:
            case 1: {
                const std::size_t take = pick(std::size(takes));
                model->setCurrentDecision(decision);
                model->resolveCurrent(takes[take], random() % 2 == 0);
                what = "resolution " + std::to_string(take) + " of " + std::to_string(decision);
                break;
            }
            case 2:
                undo->undo();
                what = "undo";
                break;
            case 3:
                undo->redo();
                what = "redo";
                break;
            case 4: {
                // Inside the decision: a line broken or a word; or its first row joined to the row
                // before it, over the edge of two segments.
                const std::int64_t row = rows.isEmpty() ? rows.lowerBound : rows.lowerBound + std::int64_t(pick(rows.count()));
                const int kind = int(random() % 3);
                if (kind == 2)
                    typeAt(buffer.rowStart(rows.lowerBound), {}, true);
                else
                    typeAt(std::min(buffer.rowStart(row) + 2, buffer.rowEnd(row)), kind == 0 ? QStringLiteral("in\nside") : QStringLiteral("xy"), false);
                what = "typed in " + std::to_string(decision) + " kind " + std::to_string(kind);
                break;
            }
            default: {
                // Anywhere, most often outside the decisions: at a row's start, a join of two rows.
                const std::int64_t row = std::int64_t(pick(std::size_t(buffer.rowCount())));
                const int kind = int(random() % 3);
                typeAt(buffer.rowStart(row), kind == 0 ? QStringLiteral("a\nb\n") : QStringLiteral("z"), kind == 2);
                what = "typed at row " + std::to_string(row) + " kind " + std::to_string(kind);
                break;
            }
            }
            expectRebuilt("step " + std::to_string(step) + ": " + what);
            if (HasFatalFailure())
                return;
        }

        // Back to the merge as loaded: git's merge with its markers.
        while (undo->canUndo())
            undo->undo();
        expectRebuilt("all undone");
        const QString base = folder.filePath(QStringLiteral("base.txt"));
        const QString local = folder.filePath(QStringLiteral("local.txt"));
        const QString remote = folder.filePath(QStringLiteral("remote.txt"));
        const QByteArray merged = gitMergeFile(base, local, remote);
        ASSERT_EQ(QByteArray::fromStdString(controller->outputData().value()), merged);

        const std::vector<std::int64_t> conflicts = model->unresolvedDecisionIDs();
        ASSERT_EQ(std::int64_t(conflicts.size()), triple.conflicts);
        // From the last, Next goes round to the first, then through all of them to the last; Previous
        // from the first goes round to the last.
        model->setCurrentDecision(conflicts.back());
        std::vector<std::int64_t> visited;
        for (std::size_t i = 0; i <= conflicts.size(); ++i) {
            model->nextUnresolvedConflict();
            visited.push_back(model->currentDecisionID().value_or(-1));
        }
        std::vector<std::int64_t> round = conflicts;
        round.push_back(conflicts.front());
        EXPECT_EQ(visited, round);
        model->previousUnresolvedConflict();
        EXPECT_EQ(model->currentDecisionID(), conflicts.back());
        expectRebuilt("stepped round");

        // Each conflict taken from a side the generator picks, by Take Left or Take Right moving on.
        std::vector<bool> takesLocal;
        model->setCurrentDecision(conflicts.back());
        model->nextUnresolvedConflict();
        for (std::size_t i = 0; i < conflicts.size(); ++i) {
            ASSERT_EQ(model->currentDecisionID(), conflicts[i]);
            takesLocal.push_back(random() % 2 == 0);
            model->resolveCurrent(takesLocal.back() ? Resolution::takeLocal() : Resolution::takeRemote(), true);
        }
        expectRebuilt("every conflict taken");
        EXPECT_EQ(model->unresolvedCount(), 0);
        const QByteArray expected = withSidesTaken(merged, takesLocal);
        EXPECT_EQ(QByteArray::fromStdString(controller->outputData().value()), expected);
        EXPECT_EQ(withSidesTaken(merged, std::vector<bool>(conflicts.size(), true)),
            gitMergeFile(base, local, remote, { QStringLiteral("--ours") }));
        EXPECT_EQ(withSidesTaken(merged, std::vector<bool>(conflicts.size(), false)),
            gitMergeFile(base, local, remote, { QStringLiteral("--theirs") }));
        EXPECT_TRUE(model->save());
        ASSERT_TRUE(saved());
        EXPECT_EQ(written(), expected);
        model->close();
    }
}

// Wrapped and unwrapped, with unchanged stretches folded or not: resolutions one at a time, Take All
// from either side (one change of many separate ranges), undo and redo, typing in the result. After
// each, every row's line count the result pane kept through the edits is the count laying that row
// out gives, and the closed folds' rows are the ones read again from the text.
TEST_F(MergeViewTest, LineCountsAndFoldsKeptThroughResolutionsAreTheOnesLaidOutAfresh)
{
    const std::uint32_t start = 31217; // the generator's start: a failing history replays
    std::mt19937 random(start);
    const Resolution takes[] { Resolution::takeLocal(), Resolution::takeRemote(), Resolution::takeBoth(true),
        Resolution::unresolved() };
    for (const WrapDefault wrap : { WrapDefault::always, WrapDefault::never }) {
        for (const bool collapse : { true, false }) {
            settings.setWrapDefault(wrap);
            // Lines of many lengths, so that a resolution changes how many lines a row wraps to; the
            // conflicts' sides one to three lines each, unchanged stretches long enough to fold.
            GeneratedTriple triple;
            const auto line = [&](const char* name, int number) {
                return "    " + QByteArray(name) + QByteArray::number(number) + " = "
                    + QByteArray(int(random() % 70), 'x') + ";\n";
            };
            for (int number = 0, place = 0; place < 16; ++place) {
                for (int same = 12 + int(random() % 8); same > 0; --same, ++number) {
                    const QByteArray text = line("same_", number);
                    triple.base += text;
                    triple.local += text;
                    triple.remote += text;
                }
                const int kind = int(random() % 3);
                for (int count = 1 + int(random() % 3); count > 0; --count, ++number) {
                    const QByteArray base = line("base_", number);
                    triple.base += base;
                    triple.local += kind == 2 ? base : line("local_", number);
                    triple.remote += kind == 1 ? base : line("remote_", number);
                }
            }
            open(triple.base, triple.local, triple.remote);
            ASSERT_TRUE(waitUntil([&] { return view->editor() != nullptr; }));
            window->resize(1000, 600);
            view->resize(1000, 600);
            model->setCollapseUnchanged(collapse);
            QCoreApplication::processEvents();
            MergeSplitView* editor = view->editor();
            MergeResultPaneView* pane = editor->resultPane();
            DiffTextView* result = pane->textView();
            MergeResultController* controller = model->controller();
            std::string history = "generator's start " + std::to_string(start) + (collapse ? ", folded" : "")
                + (wrap == WrapDefault::always ? ", wrapped:" : ":");
            for (int step = 0; step < 40; ++step) {
                const std::vector<std::int64_t> ids = controller->decisionIDs();
                const std::int64_t length = result->buffer().length();
                switch (random() % 10) {
                case 0:
                case 1:
                case 2: {
                    const std::int64_t id = ids[random() % ids.size()];
                    const std::size_t take = random() % std::size(takes);
                    model->setCurrentDecision(id);
                    model->resolveCurrent(takes[take], false);
                    history += " take" + std::to_string(take) + "@" + std::to_string(id);
                    break;
                }
                case 3:
                case 4:
                case 5: {
                    const bool left = random() % 2 == 0;
                    model->takeAll(left ? Resolution::takeLocal() : Resolution::takeRemote());
                    history += left ? " allLeft" : " allRight";
                    break;
                }
                case 6:
                case 7:
                    result->undoStack()->undo();
                    history += " undo";
                    break;
                case 8:
                    result->undoStack()->redo();
                    history += " redo";
                    break;
                default: {
                    const std::int64_t at = std::int64_t(random() % std::uint64_t(length + 1));
                    result->setSelection(at, at);
                    const QString typed[] { QStringLiteral("x"), QStringLiteral("\n"), QStringLiteral(" word").repeated(20) };
                    result->insertText(typed[random() % std::size(typed)]);
                    history += " typed@" + std::to_string(at);
                    break;
                }
                }
                SCOPED_TRACE(history);
                ASSERT_TRUE(waitUntil([&] {
                    QCoreApplication::processEvents();
                    return !pane->isMeasuringInBackground() && !result->hasLinesToLayOut();
                }));
                ASSERT_EQ(pane->closedFoldRows(), pane->closedFoldRowsReadAgain());
                const std::int64_t rows = result->buffer().rowCount();
                ASSERT_EQ(pane->rowGeometry().rowCount(), rows);
                if (wrap == WrapDefault::always) {
                    const std::vector<std::int64_t>& counts = pane->fragmentCounts();
                    ASSERT_EQ(std::int64_t(counts.size()), rows);
                    for (std::int64_t row = 0; row < rows; ++row)
                        ASSERT_EQ(std::max<std::int64_t>(1, counts[std::size_t(row)]),
                            std::max<std::int64_t>(1, result->laidOutLineCount(row)))
                            << "row " << row;
                }
            }
            model->close();
        }
    }
}

} // namespace
} // namespace tavlon
