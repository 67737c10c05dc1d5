// Every symbol the interface asks for has an icon, also on a desktop without an icon theme (and
// under the offscreen platform, which has none): no blank buttons.
#include <gtest/gtest.h>

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtGui/QIcon>

#include "TestLocations.h"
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
    tavlon::testing::forEachSourceFile(QStringLiteral(TAVLON_FEATURE_SOURCE_DIR), [&](const QString&, const QString& text) {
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

} // namespace
} // namespace tavlon
