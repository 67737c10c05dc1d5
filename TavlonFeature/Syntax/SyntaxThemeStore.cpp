/*
 * Keeps the loaded colour themes in step with two folders and turns the chosen or previewed pair
 * into the colours that views paint with. Loading fills the theme table and the sorted menu
 * choices; applying looks up one theme per side in that table, overwrites the shared ThemePalette
 * and the token colour table, and raises the generation. A change to the files must therefore
 * reload before it applies, while a change of setting, preview or system palette only needs
 * applying. Installing and removing change the user folder first, then run both steps themselves.
 */
#include "Syntax/SyntaxThemeStore.h"

#include "Reveal/Workspace.h"
#include "Settings/DiffSettings.h"
#include "Support/ApplicationFolders.h"
#include "Support/CodePointOrder.h"
#include "Support/Log.h"
#include "Support/Trash.h"
#include "Syntax/BuiltInLanguage.h"
#include "Syntax/StoreFiles.h"
#include "Syntax/ThemePalette.h"

#include <QtCore/QCollator>
#include <QtCore/QDir>
#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>

#include <algorithm>

namespace tavlon {

namespace {

// One table for the whole process, so activeTokenColors can hand it out without a store. It starts
// as a copy of the defaults and is later overwritten in place: a reference to it stays valid and
// shows the colours applied last.
std::array<std::optional<DynamicColor>, tokenClassCount>& tokenColors()
{
    static std::array<std::optional<DynamicColor>, tokenClassCount> colors = SyntaxTheme::defaultTokenColors();
    return colors;
}

// The files of a folder with one of the extensions, in code-point order of their names.
QStringList themeFiles(const QString& folder, std::initializer_list<const char16_t*> extensions)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    names.erase(std::remove_if(names.begin(), names.end(),
                    [&extensions](const QString& name) {
                        // The name's extension is lowered before comparing, so callers must pass
                        // the accepted ones in lower case: "tmtheme" then also matches ".tmTheme".
                        const QString extension = BuiltInLanguages::pathExtension(name).toLower();
                        return std::none_of(extensions.begin(), extensions.end(),
                            [&extension](const char16_t* accepted) { return extension == QStringView(accepted); });
                    }),
        names.end());
    std::sort(names.begin(), names.end(), precedesInCodePointOrder);
    QStringList paths;
    for (const QString& name : names)
        paths.append(QDir(folder).filePath(name));
    return paths;
}

// Each side takes its theme's colour for the class, else the built-in one, independently of the
// other side. If both sides end up empty the class has no colour of its own. If just one does, it
// is filled with that side's text colour, since a DynamicColor needs both: with no built-in
// colour, a dark theme giving red and a light theme giving nothing, the result is the light text
// colour and red.
std::optional<DynamicColor> tokenColor(const std::optional<SyntaxTheme>& light, const std::optional<SyntaxTheme>& dark,
    std::size_t index, const QColor& lightText, const QColor& darkText)
{
    const std::optional<DynamicColor>& fallback = SyntaxTheme::defaultTokenColors()[index];
    std::optional<QColor> darkValue = dark ? dark->resolvedColors[index] : std::nullopt;
    std::optional<QColor> lightValue = light ? light->resolvedColors[index] : std::nullopt;
    if (!darkValue && fallback)
        darkValue = fallback->dark;
    if (!lightValue && fallback)
        lightValue = fallback->light;
    if (!darkValue && !lightValue)
        return std::nullopt;
    return DynamicColor(lightValue.value_or(lightText), darkValue.value_or(darkText));
}

} // namespace

QString SyntaxThemeStore::InstallError::description() const
{
    switch (kind) {
    case Kind::unreadable:
        return QStringLiteral("\u201c%1\u201d isn't a theme Tavlon can read.").arg(detail);
    case Kind::tooLarge:
        return SyntaxTheme::tooLargeText(detail, size);
    case Kind::includeFailed:
        // The include resolver's own description, already complete, so it gets no wrapping
        // sentence.
        return detail;
    case Kind::copyFailed:
        return QStringLiteral("The theme couldn't be copied: %1").arg(detail);
    case Kind::noThemesDirectory:
        return QStringLiteral("Tavlon couldn't find its Application Support folder.");
    }
    return {};
}

// Empty for the other kinds, so a caller has to cope with having no suggestion to show.
QString SyntaxThemeStore::InstallError::recoverySuggestion() const
{
    if (kind == Kind::unreadable)
        return QStringLiteral("Tavlon reads VS Code / shiki theme JSON and TextMate .tmTheme files.");
    if (kind == Kind::includeFailed)
        return QStringLiteral("Keep the files a theme includes in the same folder as the theme, then add it again.");
    return {};
}

const QString& SyntaxThemeStore::defaultThemeID()
{
    static const QString id = QStringLiteral("__tavlon_default__");
    return id;
}

const ThemeChoice& SyntaxThemeStore::defaultChoice()
{
    static const ThemeChoice choice { defaultThemeID(), QStringLiteral("Tavlon Default"), std::nullopt, false,
        std::nullopt };
    return choice;
}

SyntaxThemeStore::SyntaxThemeStore(DiffSettings& settings, std::optional<QString> themesDirectory, bool removesToTrash,
    QString shippedFolder, QObject* parent)
    : QObject(parent)
    , settings_(settings)
    , themesDirectory_(std::move(themesDirectory))
    , removesToTrash_(removesToTrash)
    , shippedFolder_(std::move(shippedFolder))
{
    // Loading comes first because applying looks the active themes up among those loaded.
    reload();
    applyActiveThemes();
    if (themesDirectory_) {
        watch_ = new StoreFiles::FolderWatch(*themesDirectory_, [this] {
            reload();
            applyActiveThemes();
        }, this);
    }
    // Qt 6.4 tells of a switch between light and dark only through a new application palette.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

SyntaxThemeStore::~SyntaxThemeStore() = default;

SyntaxThemeStore& SyntaxThemeStore::shared()
{
    // Never destroyed: windows closed late in shutdown still paint with the palette.
    static SyntaxThemeStore* store = new SyntaxThemeStore(DiffSettings::shared(), defaultThemesDirectory());
    return *store;
}

std::optional<QString> SyntaxThemeStore::defaultThemesDirectory()
{
    const QString folder = ApplicationFolders::applicationSupport(QStringLiteral("Themes"));
    // An empty path becomes none, on which the constructor sets up no folder watch and install
    // reports noThemesDirectory.
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

void SyntaxThemeStore::reload()
{
    // Filled aside and moved in at the end, so themes_ goes from the old set to the new one in one
    // step. themesChanged goes out before the choices are rebuilt: a slot it calls directly still
    // sees the old choices().
    QHash<QString, SyntaxTheme> loaded;
    // A file that is no theme (damaged, half copied, another program's) is left out of the menus,
    // never in the way of the others.
    const auto load = [&loaded](const QString& path, SyntaxTheme::Source source) {
        // Checked before parsing, so an oversized file is never parsed here; one of exactly the
        // maximum size still passes.
        if (const QFileInfo file(path); file.isFile() && file.size() > SyntaxTheme::maximumFileBytes) {
            qCWarning(TAVLON_LOG("SyntaxThemeStore")).noquote()
                << QStringLiteral("Skipped %1: %2").arg(path, SyntaxTheme::tooLargeText(file.fileName(), file.size()));
            return;
        }
        if (auto theme = SyntaxTheme::parse(path, source)) {
            // Inserting replaces an entry with the same id, so of two files that give one id the
            // later loaded wins. Within a folder that is the later name in code-point order, which
            // keeps the outcome the same on every load.
            loaded.insert(theme->id, std::move(*theme));
            return;
        }
        // A theme that lives mostly in a file it includes reads as no theme when that include is
        // refused: the log says which include and why, as adding the theme would.
        const auto resolved = SyntaxTheme::resolvedIncludes(path);
        qCWarning(TAVLON_LOG("SyntaxThemeStore")).noquote() << QStringLiteral("Skipped %1: %2").arg(path,
            resolved ? QStringLiteral("not a theme Tavlon can read") : resolved.error().description());
    };
    // Shipped themes go in before the user's, so a user theme with the same id takes the place of
    // the shipped one.
    for (const QString& path : themeFiles(shippedFolder_, { u"json" }))
        load(path, SyntaxTheme::Source::bundled);
    if (themesDirectory_) {
        for (const QString& path : themeFiles(*themesDirectory_, { u"json", u"jsonc", u"tmtheme" }))
            load(path, SyntaxTheme::Source::user);
    }
    themes_ = std::move(loaded);
    emit themesChanged();
    rebuildChoices();
}

void SyntaxThemeStore::rebuildChoices()
{
    std::vector<ThemeChoice> made;
    for (const SyntaxTheme& theme : themes_)
        made.push_back(
            { theme.id, theme.name, theme.appearance, theme.source == SyntaxTheme::Source::user, theme.filePath });
    // Hash order is arbitrary: ids settle the order of equal names, so the menus never reshuffle.
    std::sort(made.begin(), made.end(), [](const ThemeChoice& a, const ThemeChoice& b) { return a.id < b.id; });
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The sort must be stable to keep the id order among names the collator holds equal: "dusk"
    // with id "b" and "Dusk" with id "a" come out as a, then b.
    std::stable_sort(made.begin(), made.end(),
        [&collator](const ThemeChoice& a, const ThemeChoice& b) { return collator.compare(a.name, b.name) < 0; });
    // Put in front only after sorting, so that the default heads the list whatever the themes are
    // called.
    made.insert(made.begin(), defaultChoice());
    // A reload that leaves the list the same raises no choicesChanged, though themesChanged has
    // already gone out.
    if (made == choices_)
        return;
    choices_ = std::move(made);
    emit choicesChanged();
}

// A preview wins over the setting even when it names no loaded theme, so previewing the default
// choice gives none instead of the chosen theme. An id left in the settings after its file has
// gone also gives none, and the callers fall back to system and built-in colours.
std::optional<SyntaxTheme> SyntaxThemeStore::activeTheme(
    const std::optional<QString>& preview, const QString& chosen) const
{
    const auto found = themes_.constFind(preview.value_or(chosen));
    if (found == themes_.cend())
        return std::nullopt;
    return *found;
}

void SyntaxThemeStore::applyActiveThemes()
{
    std::optional<SyntaxTheme> dark = activeTheme(previewDarkID_, settings_.themeDarkID());
    std::optional<SyntaxTheme> light = activeTheme(previewLightID_, settings_.themeLightID());
    std::optional<Appearance> forced;
    // A fixed appearance puts that side's theme in both slots and sets forced, so both halves of
    // each colour pair start from the same theme and system side. Under the light setting the
    // chosen dark theme, or its preview, has no effect.
    if (settings_.appearance() == AppAppearance::light) {
        dark = light;
        forced = Appearance::light;
    } else if (settings_.appearance() == AppAppearance::dark) {
        light = dark;
        forced = Appearance::dark;
    }
    // Assigned into the shared object, so references to the palette stay valid and see the new
    // colours.
    ThemePalette::shared() = ThemePalette::applying(light, dark, forced);

    // The text colours stand in where a token class is coloured on one side only. With a forced
    // appearance both calls ask for the same side.
    const QColor lightText = ThemePalette::systemColor(QPalette::Text, forced.value_or(Appearance::light));
    const QColor darkText = ThemePalette::systemColor(QPalette::Text, forced.value_or(Appearance::dark));
    auto& table = tokenColors();
    for (std::size_t index = 0; index < table.size(); ++index)
        table[index] = tokenColor(light, dark, index, lightText, darkText);

    // Raised last, once palette and table both hold the new colours, because views repaint on this
    // signal.
    ++generation_;
    emit generationChanged(generation_);
}

const std::array<std::optional<DynamicColor>, tokenClassCount>& SyntaxThemeStore::activeTokenColors()
{
    return tokenColors();
}

std::vector<ThemeChoice> SyntaxThemeStore::userInstalledChoices() const
{
    std::vector<ThemeChoice> picked;
    std::copy_if(choices_.begin(), choices_.end(), std::back_inserter(picked),
        [](const ThemeChoice& choice) { return choice.isUserInstalled; });
    return picked;
}

std::vector<ThemeChoice> SyntaxThemeStore::shippedChoices() const
{
    std::vector<ThemeChoice> picked;
    // The default choice is not user installed either, so it has to be excluded by its id.
    std::copy_if(choices_.begin(), choices_.end(), std::back_inserter(picked),
        [](const ThemeChoice& choice) { return !choice.isUserInstalled && choice.id != defaultThemeID(); });
    return picked;
}

std::vector<ThemeChoice> SyntaxThemeStore::choices(SyntaxTheme::Appearance appearance) const
{
    std::vector<ThemeChoice> picked { defaultChoice() };
    // The default choice has no appearance and so never matches here; it was put in by hand above
    // and is not listed twice.
    std::copy_if(choices_.begin(), choices_.end(), std::back_inserter(picked),
        [appearance](const ThemeChoice& choice) { return choice.appearance == appearance; });
    return picked;
}

// Checks everything about the picked file before touching the themes folder, so a refused theme
// leaves nothing behind there. The order of the checks decides which error the user sees: size,
// then includes, then readability, then the folder.
std::expected<ThemeChoice, SyntaxThemeStore::InstallError> SyntaxThemeStore::install(const QString& filePath)
{
    const QFileInfo picked(filePath);
    const QString fileName = picked.fileName();
    if (picked.isFile() && picked.size() > SyntaxTheme::maximumFileBytes)
        return std::unexpected(InstallError { InstallError::Kind::tooLarge, fileName, picked.size() });
    // The files a theme includes stay where they are: the stored theme holds them, so that it
    // reads the same from the themes folder, where they are not. A theme that lives mostly in a
    // file it includes is told by that file, not as unreadable.
    const auto resolved = SyntaxTheme::resolvedIncludes(filePath);
    if (!resolved)
        return std::unexpected(InstallError { InstallError::Kind::includeFailed, resolved.error().description() });
    if (!SyntaxTheme::parse(filePath, SyntaxTheme::Source::user))
        return std::unexpected(InstallError { InstallError::Kind::unreadable, fileName });
    if (!themesDirectory_)
        return std::unexpected(InstallError { InstallError::Kind::noThemesDirectory, {} });
    if (auto made = StoreFiles::makeFolder(*themesDirectory_); !made)
        return std::unexpected(InstallError { InstallError::Kind::copyFailed, made.error() });
    QByteArray bytes;
    // A merged document is written out as new JSON; without one, the file's own bytes are stored
    // unchanged.
    if (*resolved) {
        bytes = QJsonDocument(**resolved).toJson(QJsonDocument::Indented);
        // Merging can pass the limit although the picked file alone did not, and reload would skip
        // a stored file that large.
        if (bytes.size() > SyntaxTheme::maximumFileBytes)
            return std::unexpected(InstallError { InstallError::Kind::tooLarge, fileName, bytes.size() });
    } else {
        const auto read = StoreFiles::readRegularFile(filePath, SyntaxTheme::maximumFileBytes);
        if (!read)
            return std::unexpected(InstallError { InstallError::Kind::copyFailed, read.error() });
        bytes = *read;
    }
    const QString destination = StoreFiles::uniqueDestination(fileName, *themesDirectory_);
    if (auto written = StoreFiles::writeNewFile(destination, bytes); !written)
        return std::unexpected(InstallError { InstallError::Kind::copyFailed, written.error() });
    qCInfo(TAVLON_LOG("ThemeStore")).noquote() << "Installed" << destination;
    // The new theme must be loaded before its choice can be found in choices_ below.
    reload();
    applyActiveThemes();
    // The id comes from the stored copy, not the picked file, because the copy is what reload has
    // just loaded.
    const auto copied = SyntaxTheme::parse(destination, SyntaxTheme::Source::user);
    if (copied) {
        for (const ThemeChoice& choice : choices_) {
            if (choice.id == copied->id)
                return choice;
        }
    }
    return std::unexpected(InstallError { InstallError::Kind::unreadable, fileName });
}

std::expected<ThemeChoice, SyntaxThemeStore::InstallError> SyntaxThemeStore::installDownloaded(
    const QByteArray& bytes, const QString& fileName)
{
    auto downloaded = StoreFiles::DownloadedFile::write(bytes, fileName);
    if (!downloaded)
        return std::unexpected(InstallError { InstallError::Kind::copyFailed, downloaded.error() });
    // install reads the file by its path, so the downloaded object has to stay in scope until it
    // returns.
    return install(downloaded->path());
}

// An id that is unknown, shipped or the default counts as success and changes nothing. If the file
// can't be removed, the error returns before settings or themes are touched.
std::expected<void, QString> SyntaxThemeStore::remove(const QString& id)
{
    const auto choice = std::find_if(
        choices_.begin(), choices_.end(), [&id](const ThemeChoice& candidate) { return candidate.id == id; });
    if (choice == choices_.end() || !choice->isUserInstalled || !choice->filePath)
        return {};
    // Copied out of the choice, because reload replaces choices_ and would leave the iterator
    // dangling. The id may likewise refer into that list, so it is not used after the reload.
    const QString path = *choice->filePath;
    if (removesToTrash_) {
        if (auto trashed = moveToTrash(path); !trashed)
            return trashed;
    } else if (QFile file(path); !file.remove()) {
        return std::unexpected(file.errorString());
    }
    // One theme can be chosen for both sides, so each setting is checked by itself. This comes
    // before applying, which reads the settings.
    if (settings_.themeDarkID() == id)
        settings_.setThemeDarkID(defaultThemeID());
    if (settings_.themeLightID() == id)
        settings_.setThemeLightID(defaultThemeID());
    reload();
    applyActiveThemes();
    return {};
}

void SyntaxThemeStore::revealInFileManager(Workspace& workspace)
{
    if (!themesDirectory_)
        return;
    // Made first so that there is a folder to show even before a theme was installed.
    StoreFiles::makeFolder(*themesDirectory_);
    workspace.showItems({ QUrl::fromLocalFile(*themesDirectory_) }, [](bool) {});
}

void SyntaxThemeStore::selectDarkTheme(const QString& id)
{
    // A preview takes precedence over the setting, so leaving it set would hide the theme just
    // chosen. The light side's preview is left alone.
    previewDarkID_.reset();
    settings_.setThemeDarkID(id);
    applyActiveThemes();
}

void SyntaxThemeStore::selectLightTheme(const QString& id)
{
    previewLightID_.reset();
    settings_.setThemeLightID(id);
    applyActiveThemes();
}

void SyntaxThemeStore::endPreview()
{
    // With no preview set the colours are already right, and applying would raise the generation
    // and repaint for nothing.
    if (!previewDarkID_ && !previewLightID_)
        return;
    previewDarkID_.reset();
    previewLightID_.reset();
    applyActiveThemes();
}

bool SyntaxThemeStore::eventFilter(QObject* watched, QEvent* event)
{
    // System colours are read when themes are applied, not when views paint, so a new application
    // palette means applying again. The event itself is passed on.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        applyActiveThemes();
    return QObject::eventFilter(watched, event);
}

} // namespace tavlon
