// What other programs hand the application (compare links, opened files and URLs, the "Compare
// with Tavlon" selection, drops on the welcome screen) against a plain model of the rules: only
// existing regular files and folders named plainly open, everything else is refused or ignored,
// equal requests reuse their tab, and nothing of the user's is ever written or removed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QDirIterator>
#include <QtCore/QJsonDocument>
#include <QtCore/QMimeData>
#include <QtCore/QRandomGenerator>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "App/AppDelegate.h"
#include "Jobs/MergeInputStore.h"
#include "LogCapture.h"
#include "Sessions/ScratchComparison.h"
#include "Welcome/WelcomeTestSupport.h"
#include "Windows/ComparisonViews.h"
#include "Windows/WindowsTestSupport.h"

using namespace tavlon;
using namespace tavlon::testing;
using namespace std::chrono_literals;

namespace {

// One entry of the user's folder that generated input may name, and what it is on disk.
enum class Kind { file, folder, missing, fifo, device, linkToFile, linkToFolder, linkToFifo };

struct Entry {
    QString path;
    Kind kind;
    // Entries that are one item on disk (a link and its target) share this.
    int same;
};

bool opensAsComparison(Kind kind)
{
    return kind == Kind::file || kind == Kind::folder || kind == Kind::linkToFile || kind == Kind::linkToFolder;
}
bool mayBeParked(Kind kind)
{
    return opensAsComparison(kind) || kind == Kind::missing;
}

// A folder of the user's with files whose names need escaping, folders, links, a FIFO, and a file
// whose name holds U+FFFD: the file a link spelling the byte 0xFF would reach if it were decoded
// loosely.
class UserFolder {
public:
    UserFolder()
    {
        const auto add = [&](const QString& name, Kind kind, int same = -1) {
            entries.append({ folder.filePath(name), kind, same < 0 ? int(entries.size()) : same });
        };
        for (const QString name : { QStringLiteral("plain.txt"), QStringLiteral("with space.txt"),
                 QStringLiteral("per%cent.txt"), QStringLiteral("a&b=c+d.txt"), QStringLiteral("hash#q?.txt"),
                 QStringLiteral("ünï.txt"), QStringLiteral("bad\uFFFD.txt") }) {
            folder.write(name, name.toUtf8() + "\n");
            add(name, Kind::file);
        }
        for (const QString name : { QStringLiteral("dir A"), QStringLiteral("dir B") }) {
            QDir().mkpath(folder.filePath(name));
            folder.write(name + QStringLiteral("/inside.txt"), "inside\n");
            add(name, Kind::folder);
        }
        add(QStringLiteral("missing.txt"), Kind::missing);
        const QString pipe = folder.filePath(QStringLiteral("pipe"));
        EXPECT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        add(QStringLiteral("pipe"), Kind::fifo);
        entries.append({ QStringLiteral("/dev/null"), Kind::device, int(entries.size()) });
        EXPECT_TRUE(QFile::link(entries[0].path, folder.filePath(QStringLiteral("link to plain"))));
        add(QStringLiteral("link to plain"), Kind::linkToFile, 0);
        EXPECT_TRUE(QFile::link(folder.filePath(QStringLiteral("dir A")), folder.filePath(QStringLiteral("link to dir"))));
        add(QStringLiteral("link to dir"), Kind::linkToFolder, 7);
        EXPECT_TRUE(QFile::link(pipe, folder.filePath(QStringLiteral("link to pipe"))));
        add(QStringLiteral("link to pipe"), Kind::linkToFifo);
    }

    // Every item below the folder with its kind, size and time: what must never change.
    QStringList state() const
    {
        QStringList lines;
        QDirIterator it(folder.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat info { };
            ::lstat(QFile::encodeName(path).constData(), &info);
            lines.append(QStringLiteral("%1 %2 %3 %4.%5")
                             .arg(path)
                             .arg(info.st_mode)
                             .arg(info.st_size)
                             .arg(info.st_mtim.tv_sec)
                             .arg(info.st_mtim.tv_nsec));
        }
        lines.sort();
        return lines;
    }

    TempFolder folder;
    QList<Entry> entries;
};

// A path as another program writes it into a link or a file URL, percent-encoded, with what it
// names when it is well formed.
struct Spelled {
    QByteArray encoded;
    std::optional<int> entry; // none: malformed, it must be refused
    QString describe;
};

QByteArray encodedPath(const QString& path, QRandomGenerator& random)
{
    // Characters that need no escape are sometimes left as they are, as a careless writer would.
    return random.bounded(2u) == 0 ? QUrl::toPercentEncoding(path, "/")
                                   : QUrl::toPercentEncoding(path, "/!$'()*,;:@~ ");
}

Spelled spell(const UserFolder& user, QRandomGenerator& random)
{
    const int index = int(random.bounded(quint32(user.entries.size())));
    const Entry& entry = user.entries[index];
    const QByteArray plain = encodedPath(entry.path, random);
    const QString base = user.folder.path();
    switch (random.bounded(16u)) {
    case 0: // a NUL: the system would read the path only up to it
        return { plain + "%00.bak", std::nullopt, QStringLiteral("NUL after %1").arg(entry.path) };
    case 1: // the byte 0xFF, which is no UTF-8: loosely decoded it is U+FFFD, another file
        return { QUrl::toPercentEncoding(base, "/") + "/bad%FF.txt", std::nullopt, QStringLiteral("0xFF") };
    case 2: // ".." through a folder: the system resolves it through links
        return { QUrl::toPercentEncoding(base + QStringLiteral("/dir A"), "/") + "/../" + plain.mid(plain.lastIndexOf('/') + 1),
            std::nullopt, QStringLiteral("dotdot to %1").arg(entry.path) };
    case 3: // relative
        return { plain.mid(1), std::nullopt, QStringLiteral("relative %1").arg(entry.path) };
    default:
        return { plain, index, entry.path };
    }
}

// One generated input: a compare link, a file URL in one of its forms, or another URL.
struct Input {
    QUrl url;
    // A compare link that the rules accept: its two entries.
    std::optional<std::pair<int, int>> link;
    // A file URL that the rules park: its entry. Anything else is refused or ignored.
    std::optional<int> parked;
    bool local = false;
    QString describe;
};

Input generate(const UserFolder& user, QRandomGenerator& random)
{
    const quint32 roll = random.bounded(10u);
    if (roll < 4) {
        const Spelled a = spell(user, random);
        const Spelled b = spell(user, random);
        QByteArray query;
        bool valid = true;
        switch (random.bounded(6u)) {
        case 0:
            query = "b=" + b.encoded + "&x=1&a=" + a.encoded;
            break;
        case 1: // the first "a" counts
            query = "a=" + a.encoded + "&b=" + b.encoded + "&a=/nowhere";
            break;
        case 2: // an empty first "a" spoils the link whatever follows
            query = "a=&a=" + a.encoded + "&b=" + b.encoded;
            valid = false;
            break;
        case 3:
            query = "a=" + a.encoded;
            valid = false;
            break;
        default:
            query = "a=" + a.encoded + "&b=" + b.encoded;
        }
        QByteArray head = "tavlon://compare?";
        if (random.bounded(8u) == 0) {
            head = random.bounded(2u) == 0 ? "tavlon://compared?" : "tavlonx://compare?";
            valid = false;
        }
        Input input { QUrl::fromEncoded(head + query), std::nullopt, std::nullopt, false,
            QStringLiteral("link a=%1 b=%2").arg(a.describe, b.describe) };
        if (valid && a.entry && b.entry && opensAsComparison(user.entries[*a.entry].kind)
            && opensAsComparison(user.entries[*b.entry].kind))
            input.link = std::pair(*a.entry, *b.entry);
        return input;
    }
    if (roll < 9) {
        const Spelled spelled = spell(user, random);
        QByteArray host;
        bool hostIsLocal = true;
        switch (random.bounded(4u)) {
        case 0:
            host = "localhost"; // this machine
            break;
        case 1:
            host = "elsewhere"; // a share: no local file
            hostIsLocal = false;
            break;
        default:
            break;
        }
        // A relative path has no URL form with a host; the text "file:" then stands before it.
        const QUrl url = spelled.encoded.startsWith('/') ? QUrl::fromEncoded("file://" + host + spelled.encoded)
                                                         : QUrl::fromEncoded("file:" + spelled.encoded);
        Input input { url, std::nullopt, std::nullopt, true, QStringLiteral("file //%1 %2").arg(QString::fromLatin1(host), spelled.describe) };
        if (hostIsLocal && spelled.entry && mayBeParked(user.entries[*spelled.entry].kind))
            input.parked = spelled.entry;
        return input;
    }
    return { QUrl(QStringLiteral("https://example.com/plain.txt")), std::nullopt, std::nullopt, false,
        QStringLiteral("web") };
}

class AppDelegateOutsideInputTest : public ::testing::Test {
protected:
    AppDelegateOutsideInputTest()
    {
        registry.setPresentAction([](const QUuid&, bool) {});
        AppDelegate::Environment environment;
        environment.windows = &registry;
        environment.mergeInputs = &mergeInputs;
        environment.scratchDirectory = scratch();
        environment.supportDirectoryOverride = support.filePath(QStringLiteral("Support"));
        environment.parkingWindow = 20ms;
        environment.viewFactories = &views;
        delegate = std::make_unique<AppDelegate>(environment);
        delegate->activateApplication = [] {};
    }
    ~AppDelegateOutsideInputTest() override
    {
        delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString scratch() const { return support.filePath(QStringLiteral("Scratch")); }
    QList<ComparisonRequest> opened() const
    {
        QList<ComparisonRequest> requests;
        for (const ComparisonSession& session : store->sessions())
            requests.append(session.request);
        return requests;
    }

    WindowsFixture fixture;
    TempFolder support;
    std::unique_ptr<SessionStore> store = fixture.makeStore();
    ComparisonWindows registry { *store, fixture.settings };
    MergeInputStore mergeInputs { support.filePath(QStringLiteral("Caches")) };
    ComparisonViewFactories views;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateOutsideInputTest, GeneratedLinksAndOpenedURLsOpenOnlyWhatTheRulesAllow)
{
    const quint32 start = 20261217;
    QRandomGenerator random(start);
    UserFolder user;
    const QStringList before = user.state();
    delegate->launch();

    const auto requestOf = [&](int left, int right) {
        return ComparisonRequest::forItems(user.entries[left].path, user.entries[right].path);
    };
    // The tabs the model expects: one per distinct request, in the order first opened.
    QList<ComparisonRequest> tabs;
    // How often each outcome came up: the generator must reach them all.
    int links = 0, pairs = 0, reused = 0, refused = 0;
    const auto show = [&](const ComparisonRequest& request) {
        if (tabs.contains(request))
            ++reused;
        else
            tabs.append(request);
    };

    QList<Input> recent;
    for (int round = 0; round < 300; ++round) {
        QList<Input> inputs;
        const quint32 count = 1 + random.bounded(5u);
        for (quint32 i = 0; i < count; ++i) {
            // Now and then the same link or file again, which must reuse its tab.
            if (!recent.isEmpty() && random.bounded(4u) == 0)
                inputs.append(recent[random.bounded(quint32(recent.size()))]);
            else
                inputs.append(generate(user, random));
            recent.append(inputs.last());
            if (recent.size() > 6)
                recent.removeFirst();
        }
        QString trail;
        for (const Input& input : inputs)
            trail += QStringLiteral("\n  ") + input.describe + QStringLiteral(" = ") + input.url.toString(QUrl::FullyEncoded);
        SCOPED_TRACE(QStringLiteral("generator's start %1, round %2:%3").arg(start).arg(round).arg(trail).toStdString());

        // The model: links open at once in order; the rest is parked, and with no ticket to claim
        // it, its first two local files (one file twice: with itself) open as a pair.
        QList<const Input*> collected;
        for (const Input& input : inputs) {
            EXPECT_EQ(AppDelegate::parseCompareLink(input.url).has_value(), input.link.has_value());
            if (input.link) {
                ++links;
                show(requestOf(input.link->first, input.link->second));
            } else if (!input.local || input.parked) {
                collected.append(&input);
            } else {
                ++refused;
            }
        }
        if (collected.size() == 2 && collected[0]->parked && collected[1]->parked
            && user.entries[*collected[0]->parked].same == user.entries[*collected[1]->parked].same) {
            ++pairs;
            show(requestOf(*collected[0]->parked, *collected[1]->parked));
        } else {
            QList<int> pair;
            for (const Input* input : collected) {
                if (input->parked && !pair.contains(*input->parked))
                    pair.append(*input->parked);
            }
            if (pair.size() >= 2) {
                ++pairs;
                show(requestOf(pair[0], pair[1]));
            }
        }

        delegate->openURLs(QList<QUrl>([&] {
            QList<QUrl> urls;
            for (const Input& input : inputs)
                urls.append(input.url);
            return urls;
        }()));
        // No ticket waits, so nothing is held for the parking window.
        EXPECT_TRUE(delegate->intake().parked().isEmpty());
        const auto text = [](const QList<ComparisonRequest>& requests) {
            QStringList lines;
            for (const ComparisonRequest& request : requests)
                lines.append(QString::fromUtf8(QJsonDocument(request.toJson()).toJson(QJsonDocument::Compact)));
            return lines.join(QLatin1Char('\n')).toStdString();
        };
        ASSERT_EQ(text(opened()), text(tabs));
        ASSERT_EQ(user.state(), before) << "something of the user's changed";

        if (random.bounded(4u) == 0) {
            for (const ComparisonSession& session : store->sessions())
                store->closeSession(session.id);
            tabs.clear();
        }
    }
    EXPECT_GT(links, 40);
    EXPECT_GT(pairs, 30);
    EXPECT_GT(reused, 10);
    EXPECT_GT(refused, 60);
    std::printf("links %d, pairs %d, reused tabs %d, refused file URLs %d\n", links, pairs, reused, refused);
}

// Each way a link or a file URL can name another file than it spells, with a file in place that
// a loose reading would reach.
TEST_F(AppDelegateOutsideInputTest, APathThatWouldNameAnotherFileIsRefusedAndLocalhostIsThisMachine)
{
    UserFolder user;
    const QString plain = user.entries[0].path;
    const QByteArray base = QUrl::toPercentEncoding(user.folder.path(), "/");
    const QByteArray encodedPlain = QUrl::toPercentEncoding(plain, "/");
    struct Case {
        const char* name;
        QByteArray value;
    };
    const Case malformed[] = {
        { "NUL", encodedPlain + "%00.bak" },
        { "0xFF", base + "/bad%FF.txt" },
        { "unfinished UTF-8", base + "/bad%EF%BF.txt" },
        { "dotdot", base + "/dir%20A/../plain.txt" },
        { "relative", encodedPlain.mid(1) },
    };
    for (const Case& test : malformed) {
        SCOPED_TRACE(test.name);
        EXPECT_FALSE(
            AppDelegate::parseCompareLink(QUrl::fromEncoded("tavlon://compare?a=" + test.value + "&b=" + encodedPlain)));
        EXPECT_FALSE(
            AppDelegate::parseCompareLink(QUrl::fromEncoded("tavlon://compare?a=" + encodedPlain + "&b=" + test.value)));
    }
    EXPECT_TRUE(AppDelegate::parseCompareLink(
        QUrl::fromEncoded("tavlon://compare?a=" + base + "/bad%EF%BF%BD.txt&b=" + encodedPlain)));

    delegate->launch();
    LogCapture log;
    const QString other = user.entries[1].path;
    const QUrl otherURL = QUrl::fromLocalFile(other);
    for (const Case& test : malformed) {
        if (!test.value.startsWith('/'))
            continue;
        SCOPED_TRACE(test.name);
        delegate->openURLs({ QUrl::fromEncoded("file://" + test.value), otherURL });
        EXPECT_TRUE(opened().isEmpty());
    }
    EXPECT_EQ(log.of(QStringLiteral("AppDelegate")).filter(QStringLiteral("Refused ")).size(), 4);
    // A share's file is no file of this machine.
    delegate->openURLs({ QUrl::fromEncoded("file://elsewhere" + encodedPlain), otherURL });
    EXPECT_TRUE(opened().isEmpty());
    // "localhost" is this machine: the file is /…/plain.txt, not //localhost/….
    delegate->openURLs({ QUrl::fromEncoded("file://localhost" + encodedPlain), otherURL });
    EXPECT_EQ(opened(), (QList<ComparisonRequest> { ComparisonRequest::fileDiff(plain, other) }));
}

// A link that is not a compare link is parked like any opened URL; with two files it is never
// taken for one side of their pair.
TEST_F(AppDelegateOutsideInputTest, AnythingButALocalFileIsLeftOutOfThePair)
{
    UserFolder user;
    const QString a = user.entries[0].path;
    const QString b = user.entries[1].path;
    delegate->launch();
    LogCapture log;
    delegate->openURLs({ QUrl::fromLocalFile(a), QUrl(QStringLiteral("tavlon://compare?a=relative&b=/x")),
        QUrl(QStringLiteral("https://example.com/c.txt")), QUrl::fromLocalFile(b) });
    EXPECT_EQ(opened(), (QList<ComparisonRequest> { ComparisonRequest::fileDiff(a, b) }));
    EXPECT_EQ(log.of(QStringLiteral("AppDelegate")).filter(QStringLiteral("Ignored ")).size(), 2);

    // One file and something else: nothing to compare.
    for (const ComparisonSession& session : store->sessions())
        store->closeSession(session.id);
    delegate->openURLs({ QUrl::fromLocalFile(a), QUrl(QStringLiteral("https://example.com/c.txt")) });
    EXPECT_TRUE(opened().isEmpty());
}

void age(const QString& path, std::chrono::hours hours)
{
    std::filesystem::last_write_time(
        std::filesystem::path(path.toStdString()), std::filesystem::file_time_type::clock::now() - hours);
}

// A compare link given with the start opens before launch sweeps the scratch folder: what it shows
// stays, the other old scratch folders go.
TEST_F(AppDelegateOutsideInputTest, TheLaunchSweepKeepsTheScratchFilesALinkAlreadyShows)
{
    const auto shown = ScratchComparison::make(QStringLiteral("typed"), QStringLiteral("pasted"), scratch());
    const auto closed = ScratchComparison::make(QStringLiteral("old"), QString(), scratch());
    ASSERT_TRUE(shown && closed);
    const auto* files = shown->as<ComparisonRequest::FileDiff>();
    const QString closedFolder = QFileInfo(closed->as<ComparisonRequest::FileDiff>()->left).path();
    age(QFileInfo(files->left).path(), std::chrono::hours(24 * 30));
    age(closedFolder, std::chrono::hours(24 * 30));

    delegate->openURLs({ QUrl::fromEncoded("tavlon://compare?a=" + QUrl::toPercentEncoding(files->left, "/") + "&b="
        + QUrl::toPercentEncoding(files->right, "/")) });
    ASSERT_EQ(opened().size(), 1);
    delegate->launch();
    EXPECT_TRUE(QFileInfo::exists(files->left));
    EXPECT_TRUE(QFileInfo::exists(files->right));
    EXPECT_FALSE(QFileInfo::exists(closedFolder));
}

// Drops on the welcome screen, read with the same rule as links.
class WelcomeDropModelInputTest : public WelcomeWindowTest { };

TEST_F(WelcomeDropModelInputTest, DroppedURLsNamingAnotherFileAreLeftOutAndLocalhostIsThisMachine)
{
    showWindow();
    UserFolder user;
    const QString plain = user.entries[0].path;
    const QByteArray base = QUrl::toPercentEncoding(user.folder.path(), "/");
    const QByteArray encodedPlain = QUrl::toPercentEncoding(plain, "/");
    const QByteArray refused[] = { "file://" + encodedPlain + "%00.bak", "file://" + base + "/bad%FF.txt",
        "file://" + base + "/dir%20A/../plain.txt", "file:" + encodedPlain.mid(1), "file://elsewhere" + encodedPlain };
    for (const QByteArray& text : refused) {
        SCOPED_TRACE(text.toStdString());
        QMimeData data;
        data.setUrls({ QUrl::fromEncoded(text) });
        EXPECT_FALSE(dropOnZone(data));
        ASSERT_TRUE(welcome()) << "the drop opened a comparison";
        EXPECT_FALSE(welcome()->drop().pending);
    }
    QMimeData local;
    local.setUrls({ QUrl::fromEncoded("file://localhost" + encodedPlain) });
    EXPECT_TRUE(dropOnZone(local));
    ASSERT_TRUE(welcome()->drop().pending);
    EXPECT_EQ(welcome()->drop().pending->path, plain);
}

} // namespace

namespace {

// Generated hand-overs to the welcome screen's drop zone, one after another, against the drop rule
// written out plainly: what waits, what is refused with which message, and what opens.
TEST_F(WelcomeDropModelInputTest, GeneratedDropsFollowTheDropRuleThroughTheScreen)
{
    const quint32 start = 1217;
    QRandomGenerator random(start);
    showWindow();
    UserFolder user;
    files.write(QStringLiteral("picture.png"), QByteArray::fromHex("89504e470d0a1a0a"));
    struct Item {
        QUrl url;
        std::optional<DropItem> taken; // none: the zone leaves it out
    };
    QList<Item> pool;
    for (const Entry& entry : user.entries) {
        if (entry.kind == Kind::fifo || entry.kind == Kind::device || entry.kind == Kind::linkToFifo)
            continue; // what a comparison then says of them is the comparison's business
        const QFileInfo info(entry.path);
        pool.append({ QUrl::fromLocalFile(entry.path), DropItem { entry.path, info.isDir() } });
    }
    pool.append({ QUrl::fromLocalFile(files.filePath(QStringLiteral("picture.png"))),
        DropItem { files.filePath(QStringLiteral("picture.png")), false } });
    const QString plain = user.entries[0].path;
    pool.append({ QUrl::fromEncoded("file://localhost" + QUrl::toPercentEncoding(plain, "/")), DropItem { plain, false } });
    pool.append({ QUrl::fromEncoded("file://" + QUrl::toPercentEncoding(plain, "/") + "%00x"), std::nullopt });
    pool.append({ QUrl::fromEncoded("file://elsewhere/share/x.txt"), std::nullopt });
    pool.append({ QUrl(QStringLiteral("https://example.com/a.txt")), std::nullopt });

    std::optional<DropItem> pending;
    int compared = 0, refused = 0, staged = 0;
    QString trail;
    for (int step = 0; step < 250; ++step) {
        QList<QUrl> urls;
        QList<DropItem> items;
        const quint32 count = random.bounded(6u) == 0 ? 3 + random.bounded(2u) : 1 + random.bounded(2u);
        for (quint32 i = 0; i < count; ++i) {
            const Item& item = pool[random.bounded(quint32(pool.size()))];
            urls.append(item.url);
            if (item.taken)
                items.append(*item.taken);
        }
        trail += QStringLiteral("\n  drop");
        for (const QUrl& url : urls)
            trail += QLatin1Char(' ') + url.toString(QUrl::FullyEncoded);
        SCOPED_TRACE(QStringLiteral("generator's start %1, steps:%2").arg(start).arg(trail).toStdString());

        // The rule: the waiting item first, then the new ones.
        QList<DropItem> candidates = items;
        if (pending)
            candidates.prepend(*pending);
        std::optional<QString> message;
        std::optional<ComparisonRequest> opens;
        const std::optional<DropItem> before = pending;
        if (items.isEmpty()) {
            // Nothing the zone can take: the drop is not accepted and nothing changes.
        } else if (candidates.size() == 1 || (candidates.size() == 2 && candidates[0].path == candidates[1].path)) {
            pending = candidates[0];
            ++staged;
        } else if (candidates.size() > 2) {
            message = WelcomeDropModel::countMessage;
        } else if (candidates[0].isDirectory != candidates[1].isDirectory) {
            message = WelcomeDropModel::mixMessage;
        } else {
            opens = ComparisonRequest::forItems(candidates[0].path, candidates[1].path);
            pending.reset();
        }
        const std::optional<QString> rejectionBefore = welcome()->rejection();

        QMimeData data;
        data.setUrls(urls);
        ASSERT_EQ(dropOnZone(data), !items.isEmpty());
        if (opens) {
            ++compared;
            ASSERT_TRUE(store->activeSession());
            ASSERT_EQ(store->activeSession()->request, *opens);
            store->openBlankTab();
            ASSERT_TRUE(welcome());
            continue;
        }
        ASSERT_TRUE(welcome());
        EXPECT_EQ(welcome()->drop().pending, pending);
        if (message) {
            ++refused;
            EXPECT_EQ(welcome()->rejection(), message);
            EXPECT_EQ(dropZone()->face(), WelcomeDropZone::Face::refused);
            EXPECT_EQ(pending, before);
        } else if (!items.isEmpty()) {
            EXPECT_FALSE(welcome()->rejection());
            EXPECT_EQ(dropZone()->face(), WelcomeDropZone::Face::staged);
        } else {
            EXPECT_EQ(welcome()->rejection(), rejectionBefore);
        }
        if (::testing::Test::HasFailure())
            return;
    }
    EXPECT_GT(compared, 30);
    EXPECT_GT(refused, 30);
    EXPECT_GT(staged, 30);
}

} // namespace
