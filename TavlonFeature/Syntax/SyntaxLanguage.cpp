/*
 * Builds language values, answers questions about them and detects a file's language from a
 * process-wide list of installed definitions. The list sits behind an atomic shared pointer:
 * setInstalledDefinitions swaps in a new immutable vector, and a reader keeps the one it loaded
 * alive for as long as it holds the pointer. Detection asks that list first and falls back to the
 * built-in tables.
 */
#include "Syntax/SyntaxLanguage.h"

#include "Support/CodePointOrder.h"
#include "Syntax/LanguageDefinition.h"

#include <QtCore/QCollator>

#include <algorithm>
#include <atomic>

namespace tavlon {

namespace {

using Registry = std::shared_ptr<const std::vector<LanguageDefinition>>;

std::atomic<Registry>& registry()
{
    // Starts as an empty list rather than a null pointer, so readers can dereference what they
    // load without a test, even before the first store.
    static std::atomic<Registry> installed { std::make_shared<const std::vector<LanguageDefinition>>() };
    return installed;
}

void sortByDisplayName(std::vector<SyntaxLanguage>& languages)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<std::pair<QString, SyntaxLanguage>> named;
    named.reserve(languages.size());
    // Each name is worked out once here, not at every comparison. It is complete before the pair's
    // constructor moves the language away.
    for (SyntaxLanguage& language : languages)
        named.emplace_back(language.displayName(), std::move(language));
    std::stable_sort(named.begin(), named.end(),
        [&collator](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });
    languages.clear();
    for (auto& entry : named)
        languages.push_back(std::move(entry.second));
}

} // namespace

SyntaxLanguage SyntaxLanguage::builtIn(BuiltInLanguage language)
{
    return { Kind::builtIn, BuiltInLanguages::rawValue(language), nullptr };
}

SyntaxLanguage SyntaxLanguage::custom(LanguageDefinition definition)
{
    // Copied before the definition is moved into the shared pointer.
    QString id = definition.id;
    return { Kind::custom, std::move(id), std::make_shared<const LanguageDefinition>(std::move(definition)) };
}

std::optional<BuiltInLanguage> SyntaxLanguage::builtInLanguage() const
{
    if (kind != Kind::builtIn)
        return std::nullopt;
    return BuiltInLanguages::fromRawValue(identifier);
}

QString SyntaxLanguage::displayName() const
{
    if (definition)
        return definition->displayName();
    if (const auto language = builtInLanguage())
        return BuiltInLanguages::displayName(*language);
    // Reached without a definition when the value isn't built-in or its identifier matches no
    // built-in language.
    return humanizedIdentifier(identifier);
}

bool SyntaxLanguage::isProse() const
{
    if (!definition)
        return builtInLanguage() == BuiltInLanguage::markdown;
    // An explicit value wins in both directions: a definition based on Markdown with prose set to
    // false isn't prose.
    if (definition->prose)
        return *definition->prose;
    return definition->basedOnLanguage() == BuiltInLanguage::markdown;
}

std::optional<SyntaxLanguage> SyntaxLanguage::detect(const QString& fileName, const std::optional<QString>& firstLine)
{
    if (auto definition = installedMatch(fileName))
        return custom(std::move(*definition));
    if (const auto language = BuiltInLanguages::detect(fileName, firstLine))
        return builtIn(*language);
    return std::nullopt;
}

std::optional<LanguageDefinition> SyntaxLanguage::installedMatch(const QString& fileName)
{
    // Holding the pointer keeps the vector alive while best points into it, even if another thread
    // replaces the list meanwhile. The result is copied out before the pointer is released.
    const Registry definitions = installedDefinitions();
    const LanguageDefinition* best = nullptr;
    std::int64_t bestScore = 0;
    for (const LanguageDefinition& definition : *definitions) {
        const auto score = definition.matchScore(fileName);
        if (!score)
            continue;
        // The first match is taken whatever its score, so bestScore's starting 0 is no threshold.
        // With scores 5, 7 and 7 for the ids "b", "z" and "a", the choice goes from "b" to "z" to
        // "a", whatever order the list is in.
        if (!best || *score > bestScore || (*score == bestScore && precedesInCodePointOrder(definition.id, best->id))) {
            best = &definition;
            bestScore = *score;
        }
    }
    if (!best)
        return std::nullopt;
    return *best;
}

std::vector<SyntaxLanguage> SyntaxLanguage::allBuiltIn()
{
    std::vector<SyntaxLanguage> languages;
    for (BuiltInLanguage language : BuiltInLanguages::allCases())
        languages.push_back(builtIn(language));
    sortByDisplayName(languages);
    return languages;
}

std::vector<SyntaxLanguage> SyntaxLanguage::allInstalled()
{
    std::vector<SyntaxLanguage> languages;
    for (const LanguageDefinition& definition : *installedDefinitions())
        languages.push_back(custom(definition));
    sortByDisplayName(languages);
    return languages;
}

std::shared_ptr<const std::vector<LanguageDefinition>> SyntaxLanguage::installedDefinitions()
{
    return registry().load();
}

void SyntaxLanguage::setInstalledDefinitions(std::vector<LanguageDefinition> definitions)
{
    // The vector is complete before the pointer is swapped; earlier readers go on with the old
    // one, which is freed when the last of them lets go.
    registry().store(std::make_shared<const std::vector<LanguageDefinition>>(std::move(definitions)));
}

} // namespace tavlon
