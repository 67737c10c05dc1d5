/*
 * Compiles gitignore-style lines into an ordered rule list and tests paths against it. The
 * constructor, fromPatterns and adding send each line through parseRule, which drops blanks and
 * comments; isIgnored then walks the list front to back and lets the last match decide, so append
 * order is precedence. It judges only the entry it is given: with the built-ins alone, ".git" as a
 * folder is excluded but the file ".git/config" is not, so a walker has to skip an excluded
 * folder's contents itself.
 */
#include "Folder/IgnoreRuleSet.h"

#include <QtCore/QSettings>

#include "Folder/GitIgnoreFile.h"
#include "Folder/GlobPattern.h"
#include "Settings/UserDefaults.h"

namespace tavlon {

const QStringList& IgnoreRuleSet::builtInPatterns()
{
    static const QStringList patterns {
        QStringLiteral(".git/"), QStringLiteral(".DS_Store"), QStringLiteral(".hg/"), QStringLiteral(".svn/")};
    return patterns;
}

IgnoreRuleSet::IgnoreRuleSet(const QStringList& userPatterns, bool excludeNodeModules, bool respectsGitIgnore)
{
    QStringList patterns = builtInPatterns();
    if (excludeNodeModules)
        patterns.push_back(nodeModulesPattern());
    patterns += userPatterns;
    *this = fromPatterns(patterns, respectsGitIgnore);
}

IgnoreRuleSet IgnoreRuleSet::fromPatterns(const QStringList& patterns, bool respectsGitIgnore)
{
    IgnoreRuleSet set;
    set.respectsGitIgnore_ = respectsGitIgnore;
    for (const QString& pattern : patterns) {
        if (auto rule = parseRule(pattern, QString()))
            set.rules_.push_back(std::move(*rule));
    }
    return set;
}

IgnoreRuleSet IgnoreRuleSet::fromDefaults(const QSettings& defaults)
{
    const bool nodeModules = UserDefaults::looseBool(defaults.value(QLatin1StringView(DefaultsKey::folderIgnoreNodeModules)));
    const bool respects =
        UserDefaults::storedBool(defaults.value(QLatin1StringView(DefaultsKey::folderRespectGitIgnore))).value_or(true);
    const QString text =
        UserDefaults::storedText(defaults.value(QLatin1StringView(DefaultsKey::folderIgnorePatterns))).value_or(QString());
    return IgnoreRuleSet(GitIgnoreFile::splitLines(text), nodeModules, respects);
}

const IgnoreRuleSet& IgnoreRuleSet::minimal()
{
    static const IgnoreRuleSet set = IgnoreRuleSet(QStringList(), false, false);
    return set;
}

IgnoreRuleSet IgnoreRuleSet::adding(const QStringList& gitIgnoreLines, const QString& scope) const
{
    const QString trimmedScope = scope.startsWith(u'/') ? scope.mid(1) : scope;
    IgnoreRuleSet extended = *this;
    bool added = false;
    for (const QString& line : gitIgnoreLines) {
        if (auto rule = parseRule(line, trimmedScope)) {
            extended.rules_.push_back(std::move(*rule));
            added = true;
        }
    }
    return added ? extended : *this;
}

std::optional<IgnoreRuleSet::Rule> IgnoreRuleSet::parseRule(QString text, const QString& scope)
{
    // A space after a backslash is kept, so "a\" followed by two spaces loses just the last one.
    while (text.endsWith(u' ') && !text.endsWith(QStringView(u"\\ ")))
        text.chop(1);
    if (text.isEmpty() || text.startsWith(u'#'))
        return std::nullopt;
    // Unescaped only after the comment test, or a pattern for a name starting with "#" would be
    // dropped as a comment.
    if (text.startsWith(QStringView(u"\\#")))
        text.remove(0, 1);
    Rule rule;
    rule.negated = text.startsWith(u'!');
    if (rule.negated || text.startsWith(QStringView(u"\\!")))
        text.remove(0, 1);
    if (text.isEmpty())
        return std::nullopt;
    // Stripped before the anchoring test, so "build/" stays unanchored while "docs/build/" and
    // "/build" are anchored.
    rule.directoryOnly = text.endsWith(u'/');
    if (rule.directoryOnly)
        text.chop(1);
    if (text.isEmpty())
        return std::nullopt;
    const bool anchored = QStringView(text).chopped(1).contains(u'/') || text.startsWith(u'/');
    if (text.startsWith(u'/'))
        text.remove(0, 1);
    rule.pattern = std::make_shared<const GlobPattern>(text, !anchored);
    rule.scope = scope;
    return rule;
}

bool IgnoreRuleSet::isIgnored(const QString& relativePath, bool isDirectory) const
{
    const QStringView path = relativePath.startsWith(u'/') ? QStringView(relativePath).mid(1) : QStringView(relativePath);
    const qsizetype cut = path.lastIndexOf(u'/');
    const QStringView name = cut < 0 ? path : path.mid(cut + 1);
    bool excluded = false;
    for (const Rule& rule : rules_) {
        if (rule.directoryOnly && !isDirectory)
            continue;
        QStringView subject = path;
        if (!rule.scope.isEmpty()) {
            // The character after the prefix must be "/", or scope "src" would also claim
            // "srcs/a"; the length test comes first so that this index exists. "src/a/b" leaves
            // "a/b" to match, and the scope folder itself is not affected.
            if (path.size() <= rule.scope.size() || !path.startsWith(rule.scope) || path[rule.scope.size()] != u'/')
                continue;
            subject = path.mid(rule.scope.size() + 1);
        }
        // No early exit: "*.log" followed by "!keep.log" first marks keep.log excluded, then
        // included again.
        if (rule.pattern->matches(subject, name))
            excluded = !rule.negated;
    }
    return excluded;
}

} // namespace tavlon
