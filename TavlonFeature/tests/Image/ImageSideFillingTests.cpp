/*
 * Tests how an image gets into one side of a comparison. The first tests hand clipboard data to
 * pastedImageFile with a destination path and check whether it names an existing image file,
 * writes a PNG beside the destination, declines, or fails. The last test drives ImageDiffView over
 * a real session store: each request is presented, loaded into a view model and shown, then a side
 * is filled by drop or by paste and the store's active session is read back. Small generated
 * images and temporary folders supply the input, and the last test also redirects the application
 * folders while it runs.
 */
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <sys/stat.h>
#include <unistd.h>

#include "Image/ImageDiffView.h"
#include "Image/ImageDiffViewModel.h"
#include "Image/PastedImage.h"
#include "Sessions/HistoryStore.h"
#include "Sessions/RecentComparisons.h"
#include "Sessions/ScratchComparison.h"
#include "Sessions/SessionStore.h"
#include "Settings/DiffSettings.h"
#include "Settings/UserDefaults.h"
#include "Support/ApplicationFolders.h"
#include "ImageFiles.h"
#include "TestSupport.h"

using namespace tavlon;
using tavlon::testing::TempFolder;
using tavlon::testing::waitUntil;
using Kind = ImageDiffViewModel::State::Kind;

namespace {

// Encodes in memory, through a buffer over the returned array. A format Qt has no writer for gives
// an empty array, which the test of clipboard types uses to skip that type.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Clipboard data of another process as the platform offers it: its image data, and an image
// decoded from that data when asked for one.
class ForeignClipboard : public QMimeData {
public:
    explicit ForeignClipboard(const QByteArray& tiff) { setData(QStringLiteral("image/tiff"), tiff); }
    // Lists Qt's own image format although only TIFF bytes are stored. QMimeData::hasImage looks
    // for that format, so it answers true before anything is decoded.
    QStringList formats() const override { return { QStringLiteral("image/tiff"), QStringLiteral("application/x-qt-image") }; }
    bool hasFormat(const QString& format) const override { return formats().contains(format); }

protected:
    // Decoding happens here, when the image format is asked for, and not when the data is set.
    // Code that looks only at the raw TIFF bytes never triggers it.
    QVariant retrieveData(const QString& format, QMetaType type) const override
    {
        if (format == QLatin1String("application/x-qt-image"))
            return QImage::fromData(QMimeData::retrieveData(QStringLiteral("image/tiff"), type).toByteArray());
        return QMimeData::retrieveData(format, type);
    }
};

// Every pixel has its own colour, so a shifted, mirrored or cropped copy compares unequal. Red
// runs from 0 to 5 * 40 = 200 and green from 0 to 3 * 60 = 180, both within a channel's range; the
// corner pixel (5, 3) is (200, 180, 128).
QImage pattern()
{
    QImage image(6, 4, QImage::Format_ARGB32);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            image.setPixelColor(x, y, QColor(x * 40, y * 60, 128));
    return image;
}

} // namespace

TEST(PastedImage, FilesDataAndText)
{
    TempFolder folder;
    const QString png = folder.write("shot.png", encoded(pattern(), "png"));
    const QString text = folder.write("notes.txt", "words");
    const QString svg = folder.write("drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    // The destination carries a text suffix on purpose: a written image takes its folder and base
    // name but ends in .png, so right.txt leads to right.png.
    const QString destination = folder.filePath("right.txt");

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(text), QUrl::fromLocalFile(png)});
    // The result has two layers. An empty outer value means that writing failed, as in the locked
    // folder below; an empty inner value means that nothing on the clipboard was taken. Here the
    // text file is passed over and the image's own path comes back, with no copy made.
    EXPECT_EQ(pastedImageFile(&files, destination).value(), png);
    EXPECT_FALSE(QFile::exists(folder.filePath("right.png")));

    // Copied from another program: "localhost" is this machine, and a path that would name another
    // file (a NUL, bytes that are not UTF-8) is not taken.
    QMimeData localhost;
    // The slash is kept out of the percent-encoding so that the path's separators survive.
    localhost.setUrls({QUrl::fromEncoded("file://localhost" + QUrl::toPercentEncoding(png, "/"))});
    EXPECT_EQ(pastedImageFile(&localhost, destination).value(), png);
    QMimeData malformed;
    // The part before the NUL is the path of the existing PNG, so a reader that cut the path there
    // would find a real image and fail this check.
    malformed.setUrls({QUrl::fromEncoded("file://" + QUrl::toPercentEncoding(png, "/") + "%00.txt"),
        QUrl::fromEncoded("file://" + QUrl::toPercentEncoding(folder.path(), "/") + "/%FF.png")});
    EXPECT_EQ(pastedImageFile(&malformed, destination).value(), std::nullopt);

    QMimeData onlySvg;
    onlySvg.setUrls({QUrl::fromLocalFile(svg), QUrl(QStringLiteral("https://example.invalid/a.png"))});
    EXPECT_EQ(pastedImageFile(&onlySvg, destination).value(), std::nullopt);

    QMimeData data;
    data.setData("image/png", encoded(pattern(), "png"));
    ASSERT_EQ(pastedImageFile(&data, destination).value(), folder.filePath("right.png"));
    QMimeData again;
    // The pixels of this second image are never set, so only its size is compared: 2 by 2 in place
    // of the first paste's 6 by 4.
    again.setData("image/png", encoded(QImage(2, 2, QImage::Format_ARGB32), "png"));
    ASSERT_TRUE(pastedImageFile(&again, destination).value());
    EXPECT_EQ(QImage(folder.filePath("right.png")).size(), QSize(2, 2)); // replaced

    ForeignClipboard tiff(encoded(pattern(), "tiff"));
    const auto fromTiff = pastedImageFile(&tiff, folder.filePath("left.txt")).value();
    ASSERT_EQ(fromTiff, folder.filePath("left.png"));
    // A PNG may be read back in another pixel format than it was made in, and images of different
    // formats do not compare equal, so the result is converted first.
    EXPECT_EQ(QImage(*fromTiff).convertToFormat(QImage::Format_ARGB32), pattern());

    // Data of another type whose blocks declare far more than it holds is not decoded, nor asked
    // for as an image.
    ForeignClipboard lying(tavlon::testing::images::pngDeclaring("tEXt", 1'929'969'701));
    // A precondition: the clipboard must claim to have an image, or the refusal below would show
    // nothing about data being turned down unread.
    ASSERT_TRUE(lying.hasImage());
    std::optional<QString> pastedLie;
    // The measuring call returns only the growth of the peak, so the paste result leaves the
    // lambda through a captured variable.
    const long peakKiB = tavlon::testing::residentPeakIncreaseKiB(
        [&] { pastedLie = pastedImageFile(&lying, folder.filePath("lying.txt")).value(); });
    // A negative value means there was no measurement. It would pass the upper bound below, so it
    // is ruled out first.
    ASSERT_GE(peakKiB, 0) << "the peak could not be measured";
    // The bound is in KiB: 100 * 1024 is 100 MiB, far below the roughly 1.9 GB that the data
    // declares.
    EXPECT_LT(peakKiB, 100 * 1024) << "the declared length was allocated";
    EXPECT_EQ(pastedLie, std::nullopt);
    EXPECT_FALSE(QFile::exists(folder.filePath("lying.png")));

    QMimeData withText;
    withText.setData("image/png", encoded(pattern(), "png"));
    withText.setText("caption");
    EXPECT_EQ(pastedImageFile(&withText, folder.filePath("other.txt")).value(), std::nullopt);

    // Root may write whatever the mode bits say, so the failure can only be provoked as another
    // user. Mode 0500 lets the folder be read and entered, but no file can be created in it.
    if (::geteuid() != 0) {
        QDir(folder.path()).mkpath("locked");
        ::chmod(QFile::encodeName(folder.filePath("locked")).constData(), 0500);
        EXPECT_FALSE(pastedImageFile(&data, folder.filePath("locked/right.txt")).has_value());
        ::chmod(QFile::encodeName(folder.filePath("locked")).constData(), 0700);
    }
}

TEST(PastedImage, FilesThatAreNoImagesLeaveTheImageDataToDecide)
{
    // Copying a drawing or a document from a program can put its file and its rendering on the
    // clipboard: the file is not an image the comparison opens, so the image data decides. Only
    // plain text beside it wins over the data. The written image is the user's alone.
    TempFolder folder;
    const QString svg = folder.write("drawing.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    const QString pdf = folder.write("paper.pdf", "%PDF-1.4\n");
    // A case with written false still expects a successful call, one that declines the data and
    // does not report an error.
    struct Case {
        const char* name;
        QList<QUrl> urls;
        bool withText;
        bool written;
    };
    const Case cases[] = {
        { "an SVG file and its rendering", { QUrl::fromLocalFile(svg) }, false, true },
        { "a PDF file and a web address", { QUrl::fromLocalFile(pdf), QUrl(QStringLiteral("https://example.invalid/a.png")) },
            false, true },
        { "a file, the rendering and text", { QUrl::fromLocalFile(svg) }, true, false },
    };
    int n = 0;
    for (const Case& c : cases) {
        QMimeData pasted;
        pasted.setUrls(c.urls);
        pasted.setData("image/png", encoded(pattern(), "png"));
        if (c.withText)
            pasted.setText("caption");
        // Each case gets its own destination, side0.txt, side1.txt and so on, so a PNG left by one
        // case cannot satisfy the next.
        const QString destination = folder.filePath(QStringLiteral("side%1.txt").arg(n++));
        const auto result = pastedImageFile(&pasted, destination);
        ASSERT_TRUE(result.has_value()) << c.name;
        if (!c.written) {
            EXPECT_EQ(*result, std::nullopt) << c.name;
            continue;
        }
        ASSERT_EQ(*result, QFileInfo(destination).path() + "/" + QFileInfo(destination).completeBaseName() + ".png") << c.name;
        EXPECT_EQ(QImage(**result).convertToFormat(QImage::Format_ARGB32), pattern()) << c.name;
        struct stat info { };
        ASSERT_EQ(::stat(QFile::encodeName(**result).constData(), &info), 0);
        // The mask keeps all permission and special bits, and the match is exact: the owner may
        // read and write, and any bit for group or others fails.
        EXPECT_EQ(info.st_mode & 07777, 0600u) << c.name;
    }
}

TEST(PastedImage, EveryImageTypeOnTheClipboardBecomesThePngItDecodesTo)
{
    // Image data of each type the comparison opens, alone on the clipboard: the written PNG holds
    // the pixels the data decodes to, whatever its type.
    TempFolder folder;
    // Several of the formats below hold no transparency, so the source is made opaque before it is
    // encoded.
    QImage opaque = pattern().convertToFormat(QImage::Format_RGB32);
    // The type offered on the clipboard and the name of Qt's writer are separate, since two of the
    // offered types share the BMP writer.
    struct Case {
        const char* mime;
        const char* format;
    };
    const Case cases[] = { { "image/bmp", "bmp" }, { "image/x-bmp", "bmp" }, { "image/tiff", "tiff" },
        { "image/jpeg", "jpeg" }, { "image/gif", "gif" }, { "image/x-portable-pixmap", "ppm" },
        { "image/webp", "webp" } };
    for (const Case& c : cases) {
        const QByteArray bytes = encoded(opaque, c.format);
        if (bytes.isEmpty())
            continue; // a type this Qt cannot write: nothing to offer
        // The expected pixels come from decoding the encoded bytes, not from the pattern, because
        // JPEG is lossy and GIF reduces colours to a palette.
        const QImage expected = QImage::fromData(bytes);
        ASSERT_FALSE(expected.isNull()) << c.mime;
        QMimeData pasted;
        pasted.setData(QString::fromLatin1(c.mime), bytes);
        // Named after the writer, so both BMP cases lead to bmp.png and the second replaces the
        // file of the first.
        const QString destination = folder.filePath(QStringLiteral("%1.txt").arg(QLatin1String(c.format)));
        const auto result = pastedImageFile(&pasted, destination);
        ASSERT_TRUE(result.has_value()) << c.mime;
        ASSERT_TRUE(result->has_value()) << c.mime << " was not taken";
        const QImage written(**result);
        EXPECT_EQ(written.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32)) << c.mime;
    }
    // Data that claims an image type and decodes to nothing is refused, and nothing is written.
    QMimeData broken;
    broken.setData("image/jpeg", QByteArray("\xff\xd8\xff\xe0 not really", 17));
    const auto refused = pastedImageFile(&broken, folder.filePath("broken.txt"));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, std::nullopt);
    EXPECT_FALSE(QFile::exists(folder.filePath("broken.png")));
}

TEST(ImageDiffView, PlaceholdersAndFillingAScratchSide)
{
    TempFolder base;
    // This override is shared by the whole process. The last line clears it, so that later tests
    // do not go on using this test's temporary folder.
    ApplicationFolders::setBaseDirectoryOverride(base.path());
    DiffSettings settings(base.filePath("settings.json"), std::nullopt);
    auto defaults = UserDefaults::open(base.filePath("defaults.json"));
    // The store's list of recent comparisons is built on the defaults, which are declared earlier
    // and so are destroyed after the store.
    SessionStore store(std::make_shared<RecentComparisons>(*defaults), HistoryStore(base.filePath("History")));
    const QString image = base.write("photo.png", encoded(pattern(), "png"));
    const QString userText = base.write("notes.txt", "words\n");

    // Presents a request, builds a model on the session that became active and shows a view of it.
    // The model is handed out through a parameter because the view is built on it: callers declare
    // the model first, so the view is destroyed before it.
    const auto viewFor = [&](const ComparisonRequest& request, std::unique_ptr<ImageDiffViewModel>& model) {
        store.present(request);
        model = std::make_unique<ImageDiffViewModel>(*store.activeSession(), settings, nullptr, QStringList {"tavlon"});
        auto view = std::make_unique<ImageDiffView>(*model);
        view->show();
        // Waits for any state other than loading, so placeholders count as well as a shown image.
        // The events processed afterwards let queued work reach the widgets before they are read.
        EXPECT_TRUE(waitUntil([&] { return model->state().kind != Kind::loading; }, 10000));
        QApplication::processEvents();
        return view;
    };

    // A user's text file against an image: the mismatch placeholder with its two tiles.
    std::unique_ptr<ImageDiffViewModel> mismatchModel;
    auto mismatch = viewFor(ComparisonRequest::fileDiff(userText, image), mismatchModel);
    // Both files belong to the user, so no side is offered for filling.
    EXPECT_FALSE(mismatch->sideToFill());
    ASSERT_TRUE(mismatch->findChild<QWidget*>("tavlon.image.mismatch")->isVisible());
    EXPECT_EQ(mismatch->findChild<QWidget*>("tavlon.image.tile.a")->findChild<QLabel*>("kind")->text(), "Text");
    EXPECT_EQ(mismatch->findChild<QWidget*>("tavlon.image.tile.b")->findChild<QLabel*>("kind")->text(), "Image");

    // A scratch text side: the paste placeholder, by the request's own order even after a swap.
    const auto scratch = ScratchComparison::make("pasted text\n", "");
    ASSERT_TRUE(scratch.has_value());
    const auto* scratchFiles = scratch->as<ComparisonRequest::FileDiff>();
    std::unique_ptr<ImageDiffViewModel> pasteModel;
    auto paste = viewFor(ComparisonRequest::fileDiff(scratchFiles->left, image), pasteModel);
    ASSERT_EQ(paste->sideToFill(), DiffPane::left);
    EXPECT_EQ(paste->findChild<QLabel*>("tavlon.image.paste.detail")->text(),
        "Paste an image into the left side, or choose a file, and the two compare.");
    pasteModel->swapSides();
    EXPECT_EQ(paste->sideToFill(), DiffPane::left);

    // One counter serves two views: the last one created below adds to it too, so its expected
    // values run on through the test.
    int beeps = 0;
    paste->beep = [&] { ++beeps; };
    QMimeData folderDrop;
    // The folder comes first and causes a beep, yet the drop is accepted because an image follows
    // it.
    folderDrop.setUrls({QUrl::fromLocalFile(base.path()), QUrl::fromLocalFile(image)});
    EXPECT_TRUE(paste->acceptDrop(&folderDrop, DiffPane::left));
    EXPECT_EQ(beeps, 1);
    QMimeData remote;
    // With nothing usable in the drop it is refused, and the beep count rises to 2.
    remote.setUrls({QUrl(QStringLiteral("https://example.invalid/a.png"))});
    EXPECT_FALSE(paste->acceptDrop(&remote, DiffPane::left));
    EXPECT_EQ(beeps, 2);

    // Pasted data stays a scratch file and keeps its caption; a dropped file has none.
    const QUuid before = store.activeSession()->id;
    QMimeData data;
    data.setData("image/png", encoded(pattern(), "png"));
    // The scratch file itself is the destination, so the PNG is written beside it under the same
    // base name.
    const auto written = pastedImageFile(&data, scratchFiles->left).value();
    ASSERT_TRUE(written);
    paste->fillSide(DiffPane::left, *written);
    // A copy, so the checks below read the session as it was right after the fill.
    const ComparisonSession filled = *store.activeSession();
    EXPECT_NE(filled.id, before);
    EXPECT_EQ(filled.labels.left, "Left");
    // The right side is the user's own photo, so it has no caption.
    EXPECT_FALSE(filled.labels.right);
    EXPECT_EQ(filled.request.sideURLs().first, *written);

    std::unique_ptr<ImageDiffViewModel> dropModel;
    auto drop = viewFor(ComparisonRequest::fileDiff(scratchFiles->left, scratchFiles->right), dropModel);
    // The user's own file replaces the left scratch side: that caption goes, while the right side
    // is still scratch and keeps its own.
    drop->fillSide(DiffPane::left, image);
    EXPECT_FALSE(store.activeSession()->labels.left);
    EXPECT_EQ(store.activeSession()->labels.right, "Right");
    std::unique_ptr<ImageDiffViewModel> bothModel;
    auto both = viewFor(ComparisonRequest::fileDiff(scratchFiles->left, scratchFiles->right), bothModel);
    // Pasted data leaves both sides scratch, so the comparison keeps its untitled name.
    both->fillSide(DiffPane::left, *written);
    EXPECT_EQ(store.activeSession()->labels.title, "Untitled Comparison");

    // Dropped by another program: a URL whose path would name another file (a NUL) or that names a
    // share is passed over like a web address, and "localhost" is this machine.
    std::unique_ptr<ImageDiffViewModel> otherModel;
    auto other = viewFor(ComparisonRequest::fileDiff(scratchFiles->left, scratchFiles->right), otherModel);
    other->beep = [&] { ++beeps; };
    const QByteArray encodedImage = QUrl::toPercentEncoding(image, "/");
    QMimeData fromOther;
    // Only the last of the three URLs can be used, so the accepted drop shows that the first two
    // were skipped and did not end the search.
    fromOther.setUrls({QUrl::fromEncoded("file://" + encodedImage + "%00.txt"),
        QUrl::fromEncoded("file://elsewhere" + encodedImage), QUrl::fromEncoded("file://localhost" + encodedImage)});
    EXPECT_TRUE(other->acceptDrop(&fromOther, DiffPane::right));
    // Still 2: skipped URLs make no sound when a usable one follows, unlike the folder dropped
    // earlier.
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(store.activeSession()->request.sideURLs().second, image);
    ApplicationFolders::setBaseDirectoryOverride(QString());
}
