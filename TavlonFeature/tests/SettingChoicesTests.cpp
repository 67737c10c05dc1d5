/*
 * Checks how the settings enumerations turn into text and back: a case is written with rawValue
 * and read again with fromRawValue, and text that matches no case exactly gives nullopt. The
 * whitespace reader is the exception, since it answers exact where the others answer nothing. The
 * last test pins case order, some titles and the colour scheme of an appearance. The tests share
 * no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "Settings/DiffViewMode.h"
#include "Settings/ImageViewMode.h"
#include "Image/PixelCopyFormat.h"
#include "Review/ReviewListMode.h"
#include "Settings/SettingChoices.h"

using namespace tavlon;

namespace {

// Covers just what allCases returns, so a case left out of that list goes unchecked. Two cases
// with the same text would fail here, because the text can give back only one of them.
template <class E> void expectEveryCaseRoundTrips()
{
    for (const E value : allCases<E>()) {
        const QString text = rawValue(value);
        EXPECT_FALSE(text.isEmpty());
        EXPECT_EQ(fromRawValue<E>(text), value) << text.toStdString();
    }
}

} // namespace

TEST(SettingChoices, EveryCaseOfTheNineEnumerationsRoundTrips)
{
    expectEveryCaseRoundTrips<InvisiblesMode>();
    expectEveryCaseRoundTrips<AppAppearance>();
    expectEveryCaseRoundTrips<CollapseDefault>();
    expectEveryCaseRoundTrips<WrapDefault>();
    expectEveryCaseRoundTrips<DiffOptions::Whitespace>();
    expectEveryCaseRoundTrips<DiffViewMode>();
    expectEveryCaseRoundTrips<ImageViewMode>();
    expectEveryCaseRoundTrips<ReviewListMode>();
    expectEveryCaseRoundTrips<PixelCopyFormat>();
    // For exact, a pass could also come from the reader's fallback; the other cases prove that the
    // text is really read.
    for (const auto whitespace : allCases<DiffOptions::Whitespace>())
        EXPECT_EQ(whitespaceFromSettingsText(rawValue(whitespace)), whitespace);
}

TEST(SettingChoices, ParsingIsExactAndCaseSensitive)
{
    EXPECT_EQ(fromRawValue<WrapDefault>(u"always"), WrapDefault::always);
    EXPECT_EQ(fromRawValue<CollapseDefault>(u"always"), CollapseDefault::always);
    EXPECT_EQ(fromRawValue<InvisiblesMode>(u"always"), InvisiblesMode::always);
    EXPECT_EQ(fromRawValue<AppAppearance>(u"system"), AppAppearance::system);
    // A parser that trimmed spaces or ignored case would return always for the first four texts.
    for (const char* text : { "Always", "ALWAYS", " always", "always ", "" }) {
        const QString s = QString::fromUtf8(text);
        EXPECT_EQ(fromRawValue<WrapDefault>(s), std::nullopt) << text;
        EXPECT_EQ(fromRawValue<CollapseDefault>(s), std::nullopt) << text;
        EXPECT_EQ(fromRawValue<InvisiblesMode>(s), std::nullopt) << text;
    }
    for (const char* text : { "", "Fluid", "twoup", "Tree", "HEX", "swiftui" }) {
        const QString s = QString::fromUtf8(text);
        EXPECT_EQ(fromRawValue<DiffViewMode>(s), std::nullopt) << text;
        EXPECT_EQ(fromRawValue<ImageViewMode>(s), std::nullopt) << text;
        EXPECT_EQ(fromRawValue<ReviewListMode>(s), std::nullopt) << text;
        EXPECT_EQ(fromRawValue<PixelCopyFormat>(s), std::nullopt) << text;
        EXPECT_EQ(fromRawValue<AppAppearance>(s), std::nullopt) << text;
    }
}

TEST(SettingChoices, WhitespaceReaderFallsBackToExact)
{
    struct Case {
        const char* text;
        DiffOptions::Whitespace expected;
    };
    // "ignoreall" differs from an accepted text by one capital and still gives exact, so unknown
    // text ends as a usable value, not as nullopt.
    const Case cases[] = {
        { "ignoreTrailing", DiffOptions::Whitespace::ignoreTrailing },
        { "ignoreAll", DiffOptions::Whitespace::ignoreAll },
        { "exact", DiffOptions::Whitespace::exact },
        { "IgnoreTrailing", DiffOptions::Whitespace::exact },
        { "ignoreall", DiffOptions::Whitespace::exact },
        { "", DiffOptions::Whitespace::exact },
        { "whatever", DiffOptions::Whitespace::exact },
    };
    for (const Case& c : cases)
        EXPECT_EQ(whitespaceFromSettingsText(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(SettingChoices, CaseOrderTitlesAndColorScheme)
{
    // The size is part of std::array's type, so an added case stops this from compiling and a
    // moved one fails the comparison. The outer parentheses keep the commas from splitting the
    // macro's arguments.
    EXPECT_EQ(allCases<WrapDefault>(), (std::array { WrapDefault::prose, WrapDefault::always, WrapDefault::never }));
    EXPECT_EQ(allCases<CollapseDefault>(),
        (std::array { CollapseDefault::automatic, CollapseDefault::always, CollapseDefault::never }));
    EXPECT_EQ(allCases<ImageViewMode>(),
        (std::array { ImageViewMode::twoUp, ImageViewMode::difference, ImageViewMode::onion, ImageViewMode::split }));

    EXPECT_EQ(title(CollapseDefault::automatic), QStringLiteral("On large files"));
    EXPECT_EQ(title(WrapDefault::prose), QStringLiteral("Prose files only"));
    EXPECT_EQ(title(DiffOptions::Whitespace::ignoreTrailing), QStringLiteral("Ignore Trailing"));
    EXPECT_EQ(title(PixelCopyFormat::components), QStringLiteral("RGBA Values"));
    EXPECT_EQ(title(ImageViewMode::onion), QStringLiteral("Onion skin"));

    // nullopt means that no scheme is forced.
    EXPECT_EQ(colorScheme(AppAppearance::system), std::nullopt);
    EXPECT_EQ(colorScheme(AppAppearance::light), Appearance::light);
    EXPECT_EQ(colorScheme(AppAppearance::dark), Appearance::dark);
}
