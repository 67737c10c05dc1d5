#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>

#include "EditableComparisonFixture.h"
#include "Syntax/LanguageChangeNotifier.h"
#include "Windows/DiffViewModelStore.h"

using namespace tavlon;
using tavlon::testing::EditableComparison;
using tavlon::testing::FakeEditor;
using tavlon::testing::ModelLog;
using tavlon::testing::waitUntil;
using Field = FileDiffViewModel::Field;
using State = FileDiffViewModel::State;

namespace {

class FileDiffViewModelExternal : public EditableComparison { };

// Spins the event loop for a while.
void pass(int milliseconds)
{
    waitUntil([] { return false; }, milliseconds);
}

SyntaxLanguage language(const char* identifier)
{
    return { SyntaxLanguage::Kind::builtIn, QString::fromLatin1(identifier) };
}

// Detection by extension from a table the test can change.
struct Catalogue {
    std::shared_ptr<QHash<QString, SyntaxLanguage>> byExtension = std::make_shared<QHash<QString, SyntaxLanguage>>();

    LanguageDetection detection() const
    {
        return { [table = byExtension](const QString& name, const std::optional<QString>&) {
                    const auto found = table->find(QFileInfo(name).suffix());
                    return found == table->end() ? std::nullopt : std::optional<SyntaxLanguage>(*found);
                },
            {} };
    }
};

} // namespace

TEST_F(FileDiffViewModelExternal, StartingWatchesBothFilesOnceAndLoads)
{
    auto model = makeModel(write("a.txt", "a\n"), write("b.txt", "b\n"));
    model->startIfNeeded();
    EXPECT_TRUE(model->didStartLoading());
    ASSERT_TRUE(model->monitor());
    const FileChangeMonitor* monitor = model->monitor();
    EXPECT_TRUE(monitor->isRunning());
    EXPECT_EQ(monitor->watchedUrls().size(), 2);
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->state(), State::ready());

    loadsStarted = 0;
    model->startIfNeeded();
    model->startMonitoring();
    EXPECT_EQ(model->monitor(), monitor);
    EXPECT_EQ(loadsStarted, 0);
}

TEST_F(FileDiffViewModelExternal, AnOutsideRewriteReloadsACleanComparisonAndShowsTheNotice)
{
    ModelLog log;
    auto model = makeModel(write("a.txt", "a\n"), write("b.txt", "b\n"));
    model->setReloadNoticeDuration(std::chrono::milliseconds(300));
    model->startIfNeeded();
    ASSERT_TRUE(settle(*model));

    write("b.txt", "rewritten\n");
    ASSERT_TRUE(waitUntil([&] { return model->showsReloadNotice(); }, 2000));
    EXPECT_TRUE(log.contains("Reloading after an external change"));
    ASSERT_TRUE(waitUntil([&] { return model->rightDocument() && model->rightDocument()->text == "rewritten\n"; }));
    EXPECT_FALSE(model->rightChangedOnDisk());
    ASSERT_TRUE(waitUntil([&] { return !model->showsReloadNotice(); }, 2000));
}

TEST_F(FileDiffViewModelExternal, ASecondReloadRestartsTheNoticeTime)
{
    auto model = makeModel(write("a.txt", "a\n"), write("b.txt", "b\n"));
    model->setReloadNoticeDuration(std::chrono::milliseconds(300));
    QElapsedTimer clock;
    clock.start();
    model->showReloadNotice();
    pass(200);
    model->showReloadNotice();
    pass(200);
    EXPECT_TRUE(model->showsReloadNotice());
    ASSERT_TRUE(waitUntil([&] { return !model->showsReloadNotice(); }));
    EXPECT_GE(clock.elapsed(), 480);
    EXPECT_EQ(count(Field::showsReloadNotice), 2); // raised once, lowered once
}

// While a side holds edits nothing is read from disk: the clean side whose file another program
// rewrote or deleted keeps the text its pane shows through every re-compare, and says that its file
// changed. Saving (or reverting) the edits brings the comparison back to the files as they are on
// disk; a file that is gone goes on showing what it showed until the user reloads.
TEST_F(FileDiffViewModelExternal, ADirtySideBlocksTheReloadWhenTheOtherFileChangesOrGoes)
{
    struct Case {
        bool deleted;
        bool reverted;
    };
    for (const Case c : { Case { false, false }, Case { true, false }, Case { false, true } }) {
        const bool deleted = c.deleted;
        SCOPED_TRACE(std::string(deleted ? "deleted" : "rewritten") + (c.reverted ? ", reverted" : ", saved"));
        ModelLog log;
        const QString left = write("a.txt", "a\n");
        const QString right = write("b.txt", "b\n");
        auto model = makeModel(left, right);
        model->startIfNeeded();
        ASSERT_TRUE(settle(*model));
        FakeEditor editor;
        editor.attach(*model);
        editor.type(*model, DiffPane::left, { "A" });
        loadsStarted = 0;

        if (deleted)
            ASSERT_TRUE(QFile::remove(right));
        else
            write("b.txt", "rewritten\n");
        ASSERT_TRUE(waitUntil([&] { return model->rightChangedOnDisk(); }, 2000));
        EXPECT_TRUE(log.contains("A file changed on disk while a pane had unsaved edits \u2014 not reloading"));
        EXPECT_FALSE(log.contains("Reloading"));
        EXPECT_EQ(loadsStarted, 0);
        EXPECT_FALSE(model->showsReloadNotice());
        EXPECT_TRUE(model->rightEditState().changedOnDisk);
        EXPECT_FALSE(model->leftChangedOnDisk());

        // A re-compare (as the Compare button, a swap or a layout change start one) compares the
        // text the panes show.
        model->load();
        ASSERT_TRUE(settle(*model));
        ASSERT_EQ(model->state(), State::ready());
        EXPECT_EQ(model->leftDocument()->text, "A\n");
        EXPECT_EQ(model->rightDocument()->text, "b\n");
        EXPECT_TRUE(model->rightChangedOnDisk());
        EXPECT_EQ(model->rightEditState().isEditable, !deleted);

        // Saved or reverted, the edits leave nothing to protect: the other file is read as it is
        // now (a revert reads it also when the pane could restore its own text).
        if (c.reverted) {
            model->revert(DiffPane::left);
            EXPECT_EQ(read("a.txt"), "a\n");
        } else {
            ASSERT_TRUE(model->save(DiffPane::left));
            EXPECT_EQ(read("a.txt"), "A\n");
        }
        ASSERT_TRUE(settle(*model));
        if (c.reverted) {
            EXPECT_EQ(model->leftDocument()->text, "a\n");
        }
        if (deleted) {
            // The file that went away is no error page: its side goes on showing what it showed,
            // marked, until the user reloads.
            ASSERT_EQ(model->state(), State::ready());
            EXPECT_EQ(model->rightDocument()->text, "b\n");
            EXPECT_TRUE(model->rightChangedOnDisk());
            model->reloadFromDisk();
            ASSERT_TRUE(settle(*model));
            EXPECT_EQ(model->state().kind(), State::Kind::failed);
        } else {
            EXPECT_FALSE(model->rightChangedOnDisk());
            ASSERT_EQ(model->state(), State::ready());
            EXPECT_EQ(model->rightDocument()->text, "rewritten\n");
        }
        model->tearDown();
        QFile::remove(left);
        QFile::remove(right);
    }
}

// A change the watcher has not reported yet (it waits a moment to coalesce events) is seen by the
// next re-compare and by a save of the other side, whose rebaseline would otherwise swallow it.
TEST_F(FileDiffViewModelExternal, AChangeNotReportedYetIsHeldByTheNextCompareAndSurvivesASave)
{
    const QString left = write("a.txt", "a\n");
    const QString right = write("b.txt", "b\n");
    auto model = makeModel(left, right);
    model->startIfNeeded();
    ASSERT_TRUE(settle(*model));
    FakeEditor editor;
    editor.attach(*model);
    editor.type(*model, DiffPane::left, { "A" });
    editor.type(*model, DiffPane::right, { "B" });

    // Both files change; nothing reaches the event loop before the compare and the save.
    write("a.txt", "theirs a\n");
    write("b.txt", "theirs b\n");
    EXPECT_TRUE(model->changedOnDiskSinceRead(DiffPane::left));
    EXPECT_TRUE(model->changedOnDiskSinceRead(DiffPane::right));
    EXPECT_FALSE(model->save(DiffPane::left)) << "a.txt changed since it was read";
    EXPECT_EQ(read("a.txt"), "theirs a\n");
    ASSERT_TRUE(model->save(DiffPane::left, ChangedFileSave::replace));
    EXPECT_EQ(read("a.txt"), "A\n");
    EXPECT_FALSE(model->changedOnDiskSinceRead(DiffPane::left));
    EXPECT_TRUE(model->rightChangedOnDisk()) << "the save's rebaseline did not swallow the other change";
    EXPECT_TRUE(model->changedOnDiskSinceRead(DiffPane::right));
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->rightDocument()->text, "B\n");
    EXPECT_EQ(read("b.txt"), "theirs b\n");
}

// The edited side's own file changed: only its flag; a reload from disk is how the edits go.
TEST_F(FileDiffViewModelExternal, AnEditedSideWhoseFileChangedIsFlaggedUntilReloaded)
{
    ModelLog log;
    auto model = makeModel(write("a.txt", "a\n"), write("b.txt", "b\n"));
    model->startIfNeeded();
    ASSERT_TRUE(settle(*model));
    FakeEditor editor;
    editor.attach(*model);
    editor.type(*model, DiffPane::left, { "A" });
    loadsStarted = 0;

    write("a.txt", "theirs\n");
    ASSERT_TRUE(waitUntil([&] { return model->leftChangedOnDisk(); }, 2000));
    EXPECT_TRUE(log.contains("A file changed on disk while a pane had unsaved edits \u2014 not reloading"));
    EXPECT_TRUE(model->leftEditState().changedOnDisk);
    EXPECT_FALSE(model->rightChangedOnDisk());
    EXPECT_EQ(loadsStarted, 0);
    // A re-compare compares the edits, not their file.
    ASSERT_TRUE(loadAndWait(*model));
    EXPECT_EQ(model->leftDocument()->text, "A\n");
    EXPECT_TRUE(model->leftChangedOnDisk());

    // A reload from disk is how edits are discarded: they must not come back from the pane.
    model->reloadFromDisk();
    EXPECT_FALSE(model->isOriginalLeftDirty() || model->leftChangedOnDisk());
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->leftDocument()->text, "theirs\n");
    EXPECT_EQ(model->rightDocument()->text, "b\n");
    EXPECT_FALSE(model->builtFromEditedText());
}

TEST_F(FileDiffViewModelExternal, TheLanguageOverrideLoadsOnlyWhenTheLanguageChanges)
{
    auto model = makeModel(write("a.txt", "a\n"), write("b.txt", "b\n"));
    ASSERT_TRUE(loadAndWait(*model));
    struct Step {
        std::optional<SyntaxLanguage> set;
        bool loads;
    };
    const Step steps[] = {
        { language("swift"), true },
        { language("swift"), false },
        { SyntaxLanguage { SyntaxLanguage::Kind::custom, "swift" }, false }, // same identifier
        { language("rust"), true },
        { std::nullopt, true },
        { std::nullopt, false },
    };
    for (const Step& step : steps) {
        loadsStarted = 0;
        model->setLanguageOverride(step.set);
        EXPECT_EQ(loadsStarted, step.loads ? 1 : 0) << (step.set ? step.set->identifier.toStdString() : "none");
        ASSERT_TRUE(settle(*model));
        EXPECT_EQ(model->leftDocument()->language, step.set);
    }
}

TEST_F(FileDiffViewModelExternal, RefreshingTheLanguageReloadsACleanComparisonWhoseLanguageChanged)
{
    Catalogue catalogue;
    auto model = makeModel(write("a.md", "a\n"), write("b.md", "b\n"), {}, {}, catalogue.detection());
    ASSERT_TRUE(loadAndWait(*model));
    EXPECT_FALSE(model->leftDocument()->language);

    loadsStarted = 0;
    model->refreshLanguage(); // nothing new
    EXPECT_EQ(loadsStarted, 0);

    catalogue.byExtension->insert("md", language("markdown"));
    model->refreshLanguage();
    EXPECT_EQ(loadsStarted, 1);
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->leftDocument()->language, language("markdown"));

    // With unsaved edits nothing happens.
    FakeEditor editor;
    editor.attach(*model);
    editor.type(*model, DiffPane::left, { "A" });
    catalogue.byExtension->clear();
    loadsStarted = 0;
    model->refreshLanguage();
    EXPECT_EQ(loadsStarted, 0);
    model->revert(DiffPane::left);

    // Uninstalled: the files have an extension, so the comparison loads without a language.
    model->refreshLanguage();
    EXPECT_EQ(loadsStarted, 1);
    ASSERT_TRUE(settle(*model));
    EXPECT_FALSE(model->leftDocument()->language);
}

TEST_F(FileDiffViewModelExternal, FilesWithoutExtensionsKeepALanguageNoNameClaims)
{
    Catalogue catalogue;
    LanguageDetection detection = catalogue.detection();
    // A first line can still give a language, which a refresh by name cannot see.
    detection.detect = [](const QString&, const std::optional<QString>& firstLine) {
        return firstLine == QStringLiteral("#!/bin/sh") ? std::optional<SyntaxLanguage>(language("shell"))
                                                        : std::nullopt;
    };
    auto model = makeModel(write("run", "#!/bin/sh\n"), write("go", "#!/bin/sh\necho\n"), {}, {}, detection);
    ASSERT_TRUE(loadAndWait(*model));
    ASSERT_EQ(model->leftDocument()->language, language("shell"));
    loadsStarted = 0;
    model->refreshLanguage();
    EXPECT_EQ(loadsStarted, 0);
}

// A hidden file's leading dot starts its name, not an extension: ".envrc" has none, as detection
// reads it, so its language from the first line stays through a refresh as well.
TEST_F(FileDiffViewModelExternal, HiddenFilesAndDotsKeepTheExtensionRuleOfDetection)
{
    struct Case {
        const char* left;
        const char* right;
        bool loads;
    };
    const Case cases[] = {
        { ".envrc", ".tool", false },
        { "run", ".profile-local", false },
        { ".envrc", "tool.", false }, // a final dot leaves no extension either
        { ".envrc", ".tool.sh", true }, // an extension after the hidden name's own dot
        { "run", "tool.x", true },
    };
    int number = 0;
    for (const Case& c : cases) {
        LanguageDetection detection;
        detection.detect = [](const QString&, const std::optional<QString>& firstLine) {
            return firstLine == QStringLiteral("#!/bin/sh") ? std::optional<SyntaxLanguage>(language("shell"))
                                                            : std::nullopt;
        };
        const QString at = QString::number(number++) + QLatin1Char('/');
        auto model = makeModel(write(at + QString::fromLatin1(c.left), "#!/bin/sh\n"),
            write(at + QString::fromLatin1(c.right), "#!/bin/sh\necho\n"), {}, {}, detection);
        ASSERT_TRUE(loadAndWait(*model));
        ASSERT_EQ(model->leftDocument()->language, language("shell")) << c.left;
        loadsStarted = 0;
        model->refreshLanguage();
        EXPECT_EQ(loadsStarted, c.loads ? 1 : 0) << c.left << " " << c.right;
        ASSERT_TRUE(settle(*model));
        EXPECT_EQ(model->leftDocument()->language, language("shell")) << c.left << " " << c.right;
    }
}

TEST_F(FileDiffViewModelExternal, TearDownLeavesNoDocumentsTasksOrWatching)
{
    ModelLog log;
    const QString right = writeScratch("right.txt", "b\n");
    auto model = makeModel(writeScratch("left.txt", "a\n"), right);
    model->startIfNeeded();
    ASSERT_TRUE(settle(*model));
    FakeEditor editor;
    editor.attach(*model);
    editor.type(*model, DiffPane::left, { "A" });
    model->showReloadNotice();
    ASSERT_TRUE(model->isLiveComparePending());
    model->load();

    loadsStarted = 0;
    ModelLog::lines().clear();
    model->tearDown();
    EXPECT_FALSE(model->monitor());
    EXPECT_FALSE(model->isLoading());
    EXPECT_FALSE(model->isLiveComparePending());
    EXPECT_EQ(model->state(), State::loading());
    EXPECT_FALSE(model->leftDocument() || model->rawLeftDocument() || model->unifiedDocument() || model->alignment()
        || model->fileDiff() || model->leftFile() || model->rightFile() || model->highlighter() || model->leftBlame()
        || model->pendingLeftData());
    EXPECT_FALSE(model->hasPaneContentProvider());
    EXPECT_FALSE(model->revertPane);
    EXPECT_TRUE(model->didStartLoading());

    writeScratch("right.txt", "changed\n");
    pass(500);
    model->startIfNeeded();
    model->reloadFromDisk();
    EXPECT_EQ(loadsStarted, 0);
    EXPECT_EQ(model->state(), State::loading());
    EXPECT_FALSE(log.contains("Reloading after an external change"));
    EXPECT_FALSE(log.contains("Loaded "));
}

// --- Live compare ---

TEST_F(FileDiffViewModelExternal, TypingInAScratchComparisonComparesOnceAfterTheLastEdit)
{
    auto model = makeModel(writeScratch("left.txt", "a\nb\n"), write("plain.txt", "a\nb\n"));
    EXPECT_TRUE(model->isScratchComparison());
    ASSERT_TRUE(loadAndWait(*model));
    ASSERT_EQ(model->changeBlockCount(), 0);
    FakeEditor editor;
    editor.attach(*model);

    QElapsedTimer clock;
    clock.start();
    qint64 lastEdit = 0;
    qint64 loadedAt = -1;
    QObject::connect(model.get(), &FileDiffViewModel::changed, [&](Field field) {
        if (field == Field::loadTask && model->isLoading() && loadedAt < 0)
            loadedAt = clock.elapsed();
    });
    loadsStarted = 0;
    QString typed;
    for (int edit = 0; edit < 5; ++edit) {
        typed += QChar('x');
        lastEdit = clock.elapsed();
        editor.type(*model, DiffPane::left, { "a", typed, "b" });
        EXPECT_TRUE(model->editedSinceLastCompare());
        if (edit < 4)
            pass(100);
    }
    EXPECT_EQ(loadsStarted, 0);
    ASSERT_TRUE(waitUntil([&] { return loadsStarted > 0; }, 2000));
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(loadsStarted, 1);
    EXPECT_GE(loadedAt - lastEdit, 340);
    EXPECT_EQ(model->changeBlockCount(), 1);
    EXPECT_EQ(model->leftDocument()->text, "a\nxxxxx\nb\n");
    EXPECT_TRUE(model->isOriginalLeftDirty()); // compared, not saved
    QFile scratchFile(ScratchComparison::directory() + "/ABC/left.txt");
    ASSERT_TRUE(scratchFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(scratchFile.readAll(), "a\nb\n");
}

TEST_F(FileDiffViewModelExternal, OrdinaryFilesAndClosedTabsAreNotComparedWhileTyping)
{
    auto plain = makeModel(write("a.txt", "a\n"), write("b.txt", "a\n"));
    EXPECT_FALSE(plain->isScratchComparison());
    ASSERT_TRUE(loadAndWait(*plain));
    FakeEditor plainEditor;
    plainEditor.attach(*plain);
    plainEditor.type(*plain, DiffPane::left, { "A" });
    EXPECT_FALSE(plain->isLiveComparePending());

    auto scratch = makeModel(writeScratch("left.txt", "a\n"), writeScratch("right.txt", "a\n"));
    ASSERT_TRUE(loadAndWait(*scratch));
    FakeEditor editor;
    editor.attach(*scratch);
    editor.type(*scratch, DiffPane::left, { "A" });
    pass(200);
    loadsStarted = 0;
    scratch->tearDown();
    pass(400);
    EXPECT_EQ(loadsStarted, 0);
}

// --- The window's model cache ---

TEST_F(FileDiffViewModelExternal, TheModelCacheStartsRefreshesAndTearsDownARealModel)
{
    LanguageChangeNotifier languages;
    Catalogue catalogue;
    ModelFactories factories;
    factories.file = [&](const ComparisonSession& session, DiffSettings& modelSettings) {
        return std::make_shared<FileDiffViewModel>(session, modelSettings, std::nullopt, catalogue.detection());
    };
    DiffViewModelStore cache(settings, factories, &languages);
    ComparisonSession session;
    session.id = QUuid::createUuid();
    session.request = ComparisonRequest::fileDiff(write("a.md", "a\n"), write("b.md", "b\n"));

    const auto model = std::dynamic_pointer_cast<FileDiffViewModel>(cache.fileModel(session, settings));
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->didStartLoading());
    EXPECT_TRUE(model->monitor());
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->state(), State::ready());

    catalogue.byExtension->insert("md", language("markdown"));
    languages.post();
    ASSERT_TRUE(waitUntil([&] { return model->leftDocument() && model->leftDocument()->language; }));

    FakeEditor editor;
    editor.attach(*model);
    editor.type(*model, DiffPane::right, { "B" });
    EXPECT_EQ(cache.modelsWithUnsavedEdits(session.id).size(), 1);

    cache.prune({});
    ASSERT_TRUE(waitUntil([&] { return model->isTornDown(); }));
    EXPECT_FALSE(model->monitor());
}
