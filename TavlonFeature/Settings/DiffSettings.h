#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "Settings/DiffViewMode.h"
#include "DiffOptions.h"
#include "Settings/ImageViewMode.h"
#include "Image/PixelCopyFormat.h"
#include "Review/ReviewListMode.h"
#include "Settings/SettingChoices.h"

#include <array>
#include <memory>
#include <optional>

class QSettings;

namespace tavlon {

// The user's preferences for the whole application: pane font and text size, the default
// presentation of comparisons, merges and image comparisons, whitespace, wrapping, folding,
// gutters, themes, appearance, review lists, folder-comparison exclusions, merge clean-up and
// the terminal application. Main thread only.
//
// Every key is read once, when the store is created (creation writes nothing); a key is
// written whenever its property is set, even to the value it already has, so an absent key
// becomes present. Unreadable values (absent, of the wrong type, an unknown choice) give the
// default; numbers out of range are clamped. Each property has a change signal, emitted only
// when the value differs and after the key is written.
//
// Keys are "dev.hollowmere.tavlon." plus a name, for example "dev.hollowmere.tavlon.diff.fontSize";
// choices are stored as their raw values (see Settings/SettingChoices.h).
class DiffSettings : public QObject {
    Q_OBJECT

public:
    // With `collapseUnchanged` at automatic, a comparison folds only when its longest row list
    // has at least this many rows.
    static constexpr int autoCollapseMinimumRows = 800;
    // The least number of unchanged rows that one fold hides.
    static constexpr int collapseMinimumRun = 10;
    // A comparison is syntax-coloured only when its largest file has at most this many bytes.
    static constexpr qint64 syntaxHighlightingByteLimit = 2097152;
    // The launch argument "-tavlonFontFamily NAME" overrides the stored font family for that run.
    static constexpr char fontFamilyArgument[] = "tavlonFontFamily";
    // The tab widths that the settings offer.
    static constexpr std::array<int, 3> tabWidthChoices { 2, 4, 8 };

    static constexpr double minimumFontSize = 9;
    static constexpr double maximumFontSize = 24;
    static constexpr int minimumTabWidth = 1;
    static constexpr int maximumTabWidth = 16;
    static constexpr int minimumCollapseContext = 0;
    static constexpr int maximumCollapseContext = 25;

    // A store over `defaults`, which must outlive it. An empty override counts as none.
    explicit DiffSettings(QSettings& defaults, std::optional<QString> fontFamilyOverride = launchFontFamilyOverride(),
        QObject* parent = nullptr);
    // A store over its own settings object on the JSON preferences file at `filePath`.
    explicit DiffSettings(const QString& filePath,
        std::optional<QString> fontFamilyOverride = launchFontFamilyOverride(), QObject* parent = nullptr);
    ~DiffSettings() override;

    // The application's store over UserDefaults::standard(), with the launch override; created
    // on first use and kept for the whole run.
    static DiffSettings& shared();

    // The value of "-tavlonFontFamily NAME" among the application's launch arguments; none when
    // absent or empty. Only the launch arguments count, never the stored key.
    static std::optional<QString> launchFontFamilyOverride();
    static std::optional<QString> launchFontFamilyOverride(const QStringList& arguments);

    QSettings& defaults() const { return *defaults_; }
    const std::optional<QString>& fontFamilyOverride() const { return fontFamilyOverride_; }

    // Point size of the comparison and merge panes, 9...24; default 12.
    double fontSize() const { return fontSize_; }
    void setFontSize(double size);

    // Font family of the panes; none (the default) means the system's monospaced font. While a
    // launch override is present, or while the font is being previewed, setting it changes the
    // family for this run only and writes nothing; otherwise no family or an empty one removes
    // the key. Empty text is kept as none.
    const std::optional<QString>& fontFamily() const { return fontFamily_; }
    void setFontFamily(const std::optional<QString>& family);

    // Set by the font picker while the user browses families; not stored, no signal.
    bool isPreviewingFontFamily() const { return isPreviewingFontFamily_; }
    void setPreviewingFontFamily(bool previewing) { isPreviewingFontFamily_ = previewing; }

    // A new comparison opens in a new window instead of a new tab; default false.
    bool opensComparisonsInWindows() const { return opensComparisonsInWindows_; }
    void setOpensComparisonsInWindows(bool value);

    // Unchanged lines are drawn dimmed; default true.
    bool dimUnchangedLines() const { return dimUnchangedLines_; }
    void setDimUnchangedLines(bool value);

    // The whitespace rule of the diffs of comparisons and merges; default exact.
    DiffOptions::Whitespace whitespace() const { return whitespace_; }
    void setWhitespace(DiffOptions::Whitespace value);

    // The line-number gutters are shown; default true.
    bool showLineNumbers() const { return showLineNumbers_; }
    void setShowLineNumbers(bool value);

    // Columns a tab advances in the panes (display only), 1...16; default 4.
    int tabWidth() const { return tabWidth_; }
    void setTabWidth(int width);

    // Presentation of two-file comparisons, merges and image comparisons.
    DiffViewMode viewMode() const { return viewMode_; }
    void setViewMode(DiffViewMode value);
    DiffViewMode mergeViewMode() const { return mergeViewMode_; }
    void setMergeViewMode(DiffViewMode value);
    ImageViewMode imageViewMode() const { return imageViewMode_; }
    void setImageViewMode(ImageViewMode value);

    // Whether long unchanged runs fold (default automatic), and how many unchanged rows stay
    // visible next to each change when they do (0...25, default 3; clamped on reading too).
    CollapseDefault collapseUnchanged() const { return collapseUnchanged_; }
    void setCollapseUnchanged(CollapseDefault value);
    int collapseContext() const { return collapseContext_; }
    void setCollapseContext(int rows);

    // Arrangement of a review's file lists; default grouped.
    ReviewListMode reviewListMode() const { return reviewListMode_; }
    void setReviewListMode(ReviewListMode value);

    // The blame column and the file-history rail; default off.
    bool showsBlame() const { return showsBlame_; }
    void setShowsBlame(bool value);
    bool showsFileHistory() const { return showsFileHistory_; }
    void setShowsFileHistory(bool value);

    // The pixel inspector of image comparisons (default off) and its copy format (default hex).
    bool showsPixelInspector() const { return showsPixelInspector_; }
    void setShowsPixelInspector(bool value);
    PixelCopyFormat pixelCopyFormat() const { return pixelCopyFormat_; }
    void setPixelCopyFormat(PixelCopyFormat value);

    // Syntax colouring; default on.
    bool syntaxHighlighting() const { return syntaxHighlighting_; }
    void setSyntaxHighlighting(bool value);

    // Whether new comparisons soft-wrap (default always); see wrapsByDefault.
    WrapDefault wrapDefault() const { return wrapDefault_; }
    void setWrapDefault(WrapDefault value);

    // Colour themes of the dark and the light appearance; default "__tavlon_default__", the
    // built-in theme. A stored empty text stays empty.
    const QString& themeDarkID() const { return themeDarkID_; }
    void setThemeDarkID(const QString& value);
    const QString& themeLightID() const { return themeLightID_; }
    void setThemeLightID(const QString& value);

    // When the panes draw whitespace marks; default never.
    InvisiblesMode invisibles() const { return invisibles_; }
    void setInvisibles(InvisiblesMode value);

    // Light or dark comparison content; default system.
    AppAppearance appearance() const { return appearance_; }
    void setAppearance(AppAppearance value);

    // The terminal that opens a folder: a key into the table of known terminals, never run as
    // given; default "com.apple.Terminal".
    const QString& terminalBundleID() const { return terminalBundleID_; }
    void setTerminalBundleID(const QString& value);

    // Folder-comparison exclusions (keys of IgnoreRuleDefaultsKey): honour gitignore files
    // (default true), leave node_modules out (default false), further patterns one per line.
    bool respectGitIgnore() const { return respectGitIgnore_; }
    void setRespectGitIgnore(bool value);
    bool excludeNodeModules() const { return excludeNodeModules_; }
    void setExcludeNodeModules(bool value);
    const QString& folderIgnorePatterns() const { return folderIgnorePatterns_; }
    void setFolderIgnorePatterns(const QString& value);

    // Remove the leftovers of git's merge tools when a merge is finished; default true.
    bool cleanupMergeLeftovers() const { return cleanupMergeLeftovers_; }
    void setCleanupMergeLeftovers(bool value);

    // The family the panes should use: fontFamily when it is an installed family (exact name,
    // letter case significant) and fixed-pitch, else none (the system's monospaced font).
    // It changes only with fontFamily (fontFamilyChanged).
    std::optional<QString> resolvedFontFamily() const;

    // Whether a new comparison of a file soft-wraps. `languageIsProse` is none when the file's
    // language is unknown (plain text), else whether that language counts as prose.
    bool wrapsByDefault(std::optional<bool> languageIsProse) const;

    // Whether the installed family is fixed-pitch; false for a family that is not installed.
    static bool isFixedPitchFontFamily(const QString& family);
    // The installed fixed-pitch families, sorted for display (localized, case-insensitive).
    static QStringList fixedPitchFontFamilies();

signals:
    void fontSizeChanged(double fontSize);
    void fontFamilyChanged(const std::optional<QString>& fontFamily);
    void opensComparisonsInWindowsChanged(bool value);
    void dimUnchangedLinesChanged(bool value);
    void whitespaceChanged(tavlon::DiffOptions::Whitespace value);
    void showLineNumbersChanged(bool value);
    void tabWidthChanged(int tabWidth);
    void viewModeChanged(tavlon::DiffViewMode value);
    void mergeViewModeChanged(tavlon::DiffViewMode value);
    void imageViewModeChanged(tavlon::ImageViewMode value);
    void collapseUnchangedChanged(tavlon::CollapseDefault value);
    void collapseContextChanged(int rows);
    void reviewListModeChanged(tavlon::ReviewListMode value);
    void showsBlameChanged(bool value);
    void showsFileHistoryChanged(bool value);
    void showsPixelInspectorChanged(bool value);
    void pixelCopyFormatChanged(tavlon::PixelCopyFormat value);
    void syntaxHighlightingChanged(bool value);
    void wrapDefaultChanged(tavlon::WrapDefault value);
    void themeDarkIDChanged(const QString& value);
    void themeLightIDChanged(const QString& value);
    void invisiblesChanged(tavlon::InvisiblesMode value);
    void appearanceChanged(tavlon::AppAppearance value);
    void terminalBundleIDChanged(const QString& value);
    void respectGitIgnoreChanged(bool value);
    void excludeNodeModulesChanged(bool value);
    void folderIgnorePatternsChanged(const QString& value);
    void cleanupMergeLeftoversChanged(bool value);

private:
    void load();
    template <class T, class... SignalArgs>
    void update(T& field, const T& value, const char* key, void (DiffSettings::*changed)(SignalArgs...));

    std::unique_ptr<QSettings> ownedDefaults_;
    QSettings* defaults_ = nullptr;
    std::optional<QString> fontFamilyOverride_;

    double fontSize_ = 12;
    std::optional<QString> fontFamily_;
    bool isPreviewingFontFamily_ = false;
    bool opensComparisonsInWindows_ = false;
    bool dimUnchangedLines_ = true;
    DiffOptions::Whitespace whitespace_ = DiffOptions::Whitespace::exact;
    bool showLineNumbers_ = true;
    int tabWidth_ = 4;
    DiffViewMode viewMode_ = DiffViewMode::blocks;
    DiffViewMode mergeViewMode_ = DiffViewMode::blocks;
    ImageViewMode imageViewMode_ = ImageViewMode::twoUp;
    CollapseDefault collapseUnchanged_ = CollapseDefault::automatic;
    int collapseContext_ = 3;
    ReviewListMode reviewListMode_ = ReviewListMode::grouped;
    bool showsBlame_ = false;
    bool showsFileHistory_ = false;
    bool showsPixelInspector_ = false;
    PixelCopyFormat pixelCopyFormat_ = PixelCopyFormat::hex;
    bool syntaxHighlighting_ = true;
    WrapDefault wrapDefault_ = WrapDefault::always;
    QString themeDarkID_;
    QString themeLightID_;
    InvisiblesMode invisibles_ = InvisiblesMode::never;
    AppAppearance appearance_ = AppAppearance::system;
    QString terminalBundleID_;
    bool respectGitIgnore_ = true;
    bool excludeNodeModules_ = false;
    QString folderIgnorePatterns_;
    bool cleanupMergeLeftovers_ = true;
};

} // namespace tavlon
