/*
 * Keeps the user's preferences in fields over a QSettings object. Both constructors end in load,
 * which reads the keys through Reader, replaces absent or unusable values with defaults, clamps
 * numbers, and neither writes nor emits. From then on the getters answer from the fields, so a key
 * changed directly in the settings object does not reach them. The setters here go through update,
 * which stores the value, writes its key and then emits the change signal; the font family alone
 * takes its own path, because a launch override or a preview must keep it out of the stored
 * settings.
 */
#include "Settings/DiffSettings.h"

#include "Folder/IgnoreRuleDefaultsKey.h"
#include "Settings/UserDefaults.h"

#include <QtCore/QCollator>
#include <QtCore/QCoreApplication>
#include <QtCore/QSettings>
#include <QtGui/QFontDatabase>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace tavlon {

namespace {

namespace key {
// These names are the stored format: after renaming one, load no longer finds the value saved
// under the old name and falls back to the default. The folder exclusions take their keys from
// IgnoreRuleDefaultsKey instead.
constexpr char fontSize[] = "dev.hollowmere.tavlon.diff.fontSize";
constexpr char fontFamily[] = "dev.hollowmere.tavlon.diff.fontFamily";
constexpr char openInWindows[] = "dev.hollowmere.tavlon.openInWindows";
constexpr char dimUnchangedLines[] = "dev.hollowmere.tavlon.diff.dimUnchangedLines";
constexpr char whitespace[] = "dev.hollowmere.tavlon.diff.whitespace";
constexpr char showLineNumbers[] = "dev.hollowmere.tavlon.diff.showLineNumbers";
constexpr char tabWidth[] = "dev.hollowmere.tavlon.diff.tabWidth";
constexpr char viewMode[] = "dev.hollowmere.tavlon.diff.viewMode";
constexpr char mergeViewMode[] = "dev.hollowmere.tavlon.merge.viewMode";
constexpr char imageViewMode[] = "dev.hollowmere.tavlon.image.viewMode";
constexpr char collapseUnchanged[] = "dev.hollowmere.tavlon.diff.collapseUnchanged";
constexpr char collapseContext[] = "dev.hollowmere.tavlon.diff.collapseContext";
constexpr char reviewListMode[] = "dev.hollowmere.tavlon.review.listMode";
constexpr char showsBlame[] = "dev.hollowmere.tavlon.diff.showsBlame";
constexpr char showsFileHistory[] = "dev.hollowmere.tavlon.diff.showsFileHistory";
constexpr char showsPixelInspector[] = "dev.hollowmere.tavlon.image.showsPixelInspector";
constexpr char pixelCopyFormat[] = "dev.hollowmere.tavlon.image.pixelCopyFormat";
constexpr char syntaxHighlighting[] = "dev.hollowmere.tavlon.diff.syntaxHighlighting";
constexpr char wrapDefault[] = "dev.hollowmere.tavlon.diff.wrapDefault";
constexpr char themeDark[] = "dev.hollowmere.tavlon.diff.themeDark";
constexpr char themeLight[] = "dev.hollowmere.tavlon.diff.themeLight";
constexpr char invisibles[] = "dev.hollowmere.tavlon.diff.invisibles";
constexpr char appearance[] = "dev.hollowmere.tavlon.appearance";
constexpr char terminalBundleID[] = "dev.hollowmere.tavlon.reveal.terminalBundleID";
constexpr char cleanupLeftovers[] = "dev.hollowmere.tavlon.merge.cleanupLeftovers";
} // namespace key

const QString defaultThemeID = QStringLiteral("__tavlon_default__");
const QString defaultTerminalBundleID = QStringLiteral("com.apple.Terminal");
// load passes these as fallbacks and assigns the fields from them, so a changed default must be
// changed here; the initial values in the class are overwritten during construction.
constexpr double defaultFontSize = 12;
constexpr int defaultTabWidth = 4;
constexpr int defaultCollapseContext = 3;

// The value written for each property type: Booleans as Booleans, whole numbers as integers,
// the font size as a double, texts as texts and choices as their raw values.
template <class T> QVariant storedForm(const T& value)
{
    // The branch is settled at compile time, so rawValue is needed only for enum types. What it
    // gives for a choice must be a text that fromRawValue accepts, or Reader::choice would return
    // the fallback on the next start.
    if constexpr (std::is_enum_v<T>)
        return rawValue(value);
    else
        return QVariant::fromValue(value);
}

// Used for reading and for setting, so fontSize_ stays within the limits: 30 becomes 24 and 2
// becomes 9.
double clampedFontSize(double size)
{
    // NaN compares false with both limits, so std::clamp would return it unchanged. It would also
    // differ from itself, and update would then announce a change on every call.
    if (std::isnan(size))
        return defaultFontSize;
    return std::clamp(size, DiffSettings::minimumFontSize, DiffSettings::maximumFontSize);
}

int clampedInteger(qint64 value, int minimum, int maximum)
{
    // Clamping comes before the narrowing to int. A stored 4294967300 read as a tab width gives
    // 16; narrowed first, it would wrap to 4 and pass as valid.
    return int(std::clamp<qint64>(value, minimum, maximum));
}

// Gives "no family" a single form, so that setFontFamily can compare old and new values directly
// and an empty override does not count as one.
std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    if (text && !text->isEmpty())
        return text;
    return std::nullopt;
}

// Typed reading of single keys with a fallback for each. It only borrows the settings object and
// exists just for the duration of load.
class Reader {
public:
    explicit Reader(const QSettings& defaults)
        : defaults_(defaults)
    {
    }

    QVariant value(const char* key) const { return defaults_.value(QLatin1StringView(key)); }

    bool boolean(const char* key, bool fallback) const
    {
        return UserDefaults::storedBool(value(key)).value_or(fallback);
    }
    QString text(const char* key, const QString& fallback) const
    {
        return UserDefaults::storedText(value(key)).value_or(fallback);
    }
    int integer(const char* key, int fallback, int minimum, int maximum) const
    {
        return clampedInteger(UserDefaults::storedInteger(value(key)).value_or(fallback), minimum, maximum);
    }
    // An absent or non-text value reads as the empty text, which no choice accepts.
    template <class E> E choice(const char* key, E fallback) const
    {
        return fromRawValue<E>(UserDefaults::storedText(value(key)).value_or(QString())).value_or(fallback);
    }

private:
    const QSettings& defaults_;
};

} // namespace

// The settings object is borrowed here: ownedDefaults_ stays null and only defaults_ points to it.
DiffSettings::DiffSettings(QSettings& defaults, std::optional<QString> fontFamilyOverride, QObject* parent)
    : QObject(parent)
    , defaults_(&defaults)
    , fontFamilyOverride_(nonEmpty(fontFamilyOverride))
{
    load();
}

// ownedDefaults_ is declared before defaults_ and so is initialised first; swapping the two
// members would make defaults_ read a pointer that is not set yet.
DiffSettings::DiffSettings(const QString& filePath, std::optional<QString> fontFamilyOverride, QObject* parent)
    : QObject(parent)
    , ownedDefaults_(UserDefaults::open(filePath))
    , defaults_(ownedDefaults_.get())
    , fontFamilyOverride_(nonEmpty(fontFamilyOverride))
{
    load();
}

// Defined here because the header only declares QSettings, and destroying the unique_ptr needs the
// complete type.
DiffSettings::~DiffSettings() = default;

DiffSettings& DiffSettings::shared()
{
    // The default argument reads the launch override during the first call, so the application
    // object must exist by then for the argument to count.
    static DiffSettings settings(UserDefaults::standard());
    return settings;
}

std::optional<QString> DiffSettings::launchFontFamilyOverride()
{
    // QCoreApplication::arguments needs an application object; without one there is no override.
    if (!QCoreApplication::instance())
        return std::nullopt;
    return launchFontFamilyOverride(QCoreApplication::arguments());
}

std::optional<QString> DiffSettings::launchFontFamilyOverride(const QStringList& arguments)
{
    return nonEmpty(UserDefaults::argumentValue(arguments, QString::fromLatin1(fontFamilyArgument)));
}

void DiffSettings::load()
{
    // Fields are assigned directly rather than through update, so an out-of-range number stays in
    // the store until its setter runs: a stored tab width of 40 is used as 16 but remains 40
    // there.
    const Reader read(*defaults_);
    fontSize_ = clampedFontSize(UserDefaults::storedDouble(read.value(key::fontSize)).value_or(defaultFontSize));
    // With an override present the stored family is not even read, so it cannot show through
    // during this run.
    fontFamily_
        = fontFamilyOverride_ ? fontFamilyOverride_ : nonEmpty(UserDefaults::storedText(read.value(key::fontFamily)));
    opensComparisonsInWindows_ = UserDefaults::looseBool(read.value(key::openInWindows));
    dimUnchangedLines_ = read.boolean(key::dimUnchangedLines, true);
    whitespace_ = whitespaceFromSettingsText(UserDefaults::storedText(read.value(key::whitespace)).value_or(QString()));
    showLineNumbers_ = read.boolean(key::showLineNumbers, true);
    tabWidth_ = read.integer(key::tabWidth, defaultTabWidth, minimumTabWidth, maximumTabWidth);
    viewMode_ = read.choice(key::viewMode, DiffViewMode::blocks);
    mergeViewMode_ = read.choice(key::mergeViewMode, DiffViewMode::blocks);
    imageViewMode_ = read.choice(key::imageViewMode, ImageViewMode::twoUp);
    collapseUnchanged_ = read.choice(key::collapseUnchanged, CollapseDefault::automatic);
    // Clamped on reading as well: another program may have stored any number, and the fold
    // planning must never receive a negative context.
    collapseContext_
        = read.integer(key::collapseContext, defaultCollapseContext, minimumCollapseContext, maximumCollapseContext);
    reviewListMode_ = read.choice(key::reviewListMode, ReviewListMode::grouped);
    showsBlame_ = read.boolean(key::showsBlame, false);
    showsFileHistory_ = read.boolean(key::showsFileHistory, false);
    showsPixelInspector_ = read.boolean(key::showsPixelInspector, false);
    pixelCopyFormat_ = read.choice(key::pixelCopyFormat, PixelCopyFormat::hex);
    syntaxHighlighting_ = read.boolean(key::syntaxHighlighting, true);
    wrapDefault_ = read.choice(key::wrapDefault, WrapDefault::always);
    themeDarkID_ = read.text(key::themeDark, defaultThemeID);
    themeLightID_ = read.text(key::themeLight, defaultThemeID);
    invisibles_ = read.choice(key::invisibles, InvisiblesMode::never);
    appearance_ = read.choice(key::appearance, AppAppearance::system);
    terminalBundleID_ = read.text(key::terminalBundleID, defaultTerminalBundleID);
    respectGitIgnore_ = read.boolean(IgnoreRuleDefaultsKey::folderRespectGitIgnore, true);
    // Read loosely, as the folder comparison reads it when it builds its rules: the pane's switch
    // shows whether node_modules folders are really left out ("YES" or 1 stored by hand).
    excludeNodeModules_ = UserDefaults::looseBool(read.value(IgnoreRuleDefaultsKey::folderIgnoreNodeModules));
    folderIgnorePatterns_ = read.text(IgnoreRuleDefaultsKey::folderIgnorePatterns, QString());
    cleanupMergeLeftovers_ = read.boolean(key::cleanupLeftovers, true);
}

// Stores the value, writes the key whether or not the value changed, then announces a change.
template <class T, class... SignalArgs>
void DiffSettings::update(T& field, const T& value, const char* key, void (DiffSettings::*changed)(SignalArgs...))
{
    // Compared before the assignment, which would otherwise make the two equal. Setters clamp
    // first, so setTabWidth(20) on a width of 16 writes 16 again and emits nothing.
    const bool differs = !(field == value);
    field = value;
    // Written before the signal goes out, so that a slot reading the key finds the new value.
    // SignalArgs is deduced apart from T because some signals take a value and others a const
    // reference.
    defaults_->setValue(QLatin1StringView(key), storedForm(field));
    if (differs)
        emit(this->*changed)(field);
}

void DiffSettings::setFontSize(double size)
{
    update(fontSize_, clampedFontSize(size), key::fontSize, &DiffSettings::fontSizeChanged);
}

// Does not use update, since having no family means removing the key, and since some choices must
// not be written at all.
void DiffSettings::setFontFamily(const std::optional<QString>& family)
{
    const std::optional<QString> value = nonEmpty(family);
    const bool differs = value != fontFamily_;
    fontFamily_ = value;
    // With a launch override or during a preview the choice lasts for this run only.
    if (!fontFamilyOverride_ && !isPreviewingFontFamily_) {
        // This runs even when the family is unchanged. Ending a preview writes nothing by itself,
        // so to keep the previewed family the caller clears the preview flag and then sets the
        // family again: the key is written although no signal follows.
        if (fontFamily_)
            defaults_->setValue(QLatin1StringView(key::fontFamily), *fontFamily_);
        else
            defaults_->remove(QLatin1StringView(key::fontFamily));
    }
    if (differs)
        emit fontFamilyChanged(fontFamily_);
}

void DiffSettings::setOpensComparisonsInWindows(bool value)
{
    // Writes a real Boolean, replacing whatever loose form load accepted for this key.
    update(opensComparisonsInWindows_, value, key::openInWindows, &DiffSettings::opensComparisonsInWindowsChanged);
}

void DiffSettings::setDimUnchangedLines(bool value)
{
    update(dimUnchangedLines_, value, key::dimUnchangedLines, &DiffSettings::dimUnchangedLinesChanged);
}

void DiffSettings::setWhitespace(DiffOptions::Whitespace value)
{
    update(whitespace_, value, key::whitespace, &DiffSettings::whitespaceChanged);
}

void DiffSettings::setShowLineNumbers(bool value)
{
    update(showLineNumbers_, value, key::showLineNumbers, &DiffSettings::showLineNumbersChanged);
}

void DiffSettings::setTabWidth(int width)
{
    update(tabWidth_, clampedInteger(width, minimumTabWidth, maximumTabWidth), key::tabWidth,
        &DiffSettings::tabWidthChanged);
}

void DiffSettings::setViewMode(DiffViewMode value)
{
    update(viewMode_, value, key::viewMode, &DiffSettings::viewModeChanged);
}

// Merges share the type of viewMode but have their own key and signal, so changing one leaves the
// other alone.
void DiffSettings::setMergeViewMode(DiffViewMode value)
{
    update(mergeViewMode_, value, key::mergeViewMode, &DiffSettings::mergeViewModeChanged);
}

void DiffSettings::setImageViewMode(ImageViewMode value)
{
    update(imageViewMode_, value, key::imageViewMode, &DiffSettings::imageViewModeChanged);
}

void DiffSettings::setCollapseUnchanged(CollapseDefault value)
{
    update(collapseUnchanged_, value, key::collapseUnchanged, &DiffSettings::collapseUnchangedChanged);
}

void DiffSettings::setCollapseContext(int rows)
{
    // Zero is a valid context, so -5 becomes 0 and 40 becomes 25.
    update(collapseContext_, clampedInteger(rows, minimumCollapseContext, maximumCollapseContext), key::collapseContext,
        &DiffSettings::collapseContextChanged);
}

void DiffSettings::setReviewListMode(ReviewListMode value)
{
    update(reviewListMode_, value, key::reviewListMode, &DiffSettings::reviewListModeChanged);
}

void DiffSettings::setShowsBlame(bool value)
{
    update(showsBlame_, value, key::showsBlame, &DiffSettings::showsBlameChanged);
}

void DiffSettings::setShowsFileHistory(bool value)
{
    update(showsFileHistory_, value, key::showsFileHistory, &DiffSettings::showsFileHistoryChanged);
}

void DiffSettings::setShowsPixelInspector(bool value)
{
    update(showsPixelInspector_, value, key::showsPixelInspector, &DiffSettings::showsPixelInspectorChanged);
}

void DiffSettings::setPixelCopyFormat(PixelCopyFormat value)
{
    update(pixelCopyFormat_, value, key::pixelCopyFormat, &DiffSettings::pixelCopyFormatChanged);
}

void DiffSettings::setSyntaxHighlighting(bool value)
{
    update(syntaxHighlighting_, value, key::syntaxHighlighting, &DiffSettings::syntaxHighlightingChanged);
}

void DiffSettings::setWrapDefault(WrapDefault value)
{
    update(wrapDefault_, value, key::wrapDefault, &DiffSettings::wrapDefaultChanged);
}

void DiffSettings::setThemeDarkID(const QString& value)
{
    // An empty text is stored as it is, unlike an empty font family, which removes its key.
    update(themeDarkID_, value, key::themeDark, &DiffSettings::themeDarkIDChanged);
}

void DiffSettings::setThemeLightID(const QString& value)
{
    update(themeLightID_, value, key::themeLight, &DiffSettings::themeLightIDChanged);
}

void DiffSettings::setInvisibles(InvisiblesMode value)
{
    update(invisibles_, value, key::invisibles, &DiffSettings::invisiblesChanged);
}

void DiffSettings::setAppearance(AppAppearance value)
{
    update(appearance_, value, key::appearance, &DiffSettings::appearanceChanged);
}

void DiffSettings::setTerminalBundleID(const QString& value)
{
    update(terminalBundleID_, value, key::terminalBundleID, &DiffSettings::terminalBundleIDChanged);
}

void DiffSettings::setRespectGitIgnore(bool value)
{
    // The key belongs to the folder comparison's rules, so its name must stay the one in
    // IgnoreRuleDefaultsKey.
    update(respectGitIgnore_, value, IgnoreRuleDefaultsKey::folderRespectGitIgnore,
        &DiffSettings::respectGitIgnoreChanged);
}

void DiffSettings::setExcludeNodeModules(bool value)
{
    update(excludeNodeModules_, value, IgnoreRuleDefaultsKey::folderIgnoreNodeModules,
        &DiffSettings::excludeNodeModulesChanged);
}

void DiffSettings::setFolderIgnorePatterns(const QString& value)
{
    // The patterns are kept as one text, without splitting or trimming.
    update(folderIgnorePatterns_, value, IgnoreRuleDefaultsKey::folderIgnorePatterns,
        &DiffSettings::folderIgnorePatternsChanged);
}

void DiffSettings::setCleanupMergeLeftovers(bool value)
{
    update(cleanupMergeLeftovers_, value, key::cleanupLeftovers, &DiffSettings::cleanupMergeLeftoversChanged);
}

std::optional<QString> DiffSettings::resolvedFontFamily() const
{
    if (!fontFamily_)
        return std::nullopt;
    // Only the result falls back to none; fontFamily_ and its key keep the user's choice, which
    // takes effect again once such a family is installed. The check asks the font database on each
    // call, and that needs a running QGuiApplication.
    if (!isFixedPitchFontFamily(*fontFamily_))
        return std::nullopt;
    return fontFamily_;
}

bool DiffSettings::wrapsByDefault(std::optional<bool> languageIsProse) const
{
    // There is no default label, so compilers can warn when a new WrapDefault value lacks a case.
    switch (wrapDefault_) {
    case WrapDefault::always:
        return true;
    case WrapDefault::never:
        return false;
    case WrapDefault::prose:
        // Plain text of unknown language wraps like prose: none gives true, while a known language
        // that is not prose gives false.
        return languageIsProse.value_or(true);
    }
    // Reached only if wrapDefault_ holds a value outside the enumerators; it then acts like
    // always.
    return true;
}

// A family counts only under its installed name, letter case included: a name that the font
// database would merely match to some other family is not installed.
bool DiffSettings::isFixedPitchFontFamily(const QString& family)
{
    return !family.isEmpty() && QFontDatabase::families().contains(family, Qt::CaseSensitive)
        && QFontDatabase::isFixedPitch(family);
}

QStringList DiffSettings::fixedPitchFontFamilies()
{
    QStringList families;
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family))
            families.append(family);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The comparison must be strictly less, as the sort requires. Names the collator holds equal,
    // such as two differing only in letter case, keep the order of the font database.
    std::stable_sort(families.begin(), families.end(),
        [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return families;
}

} // namespace tavlon
