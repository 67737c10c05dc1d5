/*
 * Exercises a cache that keeps one view model for each comparison session, using factories that
 * count what they make and fakes that log the calls they get. Asking for a model makes it once and
 * later returns the same one; prune takes the session IDs to keep, stops running work at once and
 * leaves the remaining tear-down to a posted step. The cache also decides on a worker whether a
 * file pair holds images and keeps that answer. History contexts are kept by tab and file instead,
 * so they outlive a session replaced in place. Tests clear the log after set-up and drain events
 * before reading it.
 */
#include <gtest/gtest.h>

#include <QtGui/QColor>
#include <QtGui/QImage>

#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtCore/QtEndian>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "RowModel/MeasureCache.h"
#include "Syntax/LanguageChangeNotifier.h"
#include "Windows/DiffViewModelStore.h"
#include "WindowsTestSupport.h"

using namespace tavlon;
using namespace tavlon::testing;

namespace {

// A PNG's signature, a well-formed header chunk stating the size, an empty data chunk and the end:
// enough for a reader to state the size, with no pixels.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    // The CRC-32 that PNG asks for: the register starts with all bits set, takes the low bit first
    // and is inverted at the end. Over the four bytes IEND alone it gives 0xae426082, the sum that
    // ends an ordinary PNG.
    const auto crc = [](const QByteArray& bytes) {
        quint32 c = 0xffffffffu;
        for (const char byte : bytes) {
            // Without the cast, a byte from 0x80 up would be sign-extended where char is signed
            // and would disturb the upper bits of the register.
            c ^= quint8(byte);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xffffffffu;
    };
    // Builds a chunk as length, type, data and checksum. The length counts the data alone, while
    // the checksum covers the type as well, so an empty IDAT has length 0 and still a sum over its
    // name.
    const auto chunk = [&crc](const char* type, const QByteArray& data) {
        QByteArray out(4, Qt::Uninitialized);
        qToBigEndian<quint32>(quint32(data.size()), out.data());
        const QByteArray body = QByteArray(type) + data;
        QByteArray sum(4, Qt::Uninitialized);
        qToBigEndian<quint32>(crc(body), sum.data());
        return out + body + sum;
    };
    // Width and height take four bytes each in big-endian order, followed by five single bytes.
    // The last three, for compression, filter and interlace, stay zero, which is the ordinary
    // choice for each.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(width, header.data());
    qToBigEndian<quint32>(height, header.data() + 4);
    header[8] = 8; // bits per channel
    header[9] = 2; // RGB
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", {}) + chunk("IEND", {});
}

class DiffViewModelStoreTest : public ::testing::Test {
protected:
    DiffViewModelStoreTest()
    {
        // Each factory adds to made, so a test can tell a model from the cache from a new one
        // without comparing pointers.
        factories.file = [this](const ComparisonSession& session, DiffSettings&) {
            ++made;
            return std::make_shared<FakeFileModel>(log, name(session));
        };
        factories.merge = [this](const ComparisonSession& session) {
            ++made;
            return std::make_shared<FakeMergeModel>(log, name(session));
        };
        factories.folder = [this](const ComparisonSession& session, SessionStore& store) {
            ++made;
            return std::make_shared<FakeFolderModel>(log, name(session), &store);
        };
        factories.review = [this](const ComparisonSession& session, DiffSettings&, SessionStore& store) {
            ++made;
            // Notes which store the cache passed along, as the fake review model does not take it.
            reviewStores.append(&store);
            return std::make_shared<FakeReviewModel>(log, name(session));
        };
        factories.image = [this](const ComparisonSession&, DiffSettings&) {
            ++made;
            return std::make_shared<FakeImageModel>();
        };
        // The fake keeps the present callback it is given, so a test can call it as the history
        // view would when the user picks an entry.
        factories.historyContext
            = [this](const GitFileLocation&, DiffSettings&, std::function<void(const FileHistoryLoad&)> present) {
                  ++made;
                  return std::make_shared<FakeHistoryContext>(std::move(present));
              };
        // Judges by the file name alone, so the paths in these tests need not exist, and notes
        // each path to show how often and in what order it was asked.
        factories.isImage = [this](const QString& path) {
            imageChecks.append(path);
            return path.endsWith(QStringLiteral(".png"));
        };
        // The cache is declared before factories and starts without any; it gets them here, once
        // they are filled in.
        cache.setFactories(factories);
    }

    // A session held by the test's store, named by its left side in the log.
    ComparisonSession hold(const ComparisonRequest& request)
    {
        // present returns only an ID, so the session itself is looked up among those the store
        // holds.
        const QUuid id = store->present(request);
        for (const ComparisonSession& session : store->sessions()) {
            if (session.id == id)
                return session;
        }
        // Reached only if the store holds no session under the ID it has just returned.
        return {};
    }
    static QString name(const ComparisonSession& session) { return session.request.sideURLs().first; }
    // Numbered paths keep merges with different numbers unequal, and the local path is the name
    // that appears in the log.
    static ComparisonRequest merge(int n)
    {
        return ComparisonRequest::merge(QStringLiteral("/m/base%1").arg(n), QStringLiteral("/m/local%1").arg(n),
            QStringLiteral("/m/remote%1").arg(n), QStringLiteral("/m/out%1").arg(n), QUuid());
    }

    // The store, the settings and the language notifier come before the cache that refers to them,
    // so they are destroyed after it.
    WindowsFixture fixture;
    std::unique_ptr<SessionStore> store = fixture.makeStore();
    LanguageChangeNotifier languages;
    DiffViewModelStore cache { fixture.settings, {}, &languages };
    // Kept after installing, so that a test can change one factory and install the whole set
    // again.
    ModelFactories factories;
    CallLog log = std::make_shared<QStringList>();
    int made = 0;
    QStringList imageChecks;
    QList<SessionStore*> reviewStores;
};

TEST_F(DiffViewModelStoreTest, TheSameSessionGivesTheSameModelStartedOnce)
{
    const ComparisonSession session = hold(files(1));
    const auto model = cache.fileModel(session, fixture.settings);
    // This call neither makes nor starts anything, so the three log entries checked below all come
    // from the first one.
    const auto again = cache.fileModel(session, fixture.settings);

    ASSERT_TRUE(model);
    EXPECT_EQ(again, model);
    EXPECT_EQ(made, 1);
    // Marked as started before monitoring, and loaded after it.
    EXPECT_EQ(
        *log, (QStringList { "/work/a1.txt didStartLoading", "/work/a1.txt startMonitoring", "/work/a1.txt load" }));
    EXPECT_TRUE(std::static_pointer_cast<FakeFileModel>(model)->didStartLoading);

    // Another session of an equal request is another comparison with its own model.
    const ComparisonSession twin { QUuid::createUuid(), files(1) };
    // Equality of requests does not matter to the cache. It goes by the session ID, so two windows
    // showing the same files do not share a model.
    EXPECT_NE(cache.fileModel(twin, fixture.settings), model);
}

TEST_F(DiffViewModelStoreTest, EveryKindIsMadeOncePerSession)
{
    const ComparisonSession mergeSession = hold(merge(1));
    const ComparisonSession folder = hold(ComparisonRequest::folderDiff("/f/left/", "/f/right/"));
    const ComparisonSession review = hold(ComparisonRequest::pairsReview("/r/manifest.json"));
    const ComparisonSession image = hold(ComparisonRequest::fileDiff("/i/a.png", "/i/b.png"));

    const auto mergeModel = cache.mergeModel(mergeSession);
    const auto folderModel = cache.folderModel(folder);
    const auto reviewModel = cache.reviewModel(review, fixture.settings);
    const auto imageModel = cache.imageModel(image, fixture.settings);
    EXPECT_EQ(cache.mergeModel(mergeSession), mergeModel);
    EXPECT_EQ(cache.folderModel(folder), folderModel);
    EXPECT_EQ(cache.reviewModel(review, fixture.settings), reviewModel);
    EXPECT_EQ(cache.imageModel(image, fixture.settings), imageModel);
    // Eight requests, two for each kind, made four models.
    EXPECT_EQ(made, 4);
    EXPECT_EQ(cache.existingMergeModel(mergeSession.id), mergeModel);
    // The lookup by ID finds merge models alone and makes nothing, so the ID of a folder
    // comparison gives null although that session has a model.
    EXPECT_EQ(cache.existingMergeModel(folder.id), nullptr);

    // Nothing is started for these kinds; folder and review models get the holding store.
    EXPECT_TRUE(log->isEmpty());
    EXPECT_EQ(std::static_pointer_cast<FakeFolderModel>(folderModel)->initialStore, store.get());
    EXPECT_EQ(reviewStores, QList<SessionStore*> { store.get() });
}

TEST_F(DiffViewModelStoreTest, WithoutAFactoryNothingIsMadeOrStored)
{
    cache.setFactories({});
    const ComparisonSession session = hold(files(1));
    EXPECT_EQ(cache.fileModel(session, fixture.settings), nullptr);
    EXPECT_EQ(cache.mergeModel(hold(merge(1))), nullptr);
    EXPECT_EQ(cache.historyContext({ "/repo", "a.txt" }, *store, session.id), nullptr);

    cache.setFactories(factories);
    // The null result from before was not kept for the session; otherwise it would stay without a
    // model even after the factories came back.
    EXPECT_NE(cache.fileModel(session, fixture.settings), nullptr);
}

TEST_F(DiffViewModelStoreTest, AnEmptyPruneDropsEveryModelAndTearsDownAfterTheCurrentEvent)
{
    const ComparisonSession file = hold(files(1));
    const ComparisonSession mergeSession = hold(merge(1));
    const ComparisonSession folder = hold(ComparisonRequest::folderDiff("/f/left/", "/f/right/"));
    const ComparisonSession review = hold(ComparisonRequest::pairsReview("/r/manifest.json"));
    const ComparisonSession image = hold(ComparisonRequest::fileDiff("/i/a.png", "/i/b.txt"));
    // Held weakly, so that the cache and its posted step alone decide how long the model lives and
    // its expiry can be observed.
    std::weak_ptr<CachedFileModel> fileModel = cache.fileModel(file, fixture.settings);
    cache.mergeModel(mergeSession);
    cache.folderModel(folder);
    cache.reviewModel(review, fixture.settings);
    // Held on to for the later comparison: a freed model could leave its address to the new one
    // and make the two look the same.
    const auto imageModel = cache.imageModel(image, fixture.settings);
    // Puts an answer into the cache, so that the prune has one to drop.
    EXPECT_TRUE(cache.isImagePair(image));
    log->clear();

    // The argument lists the sessions to keep, so an empty one drops everything, including
    // sessions the store still holds.
    cache.prune({});

    // Running work stops at once, folders first; the rest waits for the posted step, which
    // keeps the models alive until it ran.
    EXPECT_EQ(*log, (QStringList { "/f/left/ stopScan", "/r/manifest.json tearDown" }));
    EXPECT_FALSE(fileModel.expired());
    runPostedEvents();
    EXPECT_EQ(*log,
        (QStringList { "/f/left/ stopScan", "/r/manifest.json tearDown", "/work/a1.txt tearDown", "/m/local1 close",
            "/r/manifest.json resetDetailModels" }));
    // The posted step held the last reference, so the model goes once that step has run.
    EXPECT_TRUE(fileModel.expired());

    // Dropped from every map, image answers included.
    EXPECT_EQ(cache.existingMergeModel(mergeSession.id), nullptr);
    made = 0;
    imageChecks.clear();
    cache.fileModel(file, fixture.settings);
    cache.folderModel(folder);
    cache.reviewModel(review, fixture.settings);
    EXPECT_NE(cache.imageModel(image, fixture.settings), imageModel);
    // One new model for each of the four requests above, so none of the old ones was still cached.
    EXPECT_EQ(made, 4);
    cache.isImagePair(image);
    // Both paths were checked again, which shows that the answer given before the prune had gone
    // as well.
    EXPECT_EQ(imageChecks.size(), 2);
}

TEST_F(DiffViewModelStoreTest, PruneKeepsTheGivenSessions)
{
    const ComparisonSession kept = hold(files(1));
    const ComparisonSession dropped = hold(files(2));
    const auto keptModel = cache.fileModel(kept, fixture.settings);
    cache.fileModel(dropped, fixture.settings);
    log->clear();

    // The store still holds both sessions, but the given IDs decide, so the second one's model is
    // dropped.
    cache.prune({ kept.id });
    runPostedEvents();

    EXPECT_EQ(*log, (QStringList { "/work/a2.txt tearDown" }));
    // The kept session gets the very model it had before, neither torn down nor made again.
    EXPECT_EQ(cache.fileModel(kept, fixture.settings), keptModel);

    // Nothing to drop: nothing is posted.
    log->clear();
    cache.prune({ kept.id });
    runPostedEvents();
    EXPECT_TRUE(log->isEmpty());
}

TEST_F(DiffViewModelStoreTest, ClosingAComparisonDropsTheMeasurementsOfItsPanesTexts)
{
    const ComparisonSession closing = hold(files(1));
    cache.fileModel(closing, fixture.settings);
    const MeasureKey key { 4711, 64, 1, 333, 12, std::nullopt, 15, 4 };
    QString paneText(64, QLatin1Char('p'));
    // Built from the raw characters and so a deep copy. An ordinary copy of the string would share
    // its data and keep that in use after the pane has let go of it.
    const QString sameText(paneText.constData(), paneText.size());
    const QString shownText(64, QLatin1Char('s'));
    MeasureCache::shared().store(key, paneText, { 2 });
    // Differs from the first key in the text hash alone, so the two entries can part ways only
    // over their texts.
    auto shownKey = key;
    shownKey.textHash = 4712;
    MeasureCache::shared().store(shownKey, shownText, { 3 });

    paneText = QString(); // its pane is gone
    cache.prune({});
    runPostedEvents();
    // The entry may go some time after the posted step, so this polls for up to five seconds. It
    // asks with the separate copy, since the original string is gone.
    EXPECT_TRUE(waitUntil([&] { return !MeasureCache::shared().counts(key, sameText); }, 5000));
    EXPECT_TRUE(MeasureCache::shared().counts(shownKey, shownText)); // still on screen elsewhere
}

TEST_F(DiffViewModelStoreTest, ImagePairAnswersAreKeptIncludingFalse)
{
    struct Case {
        const char* name;
        ComparisonRequest request;
        bool answer;
        // The paths the check should see. The list is empty for a merge, a folder comparison and a
        // review, which are answered without looking at files even where a path ends in .png.
        QStringList checked;
    };
    const Case cases[] = {
        { "two texts", ComparisonRequest::fileDiff("/t/a.txt", "/t/b.txt"), false, { "/t/a.txt", "/t/b.txt" } },
        // Either side suffices, and both are always asked.
        { "image left", ComparisonRequest::fileDiff("/t/a.png", "/t/b.txt"), true, { "/t/a.png", "/t/b.txt" } },
        { "image right", ComparisonRequest::fileDiff("/t/a.txt", "/t/b.png"), true, { "/t/a.txt", "/t/b.png" } },
        { "merge", merge(1), false, {} },
        { "folders", ComparisonRequest::folderDiff("/t/a.png", "/t/b.png"), false, {} },
        { "review", ComparisonRequest::pairsReview("/t/m.png"), false, {} },
    };
    for (const Case& c : cases) {
        imageChecks.clear();
        // A new ID for each row, so that no answer kept for an earlier row is used.
        const ComparisonSession session { QUuid::createUuid(), c.request };
        EXPECT_EQ(cache.isImagePair(session), c.answer) << c.name;
        // Asked a second time on purpose: the paths below appear once each, so the repeated answer
        // came from the cache. If false were taken for not yet known, the text pairs would be
        // checked twice.
        EXPECT_EQ(cache.isImagePair(session), c.answer) << c.name;
        EXPECT_EQ(imageChecks, c.checked) << c.name;
    }
}

TEST_F(DiffViewModelStoreTest, TheOwnImageCheckReadsTheContent)
{
    TempFolder folder;
    QImage pixels(4, 4, QImage::Format_RGBA8888);
    pixels.fill(QColor(200, 30, 30));
    const QString png = folder.filePath("picture.png");
    ASSERT_TRUE(pixels.save(png, "PNG"));
    const QString pngNamedText = folder.filePath("picture.txt");
    // The same pixels under a text name: the content decides and the suffix plays no part, just as
    // the text named .png below is not an image.
    ASSERT_TRUE(pixels.save(pngNamedText, "PNG"));
    const QString textNamedPng = folder.write("text.png", "just some text\n");
    // A drawing, but its content is markup, so it is compared as text.
    const QString svg = folder.write("drawing.svg",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><rect width=\"4\" height=\"4\"/></svg>\n");
    const QString text = folder.write("notes.txt", "line one\nline two\n");

    EXPECT_TRUE(DiffViewModelStore::contentIsImage(png));
    EXPECT_TRUE(DiffViewModelStore::contentIsImage(pngNamedText));
    EXPECT_FALSE(DiffViewModelStore::contentIsImage(textNamedPng));
    EXPECT_FALSE(DiffViewModelStore::contentIsImage(svg));
    EXPECT_FALSE(DiffViewModelStore::contentIsImage(text));
    // A path without a file gives false instead of an error.
    EXPECT_FALSE(DiffViewModelStore::contentIsImage(folder.filePath("missing.png")));
    // Text that starts like an image's signature is text.
    EXPECT_FALSE(DiffViewModelStore::contentIsImage(folder.write("cars.csv", "BMW,320i,2019\nAudi,A4,2020\n")));
    // GIF89a opens a real GIF, as BM opens a bitmap, so looking at the first bytes alone would
    // take both of these texts for images.
    EXPECT_FALSE(DiffViewModelStore::contentIsImage(folder.write("formats.txt", "GIF89a brought animation.\n")));

    // With no check installed, the cache falls back on its own check of the content. The set has
    // to be installed again for the change to reach it.
    factories.isImage = nullptr;
    cache.setFactories(factories);
    EXPECT_TRUE(cache.isImagePair({ QUuid::createUuid(), ComparisonRequest::fileDiff(png, text) }));
    // The same file on both sides: two drawings do not make an image pair either.
    EXPECT_FALSE(cache.isImagePair({ QUuid::createUuid(), ComparisonRequest::fileDiff(svg, svg) }));
}

// The window picks its view from the files' headers, so a large photograph is not decoded on the
// main thread to choose it: a damaged image still opens the image comparison (which reports it),
// while text that starts with an image's signature, and an empty file, compare as text.
TEST_F(DiffViewModelStoreTest, ImagePairsAreRecognisedFromTheHeaders)
{
    TempFolder folder;
    QImage pixels(40, 30, QImage::Format_RGB32);
    // Varied pixels compress poorly, so half of the file, cut out below, still holds the 33 bytes
    // of signature and header and ends within the pixel data.
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            pixels.setPixel(x, y, qRgb((x * 97 + y * 13) % 256, (x * y) % 256, (x ^ y) * 5 % 256));
    const QString left = folder.filePath("left.png");
    const QString right = folder.filePath("right.png");
    ASSERT_TRUE(pixels.save(left, "PNG"));
    pixels.setPixel(3, 3, qRgb(0, 0, 0));
    ASSERT_TRUE(pixels.save(right, "PNG"));
    const QByteArray whole = folder.read("right.png");
    // The header is whole and the pixel data is cut off, so a check that decoded the image would
    // fail where one that reads the header succeeds.
    const QString truncated = folder.write("truncated.png", whole.left(whole.size() / 2));
    // Has the eight signature bytes but no header chunk after them, so no size can be read and the
    // file counts as text.
    const QString signedText
        = folder.write("signed.txt", QByteArray("\x89PNG\r\n\x1a\n", 8) + "and then ordinary words\nline two\n");
    const QString empty = folder.write("empty.png", "");
    const QString text = folder.write("notes.txt", "line one\nline two\n");
    // A FIFO is never opened (no writer would ever come); a header that states more pixels than
    // are compared is an image all the same (its comparison reports it as too large).
    const QString fifo = folder.filePath("pipe.png");
    // Opening a FIFO for reading blocks until a writer comes, so a check that opened it would hang
    // the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // States 400 million pixels in a file of 57 bytes: 8 for the signature, 25 for the header
    // chunk and 12 each for the empty data chunk and the end.
    const QString oversized = folder.write("oversized.png", pngHeaderOnly(20000, 20000));

    factories.isImage = nullptr;
    cache.setFactories(factories);
    const struct {
        const char* name;
        QString left;
        QString right;
        bool answer;
    } cases[] = {
        { "PNG pair", left, right, true },
        { "signature then text", signedText, text, false },
        { "both start with a signature", signedText, signedText, false },
        { "signature then text beside a PNG", signedText, right, true },
        { "truncated PNG beside text", truncated, text, true },
        { "empty files", empty, empty, false },
        { "empty file beside a PNG", empty, left, true },
        { "FIFO beside text", fifo, text, false },
        { "FIFO beside a PNG", fifo, right, true },
        { "oversized PNG beside text", text, oversized, true },
    };
    // One image side is enough, so an empty file or a FIFO beside a PNG still gives true. Each row
    // uses a new session ID, as a kept answer would otherwise be returned.
    for (const auto& c : cases)
        EXPECT_EQ(cache.isImagePair({ QUuid::createUuid(), ComparisonRequest::fileDiff(c.left, c.right) }), c.answer)
            << c.name;
}

// The headers are read on a worker: a read that takes long leaves the main thread free, and its
// answer arrives by signal once read; a session's files are read once.
TEST_F(DiffViewModelStoreTest, ASlowHeaderReadAnswersLater)
{
    // The counters and flags are shared and captured by value, so the check has its own hold on
    // them while it runs on the worker.
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto reads = std::make_shared<std::atomic<int>>(0);
    auto onMainThread = std::make_shared<std::atomic<bool>>(false);
    QThread* const mainThread = QThread::currentThread();
    factories.isImage = [=](const QString& path) {
        reads->fetch_add(1);
        // Keeps an earlier true, so a single read on the main thread is enough to fail the test,
        // whatever thread the other one runs on.
        onMainThread->store(onMainThread->load() || QThread::currentThread() == mainThread);
        // Holds the read until the test lets it go, so the two requests below are sure to find it
        // unfinished.
        while (!released->load())
            QThread::msleep(2);
        return path.endsWith(QStringLiteral(".png"));
    };
    cache.setFactories(factories);
    const ComparisonSession session { QUuid::createUuid(), ComparisonRequest::fileDiff("/w/a.txt", "/w/b.png") };
    QList<QUuid> decided;
    QObject::connect(&cache, &DiffViewModelStore::imagePairDecided, [&](const QUuid& id) { decided << id; });
    // The request waits its 20 ms and returns without an answer. An empty result means not known
    // yet, which is different from false.
    EXPECT_EQ(cache.imagePairAnswer(session, std::chrono::milliseconds(20)), std::nullopt);
    EXPECT_EQ(cache.imagePairAnswer(session, std::chrono::milliseconds(0)), std::nullopt); // still the one read
    released->store(true);
    ASSERT_TRUE(waitUntil([&] { return !decided.isEmpty(); }, 5000));
    EXPECT_EQ(decided, QList<QUuid> {session.id});
    // The answer is kept by now, so even a request that does not wait at all gets it.
    EXPECT_EQ(cache.imagePairAnswer(session, std::chrono::milliseconds(0)), std::optional(true));
    EXPECT_EQ(reads->load(), 2); // both sides, once
    EXPECT_FALSE(onMainThread->load());

    // Answered while waited for: no signal follows.
    const ComparisonSession quick { QUuid::createUuid(), ComparisonRequest::fileDiff("/w/c.txt", "/w/d.txt") };
    EXPECT_EQ(cache.imagePairAnswer(quick, std::chrono::milliseconds(5000)), std::optional(false));
    // Gives a signal that might have been queued the chance to arrive; without this the count
    // below could pass too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(decided.size(), 1);
}

TEST_F(DiffViewModelStoreTest, ModelsWithUnsavedEdits)
{
    const ComparisonSession file = hold(files(1));
    const ComparisonSession review = hold(ComparisonRequest::pairsReview("/r/manifest.json"));
    // Cast back to the fake, whose flags the test sets directly instead of editing any text.
    auto fileModel = std::static_pointer_cast<FakeFileModel>(cache.fileModel(file, fixture.settings));
    auto reviewModel = std::static_pointer_cast<FakeReviewModel>(cache.reviewModel(review, fixture.settings));

    EXPECT_TRUE(cache.modelsWithUnsavedEdits(file.id).isEmpty());
    fileModel->rightDirty = true;
    EXPECT_EQ(cache.modelsWithUnsavedEdits(file.id), QList<std::shared_ptr<CachedFileModel>> { fileModel });

    const auto detailA = std::make_shared<FakeFileModel>(log, "detail a");
    const auto detailB = std::make_shared<FakeFileModel>(log, "detail b");
    // A review answers with those of its detail models that have edits, so a caller can treat them
    // like the model of a plain file comparison.
    reviewModel->dirtyDetails = { detailA, detailB };
    EXPECT_EQ(cache.modelsWithUnsavedEdits(review.id), (QList<std::shared_ptr<CachedFileModel>> { detailA, detailB }));
    // A session without any model gives an empty list, so a caller need not know whether one was
    // ever made.
    EXPECT_TRUE(cache.modelsWithUnsavedEdits(QUuid::createUuid()).isEmpty());
}

TEST_F(DiffViewModelStoreTest, LanguageChangesReachEveryCachedModel)
{
    cache.fileModel(hold(files(1)), fixture.settings);
    cache.mergeModel(hold(merge(1)));
    cache.reviewModel(hold(ComparisonRequest::pairsReview("/r/manifest.json")), fixture.settings);
    // The folder model is cached as well, yet it has no entry in the log below: there are three
    // calls for four models.
    cache.folderModel(hold(ComparisonRequest::folderDiff("/f/left/", "/f/right/")));
    log->clear();

    languages.post();

    EXPECT_EQ(*log,
        (QStringList { "/work/a1.txt refreshLanguage", "/m/local1 refreshLanguage", "/r/manifest.json refreshSyntaxLanguages" }));

    // A released cache no longer listens.
    auto shortLived = std::make_unique<DiffViewModelStore>(fixture.settings, factories, &languages);
    // A model in the second cache, whose name would appear in the log if that cache still
    // listened.
    shortLived->fileModel(hold(files(2)), fixture.settings);
    shortLived.reset();
    log->clear();
    languages.post();
    // The same three calls as before, all from the fixture's cache. A cache that stayed registered
    // would add a fourth or be called after its destruction.
    EXPECT_EQ(log->size(), 3);
}

class HistoryContextTest : public DiffViewModelStoreTest {
protected:
    // Returns the fake behind the context, so that tests can call the present callback it was
    // given.
    std::shared_ptr<FakeHistoryContext> context(
        const GitFileLocation& location, SessionStore& in, const std::optional<QUuid>& sessionID)
    {
        return std::static_pointer_cast<FakeHistoryContext>(cache.historyContext(location, in, sessionID));
    }
    // Labels and origins differ from what a plain request carries, so the tests can see that they
    // travel along with it.
    static FileHistoryLoad load(const ComparisonRequest& request, bool inNewTab = false)
    {
        return { request, ComparisonLabels::make("old", "new"),
            SideOrigins { SideOrigin::snapshot, SideOrigin::userNamed }, inNewTab };
    }
    // Two files of one repository, to show that the path takes part in the key and not the
    // repository alone.
    const GitFileLocation readme { "/repo", "README.md" };
    const GitFileLocation main { "/repo", "src/main.cpp" };
};

TEST_F(HistoryContextTest, OnePerTabAndFile)
{
    const ComparisonSession first = hold(files(1));
    const ComparisonSession second = hold(files(2)); // active

    const auto forFirst = context(readme, *store, first.id);
    EXPECT_EQ(context(readme, *store, first.id), forFirst);
    EXPECT_NE(context(main, *store, first.id), forFirst);
    // The active tab stands in for no session, or for one this store does not hold.
    const auto forActive = context(readme, *store, std::nullopt);
    EXPECT_NE(forActive, forFirst);
    // The context made for no session is found again under the active session's ID, so both
    // requests led to the same tab.
    EXPECT_EQ(context(readme, *store, second.id), forActive);
    EXPECT_EQ(context(readme, *store, QUuid::createUuid()), forActive);
    // Six requests made three contexts: the first tab with each of the two files, and the active
    // tab with the first file.
    EXPECT_EQ(made, 3);

    // A context belongs to the tab, so it outlives a session replaced in place.
    const QUuid replacement = store->replace(first.id, files(3), {}, SideOrigins::userNamed());
    EXPECT_EQ(context(readme, *store, replacement), forFirst);
}

TEST_F(HistoryContextTest, PruningKeepsTheContextsOfLiveTabs)
{
    const ComparisonSession first = hold(files(1));
    const ComparisonSession second = hold(files(2));
    const auto kept = context(readme, *store, first.id);
    const auto closing = context(readme, *store, second.id);
    const auto emptyStore = fixture.makeStore();
    // No tab and no active tab: a fresh key each time, dropped at the next pruning.
    const auto loose = context(readme, *emptyStore, std::nullopt);
    EXPECT_NE(context(readme, *emptyStore, std::nullopt), loose);

    store->closeSession(second.id);
    // No session is given to keep, yet the first context stays: contexts are kept for as long as
    // their tab exists and do not follow this list.
    cache.prune({});

    EXPECT_EQ(context(readme, *store, first.id), kept);
    made = 0;
    // The files are the same as in the closed tab, but the tab is a new one, so its context has to
    // be made anew.
    store->present(files(2));
    context(readme, *store, store->activeSessionID());
    EXPECT_EQ(made, 1);
}

TEST_F(HistoryContextTest, PresentingFromTheHistory)
{
    struct Case {
        const char* name;
        ComparisonRequest shown;
        bool inNewTab;
        bool replaces;
    };
    const Case cases[] = {
        { "in place", files(1), false, true },
        { "asked for a new tab", files(1), true, false },
        { "a merge is never replaced", merge(1), false, false },
    };
    for (const Case& c : cases) {
        auto local = fixture.makeStore();
        // The session the history belongs to. Its tab is opened first and remembered, because it
        // will not be the active one when the history asks.
        const QUuid shownID = local->present(c.shown);
        const QUuid tab = local->tabs().front().id;
        local->present(files(9)); // another tab is active when the history asks
        QList<std::pair<QUuid, QUuid>> replaced;
        local->setOnSessionReplaced([&](const QUuid& from, const QUuid& to) { replaced.append({ from, to }); });

        // Calls the callback as the history view would. It has to find the tab by the context it
        // was made for and not by what is active.
        context(readme, *local, shownID)->present(load(files(5), c.inNewTab));

        const SessionTab active = *local->activeTab();
        EXPECT_EQ(active.session->request, files(5)) << c.name;
        EXPECT_EQ(active.session->labels, ComparisonLabels::make("old", "new")) << c.name;
        EXPECT_EQ(active.session->origins.left, SideOrigin::snapshot) << c.name;
        // A replacement keeps the tab's ID and makes that tab active, leaving two tabs. Otherwise
        // the comparison goes to a third tab and the tab the history belongs to keeps its own.
        EXPECT_EQ(active.id == tab, c.replaces) << c.name;
        EXPECT_EQ(local->tabs().size(), c.replaces ? 2 : 3) << c.name;
        EXPECT_EQ(replaced.size(), c.replaces ? 1 : 0) << c.name;
    }
    // Neither kind of opening is recorded among the recent comparisons.
    EXPECT_TRUE(fixture.recents->items().isEmpty());
}

TEST_F(HistoryContextTest, PresentingFollowsAMovedTabAndStopsWithItsStore)
{
    const ComparisonSession session = hold(files(1));
    const QUuid tab = store->tabs().front().id;
    const auto history = context(readme, *store, session.id);
    auto other = fixture.makeStore();
    // The context was made while the tab was in the first store, and it is not told about the
    // move.
    store->moveTab(tab, other.get());

    // The callback looks for the tab where it is now, so the comparison replaces the one shown in
    // the other store and the first store stays empty.
    history->present(load(files(5)));
    EXPECT_EQ(other->tabs().front().id, tab);
    EXPECT_EQ(other->activeSession()->request, files(5));
    EXPECT_TRUE(store->tabs().isEmpty());

    // The tab is gone and the captured store released: nothing happens.
    auto lonely = fixture.makeStore();
    lonely->present(files(2));
    const auto orphan = context(readme, *lonely, lonely->activeSessionID());
    // Destroys the store the context was made for, together with its only tab, while the context
    // itself is still held here.
    lonely.reset();
    orphan->present(load(files(6)));
    // Still the one moved tab, so the comparison was not put into some other store in place of the
    // one that is gone.
    EXPECT_EQ(other->tabs().size(), 1);
}

} // namespace
