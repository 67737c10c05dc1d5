#pragma once

// Running real git from the engine's tests (which have no Qt): git found on the usual paths, a
// private temporary folder, and git started with an argument list (never a shell) and no user or
// system configuration.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <istream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "DiffTypes.h"

extern char** environ;

namespace tavlon::testing {

inline bool gitAvailable()
{
    for (const char* path : { "/usr/bin/git", "/usr/local/bin/git", "/bin/git" })
        if (access(path, X_OK) == 0)
            return true;
    return false;
}

// A private temporary folder (mkdtemp makes it 0700), removed at the end.
struct TemporaryFolder {
    std::filesystem::path path;
    explicit TemporaryFolder(const std::string& prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
};

// Starts git in `folder` with `folder` as its home and no configuration beyond the repository's,
// standard output into `outputFile`, standard error discarded. Returns the pid, or -1.
inline pid_t startGit(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
    const std::filesystem::path& outputFile)
{
    std::vector<std::string> env { "GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null", "HOME=" + folder.string(),
        "GIT_CEILING_DIRECTORIES=" + folder.parent_path().string(), "LC_ALL=C", "PATH=/usr/local/bin:/usr/bin:/bin" };
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args { "git" };
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit code of a finished git, or -1 when it did not exit normally.
inline int waitForGit(pid_t pid)
{
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Hunks per file index, read from `git diff` output over two folders of numbered files:
// `fileHeader` matches a "diff --git" line and captures the file's index. The hunks are the runs of
// removed and added lines in git's hunk bodies, so the output may hold context lines or not.
inline std::map<int, std::vector<DiffHunk>> parseGitHunks(std::istream& in, const std::regex& fileHeader)
{
    std::map<int, std::vector<DiffHunk>> hunks;
    const std::regex hunkHeader(R"(^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@.*)");
    std::string line;
    int current = -1;
    bool inBody = false;
    std::int64_t beforeLine = 0, afterLine = 0; // the next line of each side, from 0
    DiffHunk* open = nullptr;                   // the run of changed lines being read
    std::smatch match;
    while (std::getline(in, line)) {
        if (line.starts_with("diff --git")) {
            inBody = false;
            open = nullptr;
            if (std::regex_match(line, match, fileHeader)) {
                current = std::stoi(match[1]);
                hunks[current];
            }
        } else if (line.starts_with("@@") && std::regex_match(line, match, hunkHeader)) {
            // git counts from 1 and, for an empty side, names the line after which the change stands.
            const std::int64_t bs = std::stoll(match[1]);
            const std::int64_t as = std::stoll(match[3]);
            beforeLine = match[2].matched && std::stoll(match[2]) == 0 ? bs : bs - 1;
            afterLine = match[4].matched && std::stoll(match[4]) == 0 ? as : as - 1;
            inBody = true;
            open = nullptr;
        } else if (inBody && (line.starts_with('-') || line.starts_with('+'))) {
            if (!open) {
                hunks[current].push_back({ beforeLine, 0, afterLine, 0 });
                open = &hunks[current].back();
            }
            if (line.starts_with('-')) {
                ++open->beforeCount;
                ++beforeLine;
            } else {
                ++open->afterCount;
                ++afterLine;
            }
        } else if (inBody && line.starts_with(' ')) {
            open = nullptr;
            ++beforeLine;
            ++afterLine;
        }
    }
    return hunks;
}

} // namespace tavlon::testing
