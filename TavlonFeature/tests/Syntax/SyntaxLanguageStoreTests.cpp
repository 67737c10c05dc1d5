/*
 * Runs the language store and its file helpers against real files in a temporary folder. Most
 * store tests build a StoreFixture, put or pick JSON definitions, call reload, install or remove,
 * and then compare ids, file names, the generation number and the number of change signals. The
 * store also feeds a process-wide registry of definitions, which language detection reads and
 * which the fixture empties at the end. The StoreFiles tests need no store: they check how a free
 * name is chosen and that a new file appears whole or not at all.
 */
#include <gtest/gtest.h>

#include "Support/ApplicationFolders.h"
#include "Syntax/LanguageChangeNotifier.h"
#include "Syntax/StoreFiles.h"
#include "Syntax/SyntaxLanguage.h"
#include "Syntax/SyntaxLanguageStore.h"
#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>

#include <csignal>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavlon;
using tavlon::testing::ScopedEnvironmentVariable;
using tavlon::testing::TempFolder;

namespace {

// The arguments go into the JSON unescaped, so a quote or backslash in one would break the
// document. An empty or blank id is allowed on purpose: the store then takes the id from the
// file's name.
QByteArray definitionJSON(const char* id, const char* extension, const char* description = "")
{
    return QStringLiteral(R"({"id": "%1", "extensions": ["%2"], "description": "%3"})")
        .arg(QString::fromUtf8(id), QString::fromUtf8(extension), QString::fromUtf8(description))
        .toUtf8();
}

// A store over a folder of the test, with the Trash and the temporary folder inside it too.
struct StoreFixture {
    StoreFixture()
        : dataHome("XDG_DATA_HOME", QFile::encodeName(folder.filePath(QStringLiteral("data"))))
        , temporary("TMPDIR", QFile::encodeName(folder.filePath(QStringLiteral("tmp"))))
        , store(folder.filePath(QStringLiteral("Languages")), &notifier)
    {
        // TMPDIR already points here, so the folder has to exist. The Languages folder is
        // deliberately not made: put() creates it on demand, and one test depends on its being
        // absent at first.
        QDir().mkpath(folder.filePath(QStringLiteral("tmp")));
    }
    // The registry is static and would outlive the fixture, so definitions left in it would show
    // up in later tests of the same process.
    ~StoreFixture() { SyntaxLanguage::setInstalledDefinitions({}); }

    // With no name given this is the folder itself. Dereferencing the optional holds because the
    // fixture's store is built with a folder.
    QString languages(const QString& name = {}) const { return QDir(*store.languagesDirectory()).filePath(name); }
    // Replaces a file of the same name, and the bytes are flushed when the QFile goes out of
    // scope. A failed ASSERT leaves only this helper, not the calling test.
    void put(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(languages());
        QFile file(languages(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QStringList ids() const
    {
        QStringList list;
        for (const auto& entry : store.installed())
            list.append(entry.definition.id);
        return list;
    }

    // Declaration order matters: the folder must exist before the paths for the variables are
    // built, and both variables must be set before the store is constructed. Destruction runs the
    // other way, so the store goes before the notifier it points to.
    TempFolder folder;
    ScopedEnvironmentVariable dataHome;
    ScopedEnvironmentVariable temporary;
    LanguageChangeNotifier notifier;
    SyntaxLanguageStore store;
};

} // namespace

// Seven entries give three definitions. a.json and b.json share the id x, notes.json.txt has the
// wrong suffix, broken.json does not parse and folder.json is a directory. The upper-case suffix
// and the leading dot keep nothing out.
TEST(SyntaxLanguageStoreTest, ReloadReadsJsonFilesInNameOrderFirstIdWins)
{
    StoreFixture f;
    f.put(QStringLiteral("b.json"), definitionJSON("x", "b"));
    f.put(QStringLiteral("a.json"), definitionJSON("x", "a"));
    f.put(QStringLiteral("Notes.JSON"), definitionJSON("notes", "n"));
    f.put(QStringLiteral(".hidden.json"), definitionJSON("hidden", "h"));
    f.put(QStringLiteral("notes.json.txt"), definitionJSON("text", "t"));
    f.put(QStringLiteral("broken.json"), "{ not json");
    QDir().mkpath(f.languages(QStringLiteral("folder.json")));
    int posted = 0;
    // Without a context object the lambda runs directly inside the emit, so the count is current
    // as soon as reload() returns.
    QObject::connect(&f.notifier, &LanguageChangeNotifier::languagesDidChange, [&posted] { ++posted; });

    f.store.reload();
    EXPECT_EQ(f.ids(), (QStringList { "hidden", "notes", "x" })) << "sorted by display name";
    // Both candidates carry the id x, so the id list cannot tell which one won; the entry's file
    // path can.
    const auto x = std::find_if(f.store.installed().begin(), f.store.installed().end(),
        [](const auto& entry) { return entry.definition.id == u"x"; });
    EXPECT_EQ(QFileInfo(x->filePath).fileName(), QStringLiteral("a.json"));
    EXPECT_EQ(f.store.generation(), 1);
    EXPECT_EQ(posted, 0) << "the first load never posts";
    EXPECT_EQ(SyntaxLanguage::installedDefinitions()->size(), 3u) << "the registry follows";
    EXPECT_TRUE(QFileInfo::exists(f.languages(QStringLiteral("b.json")))) << "a losing file is left alone";
    // The definition's id is "notes", so this lookup has to ignore case.
    EXPECT_TRUE(f.store.isInstalled(QStringLiteral("Notes")));

    // The generation rises with each of these reloads, from 1 to 2 here, even though the files are
    // the same; the signal waits for a real difference.
    f.store.reload();
    EXPECT_EQ(f.store.generation(), 2);
    EXPECT_EQ(posted, 0) << "nothing changed";
    f.put(QStringLiteral("Notes.JSON"), definitionJSON("notes", "n", "now described"));
    f.store.reload();
    EXPECT_EQ(posted, 1) << "a changed description is a change";
    // The file path takes no part in deciding whether the definitions changed. No other file has
    // the id notes, so the new sort position changes no winner either.
    QFile::rename(f.languages(QStringLiteral("Notes.JSON")), f.languages(QStringLiteral("renamed.json")));
    f.store.reload();
    EXPECT_EQ(posted, 1) << "a renamed file with the same definition is not";
}

TEST(SyntaxLanguageStoreTest, InstallCopiesUnderAFreeNameAndReportsWhatItCannotRead)
{
    StoreFixture f;
    f.store.reload();
    // The blank id makes the same source installable twice: x.json yields the id x, and the second
    // copy, x 2.json, yields x 2. A fixed id would clash with the first copy.
    const QString source = f.folder.write(QStringLiteral("picked/x.json"), definitionJSON(" ", "xx"));
    const auto first = f.store.install(source);
    ASSERT_TRUE(first) << first.error().description().toStdString();
    EXPECT_EQ(first->definition.id, QStringLiteral("x"));
    const auto second = f.store.install(source);
    ASSERT_TRUE(second) << second.error().description().toStdString();
    EXPECT_EQ(QFileInfo(second->filePath).fileName(), QStringLiteral("x 2.json"));
    EXPECT_EQ(second->definition.id, QStringLiteral("x 2")) << "the fallback id comes from the copy's name";
    const auto permissions = QFileInfo(second->filePath).permissions();
    EXPECT_TRUE(permissions.testFlag(QFileDevice::ReadOwner) && permissions.testFlag(QFileDevice::WriteOwner));
    EXPECT_FALSE(permissions
        & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther))
        << "the copy is the user's alone";

    // A later-sorting file whose id is taken: refused, and the copy stays.
    const QString taken = f.folder.write(QStringLiteral("picked/y.json"), definitionJSON("x", "yy"));
    // y.json sorts after x.json, so the first-id-wins rule gives x to the earlier file and the new
    // copy contributes no definition. That is reported with the same kind as a file that does not
    // parse.
    const auto refused = f.store.install(taken);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
        (SyntaxLanguageStore::InstallError {
            SyntaxLanguageStore::InstallError::Kind::unreadable, QStringLiteral("y.json") }));
    EXPECT_EQ(refused.error().description(),
        QStringLiteral("\u201cy.json\u201d isn't a language definition Tavlon can read."));
    EXPECT_TRUE(QFileInfo::exists(f.languages(QStringLiteral("y.json"))));

    // Valid JSON, but an array where a definition is an object. Unlike the taken id above, this is
    // found out before copying.
    const QString junk = f.folder.write(QStringLiteral("picked/junk.json"), "[]");
    const QStringList before = QDir(f.languages()).entryList(QDir::Files);
    EXPECT_EQ(f.store.install(junk).error().kind, SyntaxLanguageStore::InstallError::Kind::unreadable);
    EXPECT_EQ(QDir(f.languages()).entryList(QDir::Files), before) << "nothing copied";

    // The source installed fine above, so the missing folder is the only reason left to refuse.
    SyntaxLanguageStore homeless(std::nullopt, &f.notifier);
    EXPECT_EQ(homeless.install(source).error().kind, SyntaxLanguageStore::InstallError::Kind::noLanguagesDirectory);
}

TEST(SyntaxLanguageStoreTest, DownloadsInstallUnderTheirNameAndLeaveNoTemporaryFolder)
{
    StoreFixture f;
    f.store.reload();
    // A private folder that was never made counts as empty, as does one that cannot be had.
    const auto leftovers = [&] {
        const auto privateFolder = ApplicationFolders::privateTemporaryDirectory();
        return privateFolder ? QDir(*privateFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) : QStringList();
    };
    const auto installed = f.store.installDownloaded(definitionJSON("", "g"), QStringLiteral("gallery-lang.json"));
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->definition.id, QStringLiteral("gallery-lang"));
    EXPECT_TRUE(leftovers().isEmpty());

    EXPECT_FALSE(f.store.installDownloaded("not a definition", QStringLiteral("bad.json")));
    EXPECT_TRUE(leftovers().isEmpty()) << "also after a failed install";

    // The definition itself is valid, so only the name can cause the refusal. QStringLiteral keeps
    // the embedded NUL, which a C file call would take as the end of the name, leaving just "x".
    for (const QString& name : { QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../x.json"),
             QStringLiteral("a/b.json"), QStringLiteral("x\0.json") }) {
        const auto refused = f.store.installDownloaded(definitionJSON("evil", "e"), name);
        ASSERT_FALSE(refused) << name.toStdString();
        EXPECT_EQ(refused.error().kind, SyntaxLanguageStore::InstallError::Kind::copyFailed);
    }
    EXPECT_FALSE(f.store.isInstalled(QStringLiteral("evil")));
    // This is where "../x.json" would land if it were resolved against the Languages folder.
    EXPECT_FALSE(QFileInfo::exists(f.folder.filePath(QStringLiteral("x.json"))));
}

TEST(SyntaxLanguageStoreTest, RemoveMovesTheFileToTheTrash)
{
    StoreFixture f;
    f.put(QStringLiteral("gone.json"), definitionJSON("gone", "g"));
    f.store.reload();
    int posted = 0;
    QObject::connect(&f.notifier, &LanguageChangeNotifier::languagesDidChange, [&posted] { ++posted; });
    const qint64 generation = f.store.generation();
    // Removing an id that is not installed counts as success, and the unchanged generation shows
    // that no reload took place.
    ASSERT_TRUE(f.store.remove(QStringLiteral("unknown")));
    EXPECT_EQ(f.store.generation(), generation) << "an unknown id does nothing";

    ASSERT_TRUE(f.store.remove(QStringLiteral("gone")));
    EXPECT_TRUE(f.store.installed().empty());
    EXPECT_FALSE(QFileInfo::exists(f.languages(QStringLiteral("gone.json"))));
    // The desktop Trash lies under XDG_DATA_HOME, which the fixture points into its own folder, so
    // the user's real Trash is untouched.
    EXPECT_TRUE(QFileInfo::exists(f.folder.filePath(QStringLiteral("data/Trash/files/gone.json"))));
    EXPECT_EQ(posted, 1);
}

TEST(StoreFilesTest, UniqueDestinationNumbersBeforeTheExtension)
{
    TempFolder folder;
    const auto name
        = [&](const QString& file) { return QFileInfo(StoreFiles::uniqueDestination(file, folder.path())).fileName(); };
    EXPECT_EQ(name(QStringLiteral("x.json")), QStringLiteral("x.json"));
    folder.write(QStringLiteral("x.json"), "1");
    EXPECT_EQ(name(QStringLiteral("x.json")), QStringLiteral("x 2.json"));
    folder.write(QStringLiteral("x 2.json"), "2");
    EXPECT_EQ(name(QStringLiteral("x.json")), QStringLiteral("x 3.json"));
    folder.write(QStringLiteral("Theme"), "t");
    EXPECT_EQ(name(QStringLiteral("Theme")), QStringLiteral("Theme 2"));
    // Takes the 998 numbered names from "Theme 2" to "Theme 999", after which the search gives up.
    // The name it then returns is occupied, so callers depend on writeNewFile refusing an existing
    // file.
    for (int n = 2; n <= 999; ++n)
        folder.write(QStringLiteral("Theme %1").arg(n), "t");
    EXPECT_EQ(name(QStringLiteral("Theme")), QStringLiteral("Theme")) << "all taken: the name itself";
    EXPECT_FALSE(StoreFiles::writeNewFile(folder.filePath(QStringLiteral("Theme")), "new")) << "never overwrites";
    EXPECT_EQ(folder.read(QStringLiteral("Theme")), QByteArray("t"));
}

TEST(SyntaxLanguageStoreTest, ADefinitionCopiedIntoTheFolderByHandIsReadWithoutARestart)
{
    StoreFixture f;
    // Loads once while the folder is missing, so that what appears later counts as a change and
    // not as the first load, which posts nothing.
    f.store.reload();
    int posted = 0;
    QObject::connect(&f.notifier, &LanguageChangeNotifier::languagesDidChange, [&posted] { ++posted; });
    // The folder does not exist yet; the file manager makes it and copies a definition in.
    ASSERT_FALSE(QFileInfo::exists(f.languages()));
    f.put(QStringLiteral("zig.json"), definitionJSON("zig", "zig"));
    // Nothing calls reload() from here on; the store has to notice the folder by itself. Folder,
    // file and contents arrive in separate steps, yet only one signal may result, because the
    // definitions change once.
    EXPECT_TRUE(tavlon::testing::waitUntil([&] { return f.ids() == QStringList { "zig" }; }));
    EXPECT_EQ(posted, 1) << "open comparisons detect their languages again";
    const auto detected = SyntaxLanguage::detect(QStringLiteral("build.zig"), std::nullopt);
    ASSERT_TRUE(detected);
    EXPECT_EQ(detected->id(), QStringLiteral("zig"));

    QFile::remove(f.languages(QStringLiteral("zig.json")));
    EXPECT_TRUE(tavlon::testing::waitUntil([&] { return f.ids().isEmpty(); }));
    EXPECT_EQ(posted, 2);
}

// Entries in the folder and picked files that are no regular file, or too large: skipped or
// refused at once, never read (a pipe without a writer would block the main thread for good).
TEST(SyntaxLanguageStoreTest, EntriesThatAreNoRegularFileAreNeverRead)
{
    StoreFixture f;
    // The control: its id in the result proves that the reload got through the folder despite the
    // odd entries.
    f.put(QStringLiteral("good.json"), definitionJSON("good", "gd"));
    const auto odd = [&](const QString& name) { return QFile::encodeName(f.languages(name)); };
    ASSERT_EQ(::mkfifo(odd(QStringLiteral("pipe.json")).constData(), 0600), 0);
    // The link has a fitting name, but its target delivers zeros without end, so the check has to
    // look at what the link leads to.
    ASSERT_EQ(::symlink("/dev/zero", odd(QStringLiteral("zero.json")).constData()), 0);
    ASSERT_TRUE(QDir().mkpath(f.languages(QStringLiteral("folder.json"))));
    {
        // Starts with a valid definition and is one byte over the limit, so size is what rules it
        // out. The block closes the file before the reload.
        QFile huge(f.languages(QStringLiteral("huge.json")));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        huge.write(definitionJSON("huge", "hg"));
        ASSERT_TRUE(huge.resize(SyntaxLanguageStore::maximumDefinitionBytes + 1)); // sparse: trailing NULs
    }
    f.store.reload();
    EXPECT_EQ(f.ids(), QStringList { QStringLiteral("good") });

    // QDir::System makes the listing include pipes; without it a copied pipe would go unnoticed in
    // the comparison below.
    const QStringList before = QDir(f.languages()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const char* name : { "pipe.json", "zero.json", "folder.json", "huge.json" }) {
        const auto refused = f.store.install(f.languages(QString::fromUtf8(name)));
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().kind, SyntaxLanguageStore::InstallError::Kind::unreadable) << name;
    }
    EXPECT_EQ(QDir(f.languages()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before);
}

// An install killed half-way through writing its copy (here by the file size limit, which stops
// the process in the middle of a write) leaves no half file under the copy's name for the stores
// to read; the next write of that name takes it and leaves nothing of the killed one beside it.
TEST(StoreFilesTest, AWriteKilledHalfWayLeavesNoFileUnderItsName)
{
    TempFolder folder;
    const QString path = folder.filePath(QStringLiteral("lang.json"));
    const QByteArray bytes(256 * 1024, 'x');
    const auto writeUnderTheLimit = [&] {
        // EXPECT_EXIT runs this in a child process, so the limit and the signal handling never
        // reach the test runner. At 64 KiB allowed against 256 KiB to write, the kernel raises
        // SIGXFSZ part of the way through.
        struct rlimit limit { };
        limit.rlim_cur = limit.rlim_max = 64 * 1024;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // An ignored SIGXFSZ would turn the kill into an ordinary write error, so the default
        // action is restored first.
        std::signal(SIGXFSZ, SIG_DFL);
        (void)StoreFiles::writeNewFile(path, bytes);
        // Reached only if the write did not kill the process; the normal exit then fails the
        // KilledBySignal check.
        std::_Exit(0);
    };
    EXPECT_EXIT(writeUnderTheLimit(),
        ::testing::KilledBySignal(SIGXFSZ), "");
    EXPECT_FALSE(QFileInfo::exists(path)) << "half a copy under the name";
    ASSERT_TRUE(StoreFiles::writeNewFile(path, "{}"));
    EXPECT_EQ(folder.read(QStringLiteral("lang.json")), QByteArray("{}"));
    // QDir::Hidden is needed so that a leftover working file with a leading dot would be seen too.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("lang.json") });
}
