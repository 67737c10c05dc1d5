// Generated pairs of folder trees, each scanned and taken into a diff tree in batches as the folder
// window does, and compared entry by entry with what the real tools say of the same two folders:
// `git diff --no-index --name-status` for the files and links, `diff -rq --no-dereference` for
// what git has no word for (one-sided and empty folders, an entry that is a file on one side and a
// folder or a link on the other), and `git check-ignore` for what the exclusion patterns and the
// ".gitignore" files of either side leave out. Names are bytes (some are not UTF-8); names that
// differ only in Unicode normalisation (or in letter case, on a volume that ignores it) are one
// entry, which git takes for two: their files compare by their bytes, their links by their targets.

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Folder/FolderDiffTree.h"
#include "Folder/FolderFileName.h"
#include "Folder/FolderScanner.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::TempFolder;
using tavlon::testing::waitUntil;
using S = FolderEntryStatus;
namespace fs = std::filesystem;

namespace {

enum class Kind { none, file, folder, link };

// Names as bytes: letter case, a space, a hidden name, the two spellings of "café" (composed and
// decomposed) and two names that are not UTF-8.
const std::vector<QByteArray> namePool {"a", "b.txt", "Readme.md", "README.md", "x y", ".hidden", "sub", "d2",
    "caf\xC3\xA9", "cafe\xCC\x81", "\xE9t\xE9", "\xFF-\xC3\xBC", "#k", "n-1"};
const std::vector<QByteArray> linkTargets {"a", "b.txt", "../x", "sub", "nowhere", "caf\xC3\xA9"};

// One exclusion line over the names above: anchored or not, folder-only or not, negated or not.
QString patternLine(std::mt19937& random)
{
    static const QStringList fronts {"", "", "", "/", "**/", "sub/", "*/", "d2/**/"};
    static const QStringList cores {"a", "*.txt", "*.md", "README*", "R*", "?", "??", "[ab]*", "[!a]*", "*y",
        "caf*", "sub", "d2", "*", "x y", "\\#k", "#k", "n-[0-9]", "[[:upper:]]*", "*\u00e9", ".h*", "b.t?t",
        "*-*", "a**", "**", "*.txt*", "[a-c].txt", "s*b", "?e*d*"};
    static const QStringList backs {"", "", "", "/", "/**", "/*"};
    const auto one = [&](const QStringList& list) { return list[static_cast<qsizetype>(random() % list.size())]; };
    QString line = one(fronts) + one(cores) + one(backs);
    if (random() % 5 == 0)
        line.prepend(u'!');
    return line;
}

QByteArray bigContent(char last, qsizetype size)
{
    QByteArray bytes(size, 'z');
    bytes[size - 1] = last;
    return bytes;
}

class TreeMaker {
public:
    explicit TreeMaker(quint32 start) : random_(start) {}

    QStringList userPatterns()
    {
        QStringList lines;
        if (chance(50)) {
            for (int n = 1 + pick(3); n > 0; --n)
                lines << patternLine(random_);
        }
        return lines;
    }

    void makePair(const QByteArray& left, const QByteArray& right, int depth)
    {
        if (chance(20)) {
            // Exclusion files: on one side or both, read as one by the scan.
            const int sides = pick(3);
            if (sides != 1)
                writeFile(left + "/.gitignore", patternLine(random_).toUtf8() + '\n');
            if (sides != 0)
                writeFile(right + "/.gitignore", patternLine(random_).toUtf8() + (chance(50) ? "\n" : ""));
        }
        for (const QByteArray& name : namePool) {
            if (!chance(depth == 0 ? 55 : 35))
                continue;
            const bool isCafe = name.startsWith("caf");
            Kind l = Kind::file;
            Kind r = Kind::file;
            const int shape = pick(100);
            if (shape < 50) {
                l = r = someKind(depth, isCafe);
            } else if (shape < 65) {
                l = someKind(depth, isCafe);
                r = Kind::none;
            } else if (shape < 80) {
                l = Kind::none;
                r = someKind(depth, isCafe);
            } else if (!isCafe) {
                // A file on one side, a folder or a link on the other.
                do {
                    l = someKind(depth, false);
                    r = someKind(depth, false);
                } while (l == r);
            }
            if (isCafe && l == Kind::file && r == Kind::file && chance(50)) {
                // The other spelling on the right: the pair is made by the normalised name.
                const QByteArray other = name == namePool[8] ? namePool[9] : namePool[8];
                makeFilePair(left + '/' + name, right + '/' + other);
                continue;
            }
            make(left + '/' + name, right + '/' + name, l, r, depth);
        }
    }

private:
    int pick(int n) { return static_cast<int>(random_() % static_cast<quint32>(n)); }
    bool chance(int percent) { return pick(100) < percent; }
    Kind someKind(int depth, bool fileOnly)
    {
        if (fileOnly)
            return Kind::file;
        const int k = pick(100);
        if (k < 65 || (depth >= 3 && k < 90))
            return Kind::file;
        return k < 90 ? Kind::folder : Kind::link;
    }
    QByteArray content()
    {
        static const std::vector<QByteArray> small {"", "a", "b", "ab", "ba", "abc\n", "abd\n"};
        if (chance(5)) // past one chunk of the content comparison, differing in the last byte or not
            return bigContent(chance(50) ? 'x' : 'y', chance(50) ? 262144 : 262145);
        return small[static_cast<size_t>(pick(static_cast<int>(small.size())))];
    }
    void writeFile(const QByteArray& path, const QByteArray& bytes)
    {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << path.constData();
        ASSERT_EQ(::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
        ::close(fd);
        // Dates are never compared: equal files get unrelated ones.
        const timespec times[2] {{0, UTIME_OMIT}, {1500000000 + pick(100000000), 0}};
        ::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW);
    }
    void makeFilePair(const QByteArray& left, const QByteArray& right)
    {
        const QByteArray bytes = content();
        writeFile(left, bytes);
        QByteArray other = chance(50) ? bytes : content();
        if (bytes.size() > 1000 && other != bytes && chance(70)) {
            // The same size, one byte apart: at the end of the first chunk or alone in the second.
            other = bytes;
            other[other.size() - 1] = bytes.back() == 'x' ? 'y' : 'x';
        }
        writeFile(right, other);
    }
    void make(const QByteArray& left, const QByteArray& right, Kind l, Kind r, int depth)
    {
        if (l == Kind::file && r == Kind::file)
            return makeFilePair(left, right);
        if (l == Kind::link && r == Kind::link) {
            const QByteArray& target = linkTargets[static_cast<size_t>(pick(static_cast<int>(linkTargets.size())))];
            ASSERT_EQ(::symlink(target.constData(), left.constData()), 0);
            const QByteArray& other = chance(50) ? target : linkTargets[static_cast<size_t>(pick(static_cast<int>(linkTargets.size())))];
            ASSERT_EQ(::symlink(other.constData(), right.constData()), 0);
            return;
        }
        if (l == Kind::folder && r == Kind::folder) {
            ASSERT_EQ(::mkdir(left.constData(), 0755), 0);
            ASSERT_EQ(::mkdir(right.constData(), 0755), 0);
            return makePair(left, right, depth + 1);
        }
        makeOne(left, l, depth);
        makeOne(right, r, depth);
    }
    void makeOne(const QByteArray& path, Kind kind, int depth)
    {
        switch (kind) {
        case Kind::none: return;
        case Kind::file: return writeFile(path, content());
        case Kind::link:
            ASSERT_EQ(::symlink(linkTargets[static_cast<size_t>(pick(static_cast<int>(linkTargets.size())))].constData(),
                          path.constData()),
                0);
            return;
        case Kind::folder:
            ASSERT_EQ(::mkdir(path.constData(), 0755), 0);
            // Sometimes left empty; otherwise a few entries of its own.
            for (const QByteArray& name : namePool) {
                if (chance(20))
                    makeOne(path + '/' + name, someKind(depth + 1, name.startsWith("caf")), depth + 1);
            }
            return;
        }
    }

    std::mt19937 random_;
};

// The slow, obvious reading of both trees: every entry of either side, paired by the normalised
// name (two spellings of one name on one side pair by their exact names instead).
struct Entry {
    QByteArray left;  // the path below the left root, as bytes; empty when the left lacks it
    QByteArray right; // the same on the right
    Kind leftKind = Kind::none;
    Kind rightKind = Kind::none;
    QString path; // the identity a scan gives it
};

Kind kindOf(const fs::path& path)
{
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status))
        return Kind::link;
    return fs::is_directory(status) ? Kind::folder : Kind::file;
}

// On a volume that ignores letter case the key is lower-cased too.
QString pairingKey(const QByteArray& name, bool foldCase)
{
    const QString normalized = FolderFileName::fromBytes(name).normalized(QString::NormalizationForm_C);
    return foldCase ? normalized.toLower() : normalized;
}

std::map<QByteArray, Kind> listing(const QByteArray& folder)
{
    std::map<QByteArray, Kind> names;
    if (folder.isEmpty())
        return names;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(folder.toStdString())))
        names.emplace(QByteArray::fromStdString(entry.path().filename().native()), kindOf(entry.path()));
    return names;
}

void collect(const QByteArray& leftRoot, const QByteArray& rightRoot, const QByteArray& leftRel,
    const QByteArray& rightRel, const QString& path, bool leftHere, bool rightHere, bool foldCase,
    std::vector<Entry>& out)
{
    const auto below = [](const QByteArray& rel, const QByteArray& name) { return rel.isEmpty() ? name : rel + '/' + name; };
    const std::map<QByteArray, Kind> left = leftHere ? listing(leftRoot + '/' + leftRel) : std::map<QByteArray, Kind> {};
    const std::map<QByteArray, Kind> right = rightHere ? listing(rightRoot + '/' + rightRel) : std::map<QByteArray, Kind> {};
    QHash<QString, int> leftKeys;
    QHash<QString, int> rightKeys;
    for (const auto& [name, kind] : left)
        ++leftKeys[pairingKey(name, foldCase)];
    for (const auto& [name, kind] : right)
        ++rightKeys[pairingKey(name, foldCase)];
    const auto keyOf = [&](const QByteArray& name) {
        const QString key = pairingKey(name, foldCase);
        return leftKeys.value(key) > 1 || rightKeys.value(key) > 1 ? QStringLiteral("=") + FolderFileName::fromBytes(name)
                                                                    : key;
    };
    std::map<QString, Entry> byKey;
    for (const auto& [name, kind] : left) {
        Entry& entry = byKey[keyOf(name)];
        entry.left = below(leftRel, name);
        entry.leftKind = kind;
        entry.path = (path.isEmpty() ? QString() : path + u'/') + FolderFileName::fromBytes(name);
    }
    for (const auto& [name, kind] : right) {
        Entry& entry = byKey[keyOf(name)];
        entry.right = below(rightRel, name);
        entry.rightKind = kind;
        if (entry.path.isEmpty())
            entry.path = (path.isEmpty() ? QString() : path + u'/') + FolderFileName::fromBytes(name);
    }
    for (auto& [key, entry] : byKey) {
        out.push_back(entry);
        const bool leftFolder = entry.leftKind == Kind::folder;
        const bool rightFolder = entry.rightKind == Kind::folder;
        // A folder against a file or a link is one entry: nothing below it is listed.
        const bool kindsDiffer = entry.leftKind != Kind::none && entry.rightKind != Kind::none
            && entry.leftKind != entry.rightKind;
        if ((leftFolder || rightFolder) && !kindsDiffer)
            collect(leftRoot, rightRoot, entry.left, entry.right, entry.path, leftFolder, rightFolder, foldCase, out);
    }
}

QByteArray runTool(const QString& program, const QStringList& arguments, const QString& folder, const QByteArray& input = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), folder);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder);
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000)) << qPrintable(program);
    return process.readAllStandardOutput();
}

// What the tools say, by bytes below the roots.
struct ToolVerdict {
    QHash<QByteArray, char> git;          // left path (right path for added) → M, T, D or A
    QSet<QByteArray> onlyLeft;            // "Only in" tops, by path below their root
    QSet<QByteArray> onlyRight;
    QSet<QByteArray> kindsDiffer;         // left path of "File … is a … while file … is a …"
};

ToolVerdict askTools(const QString& base)
{
    ToolVerdict verdict;
    const QByteArray names
        = runTool("git", {"diff", "--no-index", "--no-renames", "--name-status", "-z", "--", "L", "R"}, base);
    const QList<QByteArray> fields = names.split('\0');
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        const char letter = fields[i].isEmpty() ? '?' : fields[i][0];
        verdict.git.insert(fields[i + 1].mid(2), letter);
    }
    for (const QByteArray& line : runTool("diff", {"-rq", "--no-dereference", "L", "R"}, base).split('\n')) {
        if (line.startsWith("Only in ")) {
            const qsizetype colon = line.indexOf(": ");
            const QByteArray folder = line.mid(8, colon - 8);
            const QByteArray below = folder.size() > 1 ? folder.mid(2) + '/' : QByteArray();
            (folder.startsWith('L') ? verdict.onlyLeft : verdict.onlyRight).insert(below + line.mid(colon + 2));
        } else if (line.startsWith("File ") && line.contains(" while file ")) {
            verdict.kindsDiffer.insert(line.mid(7, line.indexOf(" is a ") - 7));
        }
    }
    return verdict;
}

QByteArray fileBytes(const QByteArray& path)
{
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return {};
    return file.readAll();
}

// The entries git leaves out: the union of both trees built in a repository of its own, with the
// user's patterns as its exclude file and, in each folder, the two sides' ".gitignore" lines, the
// left's first; then `git check-ignore --no-index` over every entry.
QSet<QString> gitExcluded(const std::vector<Entry>& entries, const QByteArray& leftRoot, const QByteArray& rightRoot,
    const QStringList& patterns)
{
    TempFolder repository;
    runTool("git", {"init", "-q"}, repository.path());
    const QByteArray root = QFile::encodeName(repository.path());
    QFile exclude(repository.filePath(".git/info/exclude"));
    EXPECT_TRUE(exclude.open(QIODevice::WriteOnly | QIODevice::Truncate));
    exclude.write(patterns.join(u'\n').toUtf8() + '\n');
    exclude.close();
    QByteArray input;
    for (const Entry& entry : entries) {
        const QByteArray path = FolderFileName::toBytes(entry.path);
        const QByteArray made = root + '/' + path;
        if (entry.leftKind == Kind::folder || entry.rightKind == Kind::folder) {
            EXPECT_EQ(::mkdir(made.constData(), 0755), 0) << made.constData();
        } else {
            QByteArray bytes;
            if (path == ".gitignore" || path.endsWith("/.gitignore")) {
                // Lines of a side's file that is a regular one.
                for (const auto& [side, rel, kind] : {std::tuple {leftRoot, entry.left, entry.leftKind},
                         std::tuple {rightRoot, entry.right, entry.rightKind}}) {
                    if (kind == Kind::file)
                        bytes += fileBytes(side + '/' + rel) + '\n';
                }
            }
            const int fd = ::open(made.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            EXPECT_GE(fd, 0) << made.constData();
            EXPECT_EQ(::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
            ::close(fd);
        }
        input += path + '\0';
    }
    const QByteArray ignored = runTool("git", {"check-ignore", "--no-index", "--stdin", "-z"}, repository.path(), input);
    QSet<QString> excluded;
    for (const QByteArray& path : ignored.split('\0')) {
        if (!path.isEmpty())
            excluded.insert(FolderFileName::fromBytes(path));
    }
    return excluded;
}

struct Scanned {
    std::optional<ScanEvent::Tree> tree;
    std::vector<ScanEvent::Resolved> resolved;
    bool finished = false;
    std::optional<QString> failure;
};

Scanned runScan(const FolderScanner& scanner)
{
    Scanned scanned;
    auto stream = scanner.scan();
    const auto drain = [&] {
        for (ScanEvent& event : stream->take()) {
            if (auto* tree = std::get_if<ScanEvent::Tree>(&event.value))
                scanned.tree = std::move(*tree);
            else if (auto* resolved = std::get_if<ScanEvent::Resolved>(&event.value))
                scanned.resolved.push_back(*resolved);
            else if (auto* failed = std::get_if<ScanEvent::Failed>(&event.value))
                scanned.failure = failed->message;
            else if (std::holds_alternative<ScanEvent::Finished>(event.value))
                scanned.finished = true;
        }
    };
    EXPECT_TRUE(waitUntil([&] {
        drain();
        return stream->isEnded();
    }, 60000));
    return scanned;
}

void flatten(const FolderNode& node, QHash<QString, const FolderNode*>& out)
{
    for (const auto& child : node.children) {
        out.insert(child->relativePath, child.get());
        flatten(*child, out);
    }
}

QString statusName(S status)
{
    switch (status) {
    case S::scanning: return "scanning";
    case S::identical: return "identical";
    case S::modified: return "modified";
    case S::onlyLeft: return "onlyLeft";
    case S::onlyRight: return "onlyRight";
    case S::error: return "error";
    }
    return {};
}

// One generated pair: scanned, taken in batches, compared with the tools. Returns the failures.
QStringList checkOnePair(quint32 start, const TempFolder& base)
{
    QStringList failures;
    const QByteArray baseBytes = QFile::encodeName(base.path());
    const QByteArray leftRoot = baseBytes + "/L";
    const QByteArray rightRoot = baseBytes + "/R";
    ::mkdir(leftRoot.constData(), 0755);
    ::mkdir(rightRoot.constData(), 0755);
    TreeMaker maker(start);
    const QStringList patterns = maker.userPatterns();
    maker.makePair(leftRoot, rightRoot, 0);

    FolderScanner scanner(base.filePath("L"), base.filePath("R"), IgnoreRuleSet(patterns, false, true));
    // Every fourth pair as if on a volume that ignores letter case: "Readme.md" and "README.md"
    // are one entry there, unless one side has both.
    const bool foldCase = start % 4 == 0;
    scanner.setCaseInsensitivityProbe([foldCase](const QByteArray&) { return foldCase; });
    const Scanned scanned = runScan(scanner);
    if (!scanned.tree || !scanned.finished || scanned.failure)
        return {QStringLiteral("the scan did not deliver a tree and finish")};
    if (static_cast<int>(scanned.resolved.size()) != scanned.tree->totalPairs)
        failures << QStringLiteral("%1 pairs resolved of %2").arg(scanned.resolved.size()).arg(scanned.tree->totalPairs);

    // Statuses taken as the window takes them: in batches, one roll-up each.
    FolderDiffTree tree(scanned.tree->root);
    std::mt19937 batching(start);
    for (size_t i = 0; i < scanned.resolved.size();) {
        const size_t end = std::min(scanned.resolved.size(), i + 1 + batching() % 5);
        for (; i < end; ++i)
            tree.setStatus(scanned.resolved[i].status, scanned.resolved[i].path);
        tree.recomputeRollups();
    }
    QHash<QString, const FolderNode*> nodes;
    flatten(tree.root(), nodes);

    std::vector<Entry> all;
    collect(leftRoot, rightRoot, {}, {}, {}, true, true, foldCase, all);
    // What git excludes is left out, and so is everything below an excluded folder; only the
    // topmost excluded entries are counted.
    const QSet<QString> ignored = gitExcluded(all, leftRoot, rightRoot, patterns);
    std::vector<Entry> entries;
    QStringList excludedTops;
    for (const Entry& entry : all) {
        const bool below = std::any_of(excludedTops.cbegin(), excludedTops.cend(),
            [&](const QString& top) { return entry.path.startsWith(top + u'/'); });
        if (below)
            continue;
        if (ignored.contains(entry.path))
            excludedTops << entry.path;
        else
            entries.push_back(entry);
    }
    if (scanned.tree->excluded != excludedTops.size())
        failures << QStringLiteral("%1 excluded, git leaves out %2: %3")
                        .arg(scanned.tree->excluded)
                        .arg(excludedTops.size())
                        .arg(excludedTops.join(", "));
    const ToolVerdict tools = askTools(base.path());

    QHash<QString, S> expected;
    QSet<QString> seen;
    for (const Entry& entry : entries) {
        seen.insert(entry.path);
        S status = S::identical;
        if (entry.rightKind == Kind::none) {
            status = S::onlyLeft;
        } else if (entry.leftKind == Kind::none) {
            status = S::onlyRight;
        } else if (entry.leftKind != entry.rightKind) {
            status = S::modified;
            if (entry.left == entry.right && !tools.kindsDiffer.contains(entry.left))
                failures << QStringLiteral("%1: diff does not see a file against a folder or link").arg(entry.path);
        } else if (entry.leftKind == Kind::folder) {
            continue; // checked below from its contents
        } else if (entry.left == entry.right) {
            const char letter = tools.git.value(entry.left, 0);
            status = letter == 0 ? S::identical : (letter == 'M' || letter == 'T') ? S::modified : S::error;
        } else if (entry.leftKind == Kind::link) {
            // Links paired across two spellings: their targets decide.
            const auto target = [](const QByteArray& path) {
                return QByteArray::fromStdString(fs::read_symlink(fs::path(path.toStdString())).native());
            };
            status = target(leftRoot + '/' + entry.left) == target(rightRoot + '/' + entry.right) ? S::identical
                                                                                                : S::modified;
        } else {
            // Two spellings of one name, which git takes for two files: their bytes decide.
            status = fileBytes(leftRoot + '/' + entry.left) == fileBytes(rightRoot + '/' + entry.right) ? S::identical
                                                                                                      : S::modified;
        }
        // One-sided entries: files are git's deletions and additions; a folder's top is diff's.
        if ((status == S::onlyLeft || status == S::onlyRight) && entry.left.isEmpty() != entry.right.isEmpty()) {
            const QByteArray& side = status == S::onlyLeft ? entry.left : entry.right;
            const bool isFile = (status == S::onlyLeft ? entry.leftKind : entry.rightKind) != Kind::folder;
            const bool told = (isFile && tools.git.value(side) == (status == S::onlyLeft ? 'D' : 'A'))
                || (status == S::onlyLeft ? tools.onlyLeft : tools.onlyRight).contains(side);
            const QByteArray parent = side.contains('/') ? side.left(side.lastIndexOf('/')) : QByteArray();
            const bool underOneSided = !parent.isEmpty()
                && std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
                       return (status == S::onlyLeft ? e.left : e.right) == parent
                           && (status == S::onlyLeft ? e.rightKind : e.leftKind) == Kind::none;
                   });
            // (Below a folder paired across two spellings the tools see other names: no word.)
            const bool acrossSpellings = FolderFileName::toBytes(entry.path) != side;
            if (!told && !underOneSided && !acrossSpellings)
                failures << QStringLiteral("%1: neither git nor diff lists it as one-sided").arg(entry.path);
        }
        expected.insert(entry.path, status);
    }
    // Folders on both sides: modified when a file below them changed, else identical. An empty
    // folder on one side is shown as such but, as git has no word for it, changes no folder above it.
    QSet<QString> folders;
    for (const Entry& entry : entries) {
        const bool leftFolder = entry.leftKind == Kind::folder || entry.leftKind == Kind::none;
        const bool rightFolder = entry.rightKind == Kind::folder || entry.rightKind == Kind::none;
        if (leftFolder && rightFolder)
            folders.insert(entry.path);
    }
    for (const Entry& entry : entries) {
        if (entry.leftKind != Kind::folder || entry.rightKind != Kind::folder)
            continue;
        bool changed = false;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            changed = changed
                || (it.key().startsWith(entry.path + u'/') && !folders.contains(it.key()) && isChange(it.value()));
        expected.insert(entry.path, changed ? S::modified : S::identical);
    }

    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const FolderNode* node = nodes.value(it.key());
        if (!node) {
            failures << QStringLiteral("%1: missing (expected %2)").arg(it.key(), statusName(it.value()));
            continue;
        }
        if (node->status != it.value())
            failures << QStringLiteral("%1: %2, the tools say %3").arg(it.key(), statusName(node->status), statusName(it.value()));
    }
    for (auto it = nodes.cbegin(); it != nodes.cend(); ++it) {
        if (!seen.contains(it.key()))
            failures << QStringLiteral("%1: listed, but no such entry").arg(it.key());
    }
    // A pair is opened by each side's own name.
    for (const Entry& entry : entries) {
        const FolderNode* node = nodes.value(entry.path);
        if (!node || entry.left.isEmpty() || entry.right.isEmpty())
            continue;
        if (FolderFileName::toBytes(node->leftRelativePath) != entry.left
            || FolderFileName::toBytes(node->rightRelativePath) != entry.right)
            failures << QStringLiteral("%1: opened by other names").arg(entry.path);
    }
    if (!failures.isEmpty() && !patterns.isEmpty())
        failures << QStringLiteral("(patterns: %1)").arg(patterns.join(" | "));
    return failures;
}

} // namespace

TEST(FolderScannerSweep, GeneratedTreesAgreeWithGitAndDiff)
{
    if (FolderScanner::volumeIgnoresCase(QFile::encodeName(TempFolder().path())))
        GTEST_SKIP() << "the temporary folder's volume ignores letter case";
    const quint32 firstStart = 20261217;
    constexpr int pairs = 240;
    int failed = 0;
    for (int i = 0; i < pairs && failed < 3; ++i) {
        const quint32 start = firstStart + static_cast<quint32>(i);
        TempFolder base;
        const QStringList failures = checkOnePair(start, base);
        if (!failures.isEmpty()) {
            ++failed;
            ADD_FAILURE() << "generator's start " << start << ":\n  " << qPrintable(failures.join("\n  "));
        }
    }
}
