#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

#include "Folder/IgnoreRuleDefaultsKey.h"

class QSettings;

namespace tavlon {

class GlobPattern;

// The exclusion rules of a folder comparison: gitignore-style rules in evaluation order (the
// last one that matches decides) and whether the scanner reads gitignore files as it walks.
//
// A value: adding rules returns a new set. Compiled patterns never change, so copies share
// them and scans on other threads read them without locks.
class IgnoreRuleSet {
public:
    using DefaultsKey = IgnoreRuleDefaultsKey;

    // ".git/", ".DS_Store", ".hg/", ".svn/".
    static const QStringList& builtInPatterns();
    static QString nodeModulesPattern() { return QStringLiteral("node_modules/"); }

    IgnoreRuleSet() = default;
    // The built-ins, then "node_modules/" when asked, then the user's patterns (scope "").
    IgnoreRuleSet(const QStringList& userPatterns, bool excludeNodeModules, bool respectsGitIgnore);
    // Exactly the given patterns, without built-ins.
    static IgnoreRuleSet fromPatterns(const QStringList& patterns, bool respectsGitIgnore);
    // From the user's settings: node_modules when the stored value reads as true, gitignore
    // files unless a stored Boolean says no, and the typed patterns one per line.
    static IgnoreRuleSet fromDefaults(const QSettings& defaults);
    // The built-ins only, reading no gitignore file; made once and shared.
    static const IgnoreRuleSet& minimal();

    // The set with the lines' rules appended, scoped to the folder at `scope` (a relative
    // path; a leading "/" is dropped). Unchanged when no line makes a rule.
    IgnoreRuleSet adding(const QStringList& gitIgnoreLines, const QString& scope) const;

    // Whether the entry at the relative path is excluded.
    bool isIgnored(const QString& relativePath, bool isDirectory) const;

    bool respectsGitIgnore() const { return respectsGitIgnore_; }
    qsizetype ruleCount() const { return rules_.size(); }

private:
    struct Rule {
        std::shared_ptr<const GlobPattern> pattern;
        bool negated = false;
        bool directoryOnly = false;
        QString scope;
    };
    static std::optional<Rule> parseRule(QString line, const QString& scope);

    QList<Rule> rules_;
    bool respectsGitIgnore_ = false;
};

} // namespace tavlon
