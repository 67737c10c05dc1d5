// Every symbol the interface asks for has an icon, also on a desktop without an icon theme (and
// under the offscreen platform, which has none): no blank buttons.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QSet>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtGui/QPolygonF>
#include <QtWidgets/QApplication>

#include "BuildLocations.h"
#include "Chrome/ChromeSymbol.h"
#include "Chrome/SymbolIcon.h"
#include "Support/InterfaceSources.h"

namespace tavlon {
namespace {

// The symbol names the sources pass to the icon functions and the widgets that take a symbol.
QSet<QString> symbolsInTheSources()
{
    const QList<QRegularExpression> patterns {
        // The first argument of the functions and widgets that take a symbol name first.
        QRegularExpression(
            QStringLiteral(R"re(\b(?:chromeSymbol|symbolIcon|chromeSymbolLabel|tintedIcon|makeItem|)re"
                           R"re(FooterToggle|FooterStepper|symbolButton)\(\s*(?:QStringLiteral|QLatin1String)\("([^"]+)"\))re")),
        // One of two symbols by a condition.
        QRegularExpression(QStringLiteral(
            R"re(\b(?:chromeSymbol|symbolIcon)\(\s*[^;,]*?\?\s*QStringLiteral\("([^"]+)"\)\s*:\s*QStringLiteral\("([^"]+)"\))re")),
        // A title, then the symbol.
        QRegularExpression(
            QStringLiteral(R"re(\b(?:makeNotice|makeBorderedButton)\([^;]*?,\s*QStringLiteral\("([^"]+)"\))re")),
        // Placeholder pages: a name, then the symbol.
        QRegularExpression(QStringLiteral(
            R"re(\bplaceholderPage\([^;]*?QStringLiteral\("tavlon\.[^"]+"\),\s*QStringLiteral\("([^"]+)"\))re")),
        // Header icons and the settings window's tabs.
        QRegularExpression(QStringLiteral(R"re(\.icon\s*=\s*QStringLiteral\("([^"]+)"\))re")),
        QRegularExpression(
            QStringLiteral(R"re(\{\s*QStringLiteral\("[A-Z][^"]*"\),\s*QStringLiteral\("([^"]+)"\),\s*Tab::)re")),
    };
    // Functions that answer a symbol for a state.
    const QRegularExpression symbolFunction(
        QStringLiteral(R"re(QString\s+(?:\w+::)?(?:symbol|iconSymbol)\([^)]*\)\s*\{(.*?)\n\})re"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression literal(QStringLiteral(R"re(QStringLiteral\("([^"]+)"\))re"));

    QSet<QString> found;
    tavlon::testing::forEachSourceFile(tavlon::testing::sourcePath("TavlonFeature"), [&](const QString&, const QString& text) {
        for (const QRegularExpression& pattern : patterns) {
            for (auto it = pattern.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                for (int group = 1; group <= match.lastCapturedIndex(); ++group)
                    found.insert(match.captured(group));
            }
        }
        for (auto it = symbolFunction.globalMatch(text); it.hasNext();) {
            const QString body = it.next().captured(1);
            for (auto inner = literal.globalMatch(body); inner.hasNext();)
                found.insert(inner.next().captured(1));
        }
    });
    return found;
}

TEST(SymbolIcon, EverySymbolTheSourcesAskForHasAnIconWithoutAnIconTheme)
{
    QIcon::setThemeName(QString());
    QIcon::setThemeSearchPaths({});
    const QStringList known = knownSymbols();

    const QSet<QString> used = symbolsInTheSources();
    // The scan finds the symbols of the bars, the toolbar, the load pages and the settings tabs.
    for (const char* sample : { "list.number", "chevron.left", "info.circle", "arrow.turn.down.left", "doc.text",
             "rectangle.split.2x1", "gearshape", "plus.square", "photo" })
        EXPECT_TRUE(used.contains(QLatin1String(sample))) << sample;
    for (const QString& symbol : used)
        EXPECT_TRUE(known.contains(symbol)) << "no icon row for " << symbol.toStdString();

    for (const QString& symbol : known) {
        EXPECT_FALSE(symbolIcon(symbol).isNull()) << symbol.toStdString();
        const QIcon chrome = chromeSymbol(symbol, Qt::black, 16);
        EXPECT_FALSE(chrome.isNull()) << symbol.toStdString();
        EXPECT_FALSE(chrome.pixmap(16, 16).toImage().isNull()) << symbol.toStdString();
    }
    EXPECT_TRUE(symbolIcon(QStringLiteral("no.such.symbol")).isNull());
}

// The lightest and darkest lightness of the visible pixels of an icon drawn at 16 px.
std::pair<int, int> lightnessRange(const QIcon& icon)
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, image.rect());
    painter.end();
    int lightest = -1;
    int darkest = 256;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 200)
                continue;
            lightest = std::max(lightest, pixel.lightness());
            darkest = std::min(darkest, pixel.lightness());
        }
    return { lightest, darkest };
}

// A plain dark symbol (the desktop theme's symbolic icons) is drawn in the palette's text colour
// in the dark appearance, so it does not vanish into the background; a coloured icon, and every
// icon in the light appearance, is drawn as it is.
TEST(SymbolIcon, ASingleColourSymbolTakesTheTextColourInTheDarkAppearance)
{
    // An icon theme of two icons: a dark grey arrow, as symbolic themes draw them, and a red folder.
    QTemporaryDir themes;
    ASSERT_TRUE(themes.isValid());
    QDir(themes.path()).mkpath(QStringLiteral("probe/16x16/actions"));
    QFile index(themes.filePath(QStringLiteral("probe/index.theme")));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=probe\nDirectories=16x16/actions\n\n[16x16/actions]\nSize=16\nType=Fixed\n");
    index.close();
    const auto drawIcon = [&](const char* name, QColor color) {
        QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPolygon(QPolygonF({ QPointF(8, 2), QPointF(14, 13), QPointF(2, 13) }));
        painter.end();
        ASSERT_TRUE(image.save(themes.filePath(QStringLiteral("probe/16x16/actions/%1.png").arg(QLatin1String(name)))));
    };
    drawIcon("go-up", QColor(46, 52, 54));
    drawIcon("folder", QColor(200, 30, 30));
    QIcon::setThemeSearchPaths({ themes.path() });
    QIcon::setThemeName(QStringLiteral("probe"));

    const QPalette before = QApplication::palette();
    const QIcon arrow = symbolIcon(QStringLiteral("chevron.up"));
    const QIcon folder = symbolIcon(QStringLiteral("folder"));
    const auto [lightLightest, lightDarkest] = lightnessRange(arrow);
    ASSERT_GE(lightLightest, 0) << "the arrow draws nothing opaque";
    EXPECT_LT(lightLightest, 100);
    const QImage folderLight = folder.pixmap(16, 16).toImage();

    QPalette dark = before;
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        dark.setColor(group, QPalette::Window, QColor(30, 30, 30));
        dark.setColor(group, QPalette::WindowText, QColor(235, 235, 235));
        dark.setColor(group, QPalette::Base, QColor(20, 20, 20));
        dark.setColor(group, QPalette::Text, QColor(235, 235, 235));
    }
    QApplication::setPalette(dark);
    const auto [darkLightest, darkDarkest] = lightnessRange(arrow);
    const QImage folderDark = folder.pixmap(16, 16).toImage();
    QApplication::setPalette(before);
    QIcon::setThemeName(QString());
    QIcon::setThemeSearchPaths({});

    EXPECT_GT(darkDarkest, 180) << "a dark pixel stays on a dark background";
    EXPECT_EQ(folderDark, folderLight);
}

} // namespace
} // namespace tavlon
