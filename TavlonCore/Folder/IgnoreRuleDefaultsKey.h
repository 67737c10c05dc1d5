#pragma once

namespace tavlon {

// The user-defaults keys of the folder-comparison exclusion rules. The folder comparison reads
// them itself when it builds its rules from the settings; the settings store reads and writes
// the same keys. (IgnoreRuleSet::DefaultsKey names this type.)
struct IgnoreRuleDefaultsKey {
    // Text: the user's gitignore-style patterns, one per line; absent = empty.
    static constexpr char folderIgnorePatterns[] = "dev.hollowmere.tavlon.folderIgnorePatterns";
    // Boolean: leave node_modules folders out; absent = false.
    static constexpr char folderIgnoreNodeModules[] = "dev.hollowmere.tavlon.folderIgnoreNodeModules";
    // Boolean: honour gitignore files while scanning; absent or not a Boolean = true.
    static constexpr char folderRespectGitIgnore[] = "dev.hollowmere.tavlon.folderRespectGitIgnore";
};

} // namespace tavlon
