// Every text of the settings window, the onboarding sheet and the About dialog is readable in both
// appearances: the colour its palette gives it, over the background it is drawn on, reaches a
// contrast of 4.5:1 (WCAG AA for body text). Disabled texts are exempt, as WCAG has them.

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTabWidget>

#include <cmath>

#include "Preferences/SettingsWindow.h"
#include "Preferences/PreferencesTestSupport.h"
#include "Settings/UserDefaults.h"
#include "Support/Appearance.h"
#include "Welcome/OnboardingModel.h"
#include "Welcome/WelcomeSheet.h"
#include "Windows/AboutDialog.h"
#include "Windows/WindowChrome.h"

using namespace tavlon;
using tavlon::testing::PreferencesFixture;
using tavlon::testing::ScopedEnvironment;

namespace {

// Relative luminance as WCAG defines it: the sRGB channels are made linear, then weighted by how
// bright they appear. Black gives 0 and white gives 1.
double luminance(const QColor& color)
{
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

// Blends `top` over `below`, which is taken as opaque; the result is opaque too. Black with an
// alpha of 0.5 over white gives 0.5 in each channel.
QColor over(const QColor& top, const QColor& below)
{
    const double alpha = top.alphaF();
    const auto mix = [alpha](double a, double b) { return a * alpha + b * (1 - alpha); };
    return QColor::fromRgbF(float(mix(top.redF(), below.redF())), float(mix(top.greenF(), below.greenF())),
        float(mix(top.blueF(), below.blueF())));
}

// The colour a widget's text is drawn on: the nearest widget (itself included) that fills its
// background, blended down to the window's.
QColor backgroundOf(const QWidget* widget)
{
    QList<QColor> layers;
    for (const QWidget* at = widget; at; at = at->parentWidget()) {
        // A window counts even without autoFillBackground, since Qt paints its background from the
        // palette anyway.
        if (at->autoFillBackground() || at->isWindow()) {
            // Prepended, so the outermost layer comes first and the loop below can blend upwards
            // from it. The Active group is named because the window may not have the focus during
            // a test.
            layers.prepend(at->palette().color(QPalette::Active, at->backgroundRole()));
            // An opaque layer hides whatever lies beneath it, so the search can stop.
            if (layers.front().alpha() == 255)
                break;
        }
    }
    QColor result = Qt::white;
    for (const QColor& layer : layers)
        result = over(layer, result);
    return result;
}

// The texts of `root` (shown) that are below 4.5:1, as "name or text: ratio".
QStringList lowContrastTexts(const QWidget* root)
{
    QStringList low;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        // isVisible is false for labels on pages not currently shown, so a caller has to bring up
        // each page before calling this.
        if (!label->isVisible() || !label->isEnabled() || label->text().trimmed().isEmpty())
            continue;
        const QColor background = backgroundOf(label);
        // The text colour may be translucent as well, so it is blended with its background before
        // measuring.
        const QColor text = over(label->palette().color(QPalette::Active, label->foregroundRole()), background);
        // WCAG adds 0.05 to both luminances and divides the lighter by the darker: black on white
        // gives 1.05 / 0.05 = 21, whichever of the two is the text.
        const double a = luminance(text) + 0.05;
        const double b = luminance(background) + 0.05;
        const double ratio = std::max(a, b) / std::min(a, b);
        if (ratio < 4.5)
            low << QStringLiteral("%1 \"%2\": %3 (%4 on %5)")
                       .arg(label->objectName(), label->text().left(40))
                       .arg(ratio, 0, 'f', 2)
                       .arg(text.name(), background.name());
    }
    return low;
}

class AppearanceContrast : public ::testing::TestWithParam<Appearance> {
protected:
    void SetUp() override
    {
        forced.assign("TAVLON_FORCE_APPEARANCE", GetParam() == Appearance::dark ? "dark" : "light");
        // The palette belongs to the whole application, so it is saved here and put back in
        // TearDown; otherwise it would carry over into later tests.
        desktop = QApplication::palette();
        QApplication::setPalette(WindowChrome::schemePalette(desktop, GetParam()));
    }
    void TearDown() override { QApplication::setPalette(desktop); }

    ScopedEnvironment forced;
    QPalette desktop;
};

TEST_P(AppearanceContrast, SettingsOnboardingAndAboutTextsAreReadable)
{
    PreferencesFixture f;
    // Assigned again once the fixture exists, so that the parameter's value is the one in force.
    // The assertion confirms this before any window is built.
    forced.assign("TAVLON_FORCE_APPEARANCE", GetParam() == Appearance::dark ? "dark" : "light");
    ASSERT_EQ(currentAppearance(), GetParam());
    const PreferenceServices services = f.services();
    SettingsWindow settings(f.navigator, [&](SettingsNavigator::Tab tab) { return makePreferencePane(tab, services); });
    settings.present();
    for (int index = 0; index < settings.tabs()->count(); ++index) {
        // Selecting a tab makes its labels visible, and the short wait lets pending events run
        // before the colours are read.
        settings.tabs()->setCurrentIndex(index);
        QTest::qWait(20);
        const QStringList low = lowContrastTexts(settings.tabs()->currentWidget());
        EXPECT_TRUE(low.isEmpty()) << settings.tabs()->tabText(index).toStdString() << ": "
                                   << low.join(QStringLiteral("; ")).toStdString();
    }

    auto defaults = UserDefaults::open(f.folder.filePath(QStringLiteral("onboarding.json")));
    OnboardingModel onboarding(*defaults);
    // Declared before the sheet, so the sheet is destroyed first and takes itself off its parent.
    // The other way round the window would delete a child that lives on the stack.
    QWidget window;
    window.resize(900, 640);
    window.show();
    WelcomeSheet sheet(onboarding, f.navigator, &window);
    sheet.show();
    for (int page = 0; page < WelcomeSheet::pageCount; ++page) {
        sheet.setPage(page);
        QTest::qWait(20);
        const QStringList low = lowContrastTexts(&sheet);
        EXPECT_TRUE(low.isEmpty()) << "onboarding page " << page << ": " << low.join(QStringLiteral("; ")).toStdString();
    }

    AboutDialog about;
    about.show();
    QTest::qWait(20);
    const QStringList low = lowContrastTexts(&about);
    EXPECT_TRUE(low.isEmpty()) << "About: " << low.join(QStringLiteral("; ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(BothAppearances, AppearanceContrast, ::testing::Values(Appearance::light, Appearance::dark),
    [](const ::testing::TestParamInfo<Appearance>& info) {
        // Gives the two runs readable names, ending in Dark and Light instead of an index.
        return info.param == Appearance::dark ? std::string("Dark") : std::string("Light");
    });

} // namespace
