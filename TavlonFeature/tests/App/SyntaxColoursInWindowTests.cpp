// Syntax colours as a user meets them in the comparison window: the side panes and the unified
// pane draw the active theme's token colours, a language chosen in the bottom bar re-colours, and
// a new theme shows at the next repaint without opening the files again.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMenu>

#include "AppWindowFixture.h"
#include "Comparison/ComparisonBottomBar.h"
#include "Settings/DiffSettings.h"
#include "Syntax/SyntaxThemeStore.h"

namespace tavlon {
namespace {

using testing::AppWindowTest;
using testing::ScopedEnvironmentVariable;
using testing::waitUntil;

// The accent is set apart, so that only keywords are drawn in the keyword colour.
QByteArray darkTheme(const char* name, const char* keyword)
{
    return QStringLiteral(R"({"name": "%1", "type": "dark", "colors": {"editor.background": "#101010",
        "focusBorder": "#3060a0"},
        "tokenColors": [{"scope": "keyword", "settings": {"foreground": "%2"}}]})")
        .arg(QString::fromUtf8(name), QString::fromUtf8(keyword))
        .toUtf8();
}

// How many pixels of the pane are drawn in (about) `color`: glyph cores keep their colour.
int pixelsOf(DiffTextView& pane, const QColor& color)
{
    QImage image(pane.viewport()->size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    pane.viewport()->render(&image);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) < 40 && std::abs(pixel.green() - color.green()) < 40
                && std::abs(pixel.blue() - color.blue()) < 40)
                ++count;
        }
    }
    return count;
}

class SyntaxColoursInWindow : public AppWindowTest {
protected:
    void SetUp() override
    {
        AppWindowTest::SetUp();
        write(QStringLiteral("Themes/green.json"), darkTheme("Green Keys", "#00ff00"));
        write(QStringLiteral("Themes/magenta.json"), darkTheme("Magenta Keys", "#ff00ff"));
        themeSettings.emplace(workspace->filePath(QStringLiteral("theme-preferences.json")), std::nullopt);
    }
    // The window, then a store of the test's themes with green keywords active (the token colours
    // are the process's, last applied by any store).
    void showWindowWithThemes()
    {
        showWindow();
        themeStore
            = std::make_unique<SyntaxThemeStore>(*themeSettings, workspace->filePath(QStringLiteral("Themes")), false);
        themeStore->selectDarkTheme(QStringLiteral("green"));
    }
    void TearDown() override
    {
        AppWindowTest::TearDown();
        themeStore.reset();
    }

    ScopedEnvironmentVariable appearance { "TAVLON_FORCE_APPEARANCE", "dark" };
    std::optional<DiffSettings> themeSettings;
    std::unique_ptr<SyntaxThemeStore> themeStore;
};

const QColor green(0, 255, 0);
const QColor magenta(255, 0, 255);

TEST_F(SyntaxColoursInWindow, SplitAndUnifiedPanesDrawTheThemesColoursAndANewThemeAtTheNextRepaint)
{
    showWindowWithThemes();
    ASSERT_TRUE(open(write(QStringLiteral("a.c"), "return 1;\nreturn 2;\n"),
        write(QStringLiteral("b.c"), "return 1;\nreturn 3;\n")));
    DiffTextView* left = pane(QStringLiteral("tavlon.diff.leftPane"));
    DiffTextView* right = pane(QStringLiteral("tavlon.diff.rightPane"));
    ASSERT_TRUE(left && right);
    EXPECT_TRUE(waitUntil([&] { return pixelsOf(*left, green) > 0; })) << "keywords of the first file";
    EXPECT_GT(pixelsOf(*right, green), 0) << "keywords of the second file";

    themeStore->selectDarkTheme(QStringLiteral("magenta"));
    EXPECT_GT(pixelsOf(*left, magenta), 0) << "the new theme at the next repaint";
    EXPECT_EQ(pixelsOf(*left, green), 0);

    window->findChild<QAbstractButton*>(QStringLiteral("tavlon.diff.viewMode.unified"))->click();
    DiffTextView* unified = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (unified = pane(QStringLiteral("tavlon.diff.unifiedPane"))) != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return pixelsOf(*unified, magenta) > 0; })) << "the unified pane too";
}

TEST_F(SyntaxColoursInWindow, ALanguageChosenInTheBottomBarColoursAgain)
{
    showWindowWithThemes();
    // Python's keywords are plain words in C.
    ASSERT_TRUE(open(write(QStringLiteral("a.c"), "def f(): pass\n"), write(QStringLiteral("b.c"), "def g(): pass\n")));
    DiffTextView* left = pane(QStringLiteral("tavlon.diff.leftPane"));
    ASSERT_TRUE(left);
    EXPECT_EQ(pixelsOf(*left, green), 0);

    auto* menu = window->findChild<SyntaxLanguageMenu*>(QStringLiteral("tavlon.diff.language"));
    ASSERT_TRUE(menu);
    menu->rebuild();
    QAction* python = nullptr;
    for (QAction* action : menu->languageMenu()->actions()) {
        if (action->text() == QStringLiteral("Python"))
            python = action;
    }
    ASSERT_TRUE(python);
    python->trigger();
    EXPECT_TRUE(waitUntil([&] {
        left = pane(QStringLiteral("tavlon.diff.leftPane"));
        return left && pixelsOf(*left, green) > 0;
    }));
}

} // namespace
} // namespace tavlon
