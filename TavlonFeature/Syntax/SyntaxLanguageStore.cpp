/*
 * Keeps the user's language definitions as JSON files in one folder and mirrors them in memory.
 * The folder is the source of truth: install and remove change files and then call reload, which
 * reads everything again, publishes the list to SyntaxLanguage's registry and tells listeners.
 * Changes made outside come in through the folder watch and take the same path, so installed_ is
 * replaced only in reload.
 */
#include "Syntax/SyntaxLanguageStore.h"

#include "Reveal/Workspace.h"
#include "Support/ApplicationFolders.h"
#include "Support/CodePointOrder.h"
#include "Support/Log.h"
#include "Support/Trash.h"
#include "Syntax/LanguageChangeNotifier.h"
#include "Syntax/StoreFiles.h"
#include "Syntax/SyntaxLanguage.h"

#include <QtCore/QCollator>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

#include <algorithm>

namespace tavlon {

namespace {

// A file that can't be read, is over the size limit or doesn't parse gives none, so one bad file
// never stops the others from loading.
std::optional<LanguageDefinition> readDefinition(const QString& path)
{
    const auto bytes = StoreFiles::readRegularFile(path, SyntaxLanguageStore::maximumDefinitionBytes);
    if (!bytes)
        return std::nullopt;
    return LanguageDefinition::parse(*bytes, BuiltInLanguages::fileNameWithoutExtension(path));
}

// Keeps the order of the entries, so comparing two of these lists also notices a changed order.
std::vector<LanguageDefinition> definitionsOf(const std::vector<SyntaxLanguageStore::Installed>& installed)
{
    std::vector<LanguageDefinition> definitions;
    definitions.reserve(installed.size());
    for (const auto& entry : installed)
        definitions.push_back(entry.definition);
    return definitions;
}

} // namespace

QString SyntaxLanguageStore::InstallError::description() const
{
    switch (kind) {
    case Kind::unreadable:
        return QStringLiteral("\u201c%1\u201d isn't a language definition Tavlon can read.").arg(detail);
    case Kind::copyFailed:
        return QStringLiteral("The language couldn't be copied: %1").arg(detail);
    case Kind::noLanguagesDirectory:
        return QStringLiteral("Tavlon couldn't find its Application Support folder.");
    }
    return {};
}

QString SyntaxLanguageStore::InstallError::recoverySuggestion() const
{
    if (kind == Kind::unreadable)
        return QStringLiteral(
            "A definition is a JSON file with an id and at least one file extension or file name it claims.");
    return {};
}

SyntaxLanguageStore::SyntaxLanguageStore(
    std::optional<QString> languagesDirectory, LanguageChangeNotifier* notifier, QObject* parent)
    : QObject(parent)
    , languagesDirectory_(std::move(languagesDirectory))
    , notifier_(notifier ? notifier : &LanguageChangeNotifier::shared())
{
    // Without a folder there is nothing to watch. The watch is a child of the store and goes with
    // it.
    if (languagesDirectory_) {
        watch_ = new StoreFiles::FolderWatch(*languagesDirectory_, [this] {
            // Until the first explicit reload, changes in the folder are ignored, so the watch
            // never triggers the initial load.
            if (hasLoadedOnce_)
                reload();
        }, this);
    }
}

SyntaxLanguageStore& SyntaxLanguageStore::shared()
{
    // Never destroyed: comparisons closed late in shutdown may still ask for languages.
    static SyntaxLanguageStore* store = [] {
        // Loading inside the initializer means that even the first caller gets a filled store.
        auto* made = new SyntaxLanguageStore(defaultLanguagesDirectory());
        made->reload();
        return made;
    }();
    return *store;
}

std::optional<QString> SyntaxLanguageStore::defaultLanguagesDirectory()
{
    const QString folder = ApplicationFolders::applicationSupport(QStringLiteral("Languages"));
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

std::vector<SyntaxLanguageStore::Installed> SyntaxLanguageStore::loadDefinitions() const
{
    std::vector<Installed> loaded;
    if (!languagesDirectory_)
        return loaded;
    QDir folder(*languagesDirectory_);
    QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    // Files are visited in a fixed order, independent of the file system and locale, because the
    // first holder of an id wins: if "a.json" and "b.json" both say "foo", "a.json" is used.
    std::sort(names.begin(), names.end(), precedesInCodePointOrder);
    QStringList seen;
    for (const QString& name : names) {
        if (BuiltInLanguages::pathExtension(name).toLower() != u"json")
            continue;
        const QString path = folder.filePath(name);
        auto definition = readDefinition(path);
        // Only a definition that parsed claims its id, so a damaged "a.json" doesn't hide a good
        // "b.json" with the same id.
        if (!definition || seen.contains(definition->id))
            continue;
        seen.append(definition->id);
        loaded.push_back({ std::move(*definition), path });
    }
    return loaded;
}

void SyntaxLanguageStore::reload()
{
    const std::vector<LanguageDefinition> before = definitionsOf(installed_);
    std::vector<Installed> loaded = loadDefinitions();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Being stable, the sort leaves equal display names in the file name order of loadDefinitions.
    std::stable_sort(loaded.begin(), loaded.end(), [&collator](const Installed& a, const Installed& b) {
        return collator.compare(a.definition.displayName(), b.definition.displayName()) < 0;
    });
    installed_ = std::move(loaded);
    const std::vector<LanguageDefinition> after = definitionsOf(installed_);
    // The registry is replaced before any signal goes out, so a slot that detects a language
    // already sees the new list.
    SyntaxLanguage::setInstalledDefinitions(after);
    // Counts every reload, even one that found nothing new; only the notifier below depends on a
    // real difference.
    ++generation_;
    emit installedChanged();
    emit generationChanged(generation_);
    if (hasLoadedOnce_ && before != after)
        notifier_->post();
    // Set last, so the first load, which always starts from an empty list, doesn't post a language
    // change.
    hasLoadedOnce_ = true;
}

std::expected<SyntaxLanguageStore::Installed, SyntaxLanguageStore::InstallError> SyntaxLanguageStore::install(
    const QString& filePath)
{
    const QString fileName = QFileInfo(filePath).fileName();
    // The file is read once, and the bytes that were parsed are the ones written below, so a
    // source that changes in between can't put unchecked content in the folder.
    const auto bytes = StoreFiles::readRegularFile(filePath, maximumDefinitionBytes);
    if (!bytes || !LanguageDefinition::parse(*bytes, BuiltInLanguages::fileNameWithoutExtension(fileName)))
        return std::unexpected(InstallError { InstallError::Kind::unreadable, fileName });
    if (!languagesDirectory_)
        return std::unexpected(InstallError { InstallError::Kind::noLanguagesDirectory, {} });
    if (auto made = StoreFiles::makeFolder(*languagesDirectory_); !made)
        return std::unexpected(InstallError { InstallError::Kind::copyFailed, made.error() });
    // The name is only a proposal. If it is taken before the write, or all numbers are used up,
    // writeNewFile refuses to overwrite and the install ends as copyFailed.
    const QString destination = StoreFiles::uniqueDestination(fileName, *languagesDirectory_);
    if (auto written = StoreFiles::writeNewFile(destination, *bytes); !written)
        return std::unexpected(InstallError { InstallError::Kind::copyFailed, written.error() });
    qCInfo(TAVLON_LOG("LanguageStore")).noquote() << "Installed" << destination;
    reload();
    // Looked up by path, not id, since an entry with the same id may come from another file. The
    // paths compare equal because both are built from the same folder with QDir::filePath.
    for (const Installed& entry : installed_) {
        if (entry.filePath == destination)
            return entry;
    }
    // Another file that sorts first holds the id; the copy stays where it is.
    return std::unexpected(InstallError { InstallError::Kind::unreadable, fileName });
}

std::expected<SyntaxLanguageStore::Installed, SyntaxLanguageStore::InstallError> SyntaxLanguageStore::installDownloaded(
    const QByteArray& bytes, const QString& fileName)
{
    // This value must outlive the call to install: its destructor deletes the temporary folder,
    // and install has to read the file first.
    auto downloaded = StoreFiles::DownloadedFile::write(bytes, fileName);
    if (!downloaded)
        return std::unexpected(InstallError { InstallError::Kind::copyFailed, downloaded.error() });
    return install(downloaded->path());
}

std::expected<void, QString> SyntaxLanguageStore::remove(const QString& id)
{
    const auto entry = std::find_if(
        installed_.begin(), installed_.end(), [&id](const Installed& e) { return e.definition.id == id; });
    // An unknown id counts as success, since nothing is left to remove.
    if (entry == installed_.end())
        return {};
    if (auto trashed = moveToTrash(entry->filePath); !trashed)
        return trashed;
    // Invalidates entry. Reading the folder again can also bring up another file with the same id
    // that the removed one had kept out.
    reload();
    return {};
}

void SyntaxLanguageStore::revealInFileManager(Workspace& workspace)
{
    if (!languagesDirectory_)
        return;
    // Made on demand so the file manager has something to show before the first install. The
    // result is ignored, and the request goes out either way.
    StoreFiles::makeFolder(*languagesDirectory_);
    workspace.showItems({ QUrl::fromLocalFile(*languagesDirectory_) }, [](bool) {});
}

bool SyntaxLanguageStore::isInstalled(const QString& id) const
{
    // Definition ids are kept in lower case, so "Foo" finds "foo".
    const QString wanted = id.toLower();
    return std::any_of(
        installed_.begin(), installed_.end(), [&wanted](const Installed& e) { return e.definition.id == wanted; });
}

} // namespace tavlon
