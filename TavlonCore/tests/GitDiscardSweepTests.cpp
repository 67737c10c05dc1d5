// Generated repositories against the real git: one change of the working-tree scan is discarded as the
// review does (the scan's change, the snapshot taken when the user is asked, sometimes another program
// writing before the answer), and the index, the work tree, the Trash and a fresh scan are compared
// with what git holds and with what was there before.

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QMap>

#include <random>

#include <sys/stat.h>
#include <unistd.h>

#include "Git/GitChangeScanner.h"
#include "Git/GitWriter.h"
#include "RepositorySweep.h"
#include "TestSupport.h"
#include "TrashEntries.h"

using namespace tavlon;
using tavlon::testing::GitRepository;
using tavlon::testing::ScopedEnvironment;
using tavlon::testing::TempFolder;

namespace {

// One item of a folder tree as the file system has it: a file's bytes and execute bit, a link's
// target; folders are implied by the paths below them (an empty one is listed as itself).
struct Item {
    enum class Kind { file, link, folder } kind = Kind::file;
    QByteArray bytes;
    bool executable = false;
    bool operator==(const Item&) const = default;
};
using Tree = QMap<QString, Item>;

std::ostream& operator<<(std::ostream& out, const Item& item)
{
    const char* kinds[] = { "file", "link", "folder" };
    return out << kinds[int(item.kind)] << (item.executable ? " (executable) " : " ") << '"'
               << item.bytes.toStdString() << '"';
}

std::optional<Item> itemAt(const QString& absolute)
{
    struct stat info { };
    const QByteArray native = QFile::encodeName(absolute);
    if (::lstat(native.constData(), &info) != 0)
        return std::nullopt;
    if (S_ISLNK(info.st_mode)) {
        QByteArray target(4096, '\0');
        const ssize_t length = ::readlink(native.constData(), target.data(), target.size());
        return Item { Item::Kind::link, target.left(qsizetype(std::max<ssize_t>(length, 0))), false };
    }
    if (S_ISDIR(info.st_mode))
        return Item { Item::Kind::folder, {}, false };
    QFile file(absolute);
    if (!file.open(QIODevice::ReadOnly))
        return Item { Item::Kind::file, "<unreadable>", false };
    return Item { Item::Kind::file, file.readAll(), (info.st_mode & S_IXUSR) != 0 };
}

// Every file, link and empty folder below `root`, by its path relative to `prefix` (the root by
// default); ".git" at the top is left out. Links are listed, never followed.
void collect(const QString& root, const QString& prefix, Tree& tree)
{
    const std::optional<Item> top = itemAt(root);
    if (!top)
        return;
    if (top->kind != Item::Kind::folder) {
        tree.insert(prefix, *top);
        return;
    }
    const QStringList names
        = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    if (names.isEmpty() && !prefix.isEmpty())
        tree.insert(prefix, *top);
    for (const QString& name : names) {
        if (prefix.isEmpty() && name == QLatin1String(".git"))
            continue;
        collect(root + QLatin1Char('/') + name, prefix.isEmpty() ? name : prefix + QLatin1Char('/') + name, tree);
    }
}

Tree workTree(const QString& root)
{
    Tree tree;
    collect(root, QString(), tree);
    return tree;
}

// Everything the Trash holds, by the absolute path each item had, folders opened.
Tree trashed(const QString& trash)
{
    Tree tree;
    const QStringList names = QDir(trash + QStringLiteral("/files"))
                                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString item = trash + QStringLiteral("/files/") + name;
        const std::optional<QString> original = tavlon::testing::trashedOriginalPath(item);
        EXPECT_TRUE(original.has_value()) << "a Trash entry without its information: " << name.toStdString();
        if (original)
            collect(item, *original, tree);
    }
    return tree;
}

// "mode object" of every path of a NUL-separated listing of "ls-files --stage" or "ls-tree -r".
QMap<QString, QByteArray> entries(const QByteArray& listing)
{
    QMap<QString, QByteArray> map;
    for (const QByteArray& record : listing.split('\0')) {
        const qsizetype tab = record.indexOf('\t');
        if (tab < 0)
            continue;
        const QList<QByteArray> fields = record.left(tab).split(' ');
        // "mode object stage" from ls-files, "mode type object" from ls-tree.
        const QByteArray object = fields.value(1) == "blob" || fields.value(1) == "commit" ? fields.value(2) : fields.value(1);
        map.insert(QString::fromUtf8(record.mid(tab + 1)), fields.value(0) + ' ' + object);
    }
    return map;
}

bool isAtOrBelow(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Names a user may give files: blanks, quotes, a leading dash, letters beyond ASCII, nested folders,
// and one that as a pattern would match another.
const char* const committedNames[] = { "plain.txt", "with space.txt", "quo\"te's.txt", "-dash.txt",
    "\xc3\xbcn\xc3\xaf c\xc3\xb8" "d\xc3\xa9.txt", "dir/nested.txt", "dir/sub/deep.txt", "crlf.txt", "noeol.txt",
    "bin.dat", "run.sh", "link", "glob[1]*.txt", "glob1x.txt" };
const char* const newNames[] = { "new file.txt", "-new.txt", "dir/new.txt", "\xc3\xb1" "ew.txt", "fresh/a.txt" };

// Committed text of one kind, chosen by the name: CR LF line ends, no last line end, bytes with NUL,
// a script, a link.
QByteArray baseText(const QString& name, std::mt19937& random)
{
    QByteArray text;
    const int lines = 1 + int(random() % 5);
    const QByteArray end = name == QLatin1String("crlf.txt") ? "\r\n" : "\n";
    for (int line = 0; line < lines; ++line)
        text += "line " + QByteArray::number(int(random() % 100)) + end;
    if (name == QLatin1String("noeol.txt"))
        text.chop(1);
    if (name == QLatin1String("bin.dat"))
        text = QByteArray("\x00\x01\x02 binary ", 12) + QByteArray::number(int(random() % 1000));
    return text;
}

QByteArray editedText(const QByteArray& text, std::mt19937& random)
{
    switch (random() % 3) {
    case 0: return text + "added " + QByteArray::number(int(random() % 100)) + "\n";
    case 1: return "first " + QByteArray::number(int(random() % 100)) + "\n" + text;
    default: return text.left(text.size() / 2) + "\r\nmiddle\x00" + text.mid(text.size() / 2);
    }
}

class Sweep {
public:
    explicit Sweep(std::mt19937& random)
        : random_(random)
        , dataHome_("XDG_DATA_HOME", QFile::encodeName(data_.filePath(QStringLiteral("share"))))
    {
    }

    void run();

private:
    QString file(const QString& path) const { return repo_.path() + QLatin1Char('/') + path; }
    bool chance(int inN) { return random_() % unsigned(inN) == 0; }
    void writeFile(const QString& path, const QByteArray& bytes, bool executable = false) const
    {
        QDir().mkpath(QFileInfo(file(path)).path());
        QFile::remove(file(path));
        repo_.write(path, bytes);
        ::chmod(QFile::encodeName(file(path)).constData(), executable ? 0755 : 0644);
    }
    void makeLink(const QString& path, const QByteArray& target) const
    {
        QDir().mkpath(QFileInfo(file(path)).path());
        QFile::remove(file(path));
        ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(file(path)).constData()), 0);
    }
    // Git with the names as they are, not as patterns ("glob[1]*.txt" is one file).
    QByteArray literally(const QStringList& arguments) const
    {
        return repo_.git(QStringList { QStringLiteral("--literal-pathspecs") } + arguments);
    }
    void build();
    void discardOne();
    std::vector<GitFileChange> scan() const;

    std::mt19937& random_;
    TempFolder data_;
    ScopedEnvironment dataHome_;
    TempFolder outside_;
    GitRepository repo_;
};

void Sweep::build()
{
    // A folder outside the repository that a link inside it points at: it is never touched.
    outside_.write(QStringLiteral("keep.txt"), "outside\n");
    for (const char* each : committedNames) {
        const QString name = QString::fromUtf8(each);
        if (!chance(2))
            continue;
        if (name == QLatin1String("link"))
            makeLink(name, chance(2) ? "plain.txt" : QFile::encodeName(outside_.path()));
        else
            writeFile(name, baseText(name, random_), name == QLatin1String("run.sh"));
    }
    writeFile(QStringLiteral("anchor.txt"), "always committed\n");
    repo_.commitAll(QStringLiteral("base"));

    const Tree head = workTree(repo_.path());
    bool parentReplaced = false;
    for (auto it = head.cbegin(); it != head.cend(); ++it) {
        const QString& path = it.key();
        if (path == QLatin1String("anchor.txt") || !itemAt(file(path)))
            continue;
        const bool isLink = it->kind == Item::Kind::link;
        const auto git = [&](std::initializer_list<QString> arguments) { literally(QStringList(arguments)); };
        switch (random_() % 12) {
        case 0: break; // unchanged
        case 1: // changed in the work tree
            if (!isLink)
                writeFile(path, editedText(it->bytes, random_), it->executable);
            break;
        case 2: // changed and staged, and sometimes changed again
            if (isLink)
                break;
            writeFile(path, editedText(it->bytes, random_), it->executable);
            git({ QStringLiteral("add"), QStringLiteral("--"), path });
            if (chance(2))
                writeFile(path, editedText(it->bytes, random_) + "again\n", it->executable);
            break;
        case 3: QFile::remove(file(path)); break; // deleted in the work tree
        case 4: git({ QStringLiteral("rm"), QStringLiteral("-q"), QStringLiteral("--"), path }); break;
        case 5: { // renamed and staged, sometimes changed afterwards
            const QString to = QStringLiteral("moved ") + QString::number(random_() % 100) + QStringLiteral(".txt");
            if (QFileInfo::exists(file(to)))
                break;
            git({ QStringLiteral("mv"), QStringLiteral("--"), path, to });
            if (!isLink && chance(2))
                writeFile(to, it->bytes + "after the move\n", it->executable);
            break;
        }
        case 6: // the execute bit flipped
            if (!isLink)
                ::chmod(QFile::encodeName(file(path)).constData(), it->executable ? 0644 : 0755);
            break;
        case 7: // a file turned into a link, or a link into a file
            if (isLink)
                writeFile(path, "was a link\n");
            else
                makeLink(path, "anchor.txt");
            break;
        case 8: // a file turned into a folder with the user's own file in it, sometimes staged so
            if (chance(2))
                git({ QStringLiteral("rm"), QStringLiteral("-q"), QStringLiteral("--cached"), QStringLiteral("--"), path });
            QFile::remove(file(path));
            writeFile(path + QStringLiteral("/mine.txt"), "the user's own work\n");
            if (!itemAt(file(path + QStringLiteral("/mine.txt"))))
                break;
            if (!literally({ QStringLiteral("ls-files"), QStringLiteral("--"), path }).isEmpty())
                break;
            if (chance(2))
                git({ QStringLiteral("add"), QStringLiteral("--"), path + QStringLiteral("/mine.txt") });
            break;
        case 9: // the folder of a nested file replaced by a file of the same name
            if (path.contains(QLatin1Char('/')) && !parentReplaced) {
                parentReplaced = true;
                const QString folder = path.section(QLatin1Char('/'), 0, 0);
                QDir(file(folder)).removeRecursively();
                writeFile(folder, "a file where the folder was\n");
            }
            break;
        case 10: // taken out of the index alone: a staged deletion beside an untracked file
            git({ QStringLiteral("rm"), QStringLiteral("-q"), QStringLiteral("--cached"), QStringLiteral("--"), path });
            if (!isLink && chance(2))
                writeFile(path, editedText(it->bytes, random_), it->executable);
            break;
        default: // staged, then taken back out of the work tree by another tool's edit
            if (!isLink) {
                writeFile(path, editedText(it->bytes, random_), it->executable);
                git({ QStringLiteral("add"), QStringLiteral("--"), path });
                writeFile(path, it->bytes, it->executable);
            }
            break;
        }
    }
    for (const char* each : newNames) {
        const QString name = QString::fromUtf8(each);
        if (!chance(3) || itemAt(file(name)) || itemAt(file(name.section(QLatin1Char('/'), 0, 0))))
            continue;
        writeFile(name, "new " + QByteArray::number(int(random_() % 100)) + "\n");
        if (chance(2)) { // added to the index, or only its intent, sometimes changed afterwards
            if (chance(3))
                literally({ QStringLiteral("add"), QStringLiteral("--intent-to-add"), QStringLiteral("--"), name });
            else
                literally({ QStringLiteral("add"), QStringLiteral("--"), name });
            if (chance(2))
                writeFile(name, "changed after adding\n");
        }
    }
    if (chance(4))
        makeLink(QStringLiteral("outlink"), QFile::encodeName(outside_.path()));
}

std::vector<GitFileChange> Sweep::scan() const
{
    auto scanned = GitChangeScanner(repo_.path()).scan(GitDiffScope::workingTree());
    EXPECT_TRUE(scanned.has_value());
    if (!scanned)
        return {};
    scanned->removeMaterialization();
    return { scanned->changes.cbegin(), scanned->changes.cend() };
}

void Sweep::run()
{
    build();
    // Three discards one after the other, each of a change of a fresh scan, as a user goes down the list.
    for (int round = 0; round < 3 && !::testing::Test::HasFailure(); ++round) {
        SCOPED_TRACE(::testing::Message() << "discard " << round + 1);
        QDir(data_.filePath(QStringLiteral("share/Trash"))).removeRecursively();
        discardOne();
    }
}

void Sweep::discardOne()
{
    const std::vector<GitFileChange> changes = scan();
    if (changes.empty())
        return;
    const GitFileChange change = changes[random_() % changes.size()];
    const bool untracked = change.status == GitChangeStatus::untracked;
    QStringList paths { change.path };
    if (!untracked && change.oldPath && *change.oldPath != change.path)
        paths.prepend(*change.oldPath);
    SCOPED_TRACE(::testing::Message() << "discarding " << change.displayPath().toStdString() << " ("
                                      << rawValue(change.status).toStdString() << ")");

    const GitWriter writer(repo_.path());
    const GitWriter::WorkTreeSnapshot asked = writer.workTreeSnapshot(change.path, untracked, change.oldPath);
    // Another program writes between the question and the answer: to the file itself, or to a file
    // inside what stands at its place.
    std::optional<QString> writtenMeanwhile;
    if (chance(4)) {
        const std::optional<Item> there = itemAt(file(change.path));
        if (there && there->kind == Item::Kind::file)
            writtenMeanwhile = change.path;
        else if (there && there->kind == Item::Kind::folder)
            writtenMeanwhile = change.path + QStringLiteral("/mine.txt");
        if (writtenMeanwhile) {
            QFile out(file(*writtenMeanwhile));
            ASSERT_TRUE(out.open(QIODevice::Append));
            out.write("written by another program\n");
        }
    }

    const QString trash = data_.filePath(QStringLiteral("share/Trash"));
    const Tree before = workTree(repo_.path());
    const Tree outsideBefore = workTree(outside_.path());
    const auto index = [&] {
        return entries(repo_.git({ QStringLiteral("ls-files"), QStringLiteral("--stage"), QStringLiteral("-z") }));
    };
    const QMap<QString, QByteArray> indexBefore = index();
    const QMap<QString, QByteArray> head
        = entries(repo_.git({ QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("-z"), QStringLiteral("HEAD") }));

    const auto discarded = writer.discard(change.path, untracked, change.oldPath, asked);

    const Tree after = workTree(repo_.path());
    EXPECT_EQ(workTree(outside_.path()), outsideBefore) << "a folder outside the repository changed";
    if (writtenMeanwhile == change.path) {
        // The other program's text was never seen by the user: nothing is discarded.
        ASSERT_FALSE(discarded.has_value());
        EXPECT_EQ(discarded.error().kind, GitWriteError::Kind::changedSinceAsked);
    }
    if (!discarded) {
        EXPECT_EQ(discarded.error().kind, GitWriteError::Kind::changedSinceAsked) << discarded.error().message().toStdString();
        EXPECT_EQ(after, before);
        EXPECT_EQ(index(), indexBefore);
        EXPECT_TRUE(trashed(trash).isEmpty());
        return;
    }

    // The discarded paths hold HEAD's entry in the index and HEAD's text in the work tree, or nothing.
    const QMap<QString, QByteArray> indexAfter = index();
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(indexAfter.value(path), untracked ? QByteArray() : head.value(path));
        const std::optional<Item> now = itemAt(file(path));
        if (untracked || !head.contains(path)) {
            EXPECT_FALSE(now.has_value());
            continue;
        }
        const QByteArray object = head.value(path).mid(head.value(path).indexOf(' ') + 1);
        const QByteArray text = repo_.git({ QStringLiteral("cat-file"), QStringLiteral("blob"), QString::fromLatin1(object) });
        const bool isLink = head.value(path).startsWith("120000");
        EXPECT_EQ(now, (Item { isLink ? Item::Kind::link : Item::Kind::file, text,
                           head.value(path).startsWith("100755") }));
    }
    // Every other index entry is as it was, but one in the restored file's way (a file staged in the
    // folder that took its place) leaves with that folder.
    const auto inTheWay = [&](const QString& other) {
        return std::ranges::any_of(
            paths, [&](const QString& path) { return isAtOrBelow(other, path) || isAtOrBelow(path, other); });
    };
    for (auto it = indexBefore.cbegin(); it != indexBefore.cend(); ++it) {
        if (paths.contains(it.key()) || (!untracked && inTheWay(it.key()) && !indexAfter.contains(it.key())))
            continue;
        EXPECT_EQ(indexAfter.value(it.key()), it.value()) << "index entry of " << it.key().toStdString();
    }
    for (auto it = indexAfter.cbegin(); it != indexAfter.cend(); ++it)
        EXPECT_TRUE(paths.contains(it.key()) || indexBefore.contains(it.key())) << it.key().toStdString();

    // Nothing of the work tree is lost: what changed or went is in the Trash as it was, and only what
    // stood at the discarded paths, in a folder's place there, or where their folders belong changed.
    const Tree inTrash = trashed(trash);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (after.value(it.key()) == it.value() && after.contains(it.key()))
            continue;
        if (it->kind == Item::Kind::folder && itemAt(file(it.key())) == it.value())
            continue; // an empty folder that a restored file went into
        SCOPED_TRACE(it.key().toStdString());
        const QString original = QDir(repo_.path()).absoluteFilePath(it.key());
        EXPECT_TRUE(inTrash.contains(original)) << "lost without going to the Trash: " << it.value();
        EXPECT_EQ(inTrash.value(original), it.value());
        EXPECT_TRUE(inTheWay(it.key())) << "changed although it was not discarded";
    }

    // A fresh scan no longer lists the discarded paths, and lists every other change as before.
    const std::vector<GitFileChange> rescanned = scan();
    const auto touches = [&](const GitFileChange& each) {
        return std::ranges::any_of(paths, [&](const QString& path) {
            return isAtOrBelow(each.path, path) || isAtOrBelow(path, each.path)
                || (each.oldPath && (isAtOrBelow(*each.oldPath, path) || isAtOrBelow(path, *each.oldPath)));
        });
    };
    for (const GitFileChange& each : rescanned)
        // A staged deletion beside the untracked file at its path stays when only the file goes.
        EXPECT_FALSE((paths.contains(each.path) || (each.oldPath && paths.contains(*each.oldPath)))
            && (!untracked || each.status == GitChangeStatus::untracked))
            << "still listed: " << each.displayPath().toStdString();
    for (const GitFileChange& each : changes) {
        if (touches(each))
            continue;
        const bool kept = std::ranges::any_of(rescanned, [&](const GitFileChange& now) {
            // A deletion that git pairs with a discarded addition has no staging of its own until then.
            return now.id() == each.id() && now.status == each.status && (!each.staging || now.staging == each.staging);
        });
        EXPECT_TRUE(kept) << "no longer listed as before: " << each.displayPath().toStdString();
    }
}

} // namespace

// Discarding one change of a generated repository: a tracked file gets HEAD's entry and text back, an
// untracked or never-committed one leaves the work tree and the index, everything the work tree held
// there (a folder in its place, a file where its folder belongs) is in the Trash as it was, nothing
// else changes, a change written by another program after the question is never discarded, and a
// fresh scan lists exactly the other changes.
TEST(GitDiscardSweep, DiscardingOneChangeAgreesWithGitAndKeepsEverythingElse)
{
    tavlon::testing::sweepRepositories(20261217, 40, [](std::mt19937& random) { Sweep(random).run(); });
}
