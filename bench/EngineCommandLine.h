#pragma once

// The command line shared by the engine's measuring tools: options may stand anywhere among the
// file names; an unknown option, a missing or unknown value, or a wrong number of files is a
// usage error (exit status 2).
//
//   --algorithm myers|histogram
//   --whitespace exact|ignore-trailing|ignore-all
//   --slider git|blank-lines
//   --write-corpus FOLDER       writes the tool's benchmark inputs instead
//   plus the tool's own flags (e.g. --unified)

#include <cstdio>
#include <expected>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "DiffOptions.h"
#include "DiffTypes.h"
#include "LargeMemory.h"
#include "TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlon::bench {

struct EngineCommandLine {
    DiffEngine::Algorithm algorithm = DiffEngine::Algorithm::histogram;
    DiffOptions options;
    std::vector<std::string> files;
    std::set<std::string> flags; // the tool's own flags that were given
    std::optional<std::string> corpusFolder;

    bool has(std::string_view flag) const { return flags.contains(std::string(flag)); }

    // The parsed command line, or nothing after printing why and the usage line to stderr.
    static std::optional<EngineCommandLine> parse(
        int argc, char** argv, std::size_t fileCount, const std::set<std::string>& toolFlags, const char* usage)
    {
        EngineCommandLine line;
        const auto fail = [&](const std::string& why) -> std::optional<EngineCommandLine> {
            std::fprintf(stderr, "%s: %s\nusage: %s %s\n", argv[0], why.c_str(), argv[0], usage);
            return std::nullopt;
        };
        bool optionsEnded = false;
        for (int i = 1; i < argc; ++i) {
            const std::string_view word = argv[i];
            if (optionsEnded || word == "-" || !word.starts_with("-")) {
                line.files.emplace_back(word);
                continue;
            }
            if (word == "--") {
                optionsEnded = true;
                continue;
            }
            if (toolFlags.contains(std::string(word))) {
                line.flags.emplace(word);
                continue;
            }
            const bool takesValue
                = word == "--algorithm" || word == "--whitespace" || word == "--slider" || word == "--write-corpus";
            if (!takesValue)
                return fail("unknown option " + std::string(word));
            if (i + 1 >= argc)
                return fail(std::string(word) + " needs a value");
            const std::string_view value = argv[++i];
            if (word == "--algorithm") {
                const std::optional<DiffEngine::Algorithm> algorithm = DiffEngine::algorithmFromRawValue(value);
                if (!algorithm)
                    return fail("unknown algorithm " + std::string(value));
                line.algorithm = *algorithm;
            } else if (word == "--whitespace") {
                if (value == "exact")
                    line.options.whitespace = DiffOptions::Whitespace::exact;
                else if (value == "ignore-trailing")
                    line.options.whitespace = DiffOptions::Whitespace::ignoreTrailing;
                else if (value == "ignore-all")
                    line.options.whitespace = DiffOptions::Whitespace::ignoreAll;
                else
                    return fail("unknown whitespace rule " + std::string(value));
            } else if (word == "--slider") {
                if (value == "git")
                    line.options.slider = DiffOptions::SliderMode::git;
                else if (value == "blank-lines")
                    line.options.slider = DiffOptions::SliderMode::blankLines;
                else
                    return fail("unknown slider mode " + std::string(value));
            } else {
                line.corpusFolder = std::string(value);
            }
        }
        if (line.corpusFolder) {
            if (!line.files.empty())
                return fail("--write-corpus takes no files");
            return line;
        }
        if (line.files.size() != fileCount)
            return fail("expected " + std::to_string(fileCount) + " files, got " + std::to_string(line.files.size()));
        return line;
    }
};

// A file's bytes, read whole in as few reads as its stated size allows; false when it cannot be
// opened or read.
inline bool readFileBytes(const std::string& path, std::string& bytes)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status {};
    bool ok = ::fstat(descriptor, &status) == 0;
    bytes.clear();
    if (ok) {
        // One byte past the stated size tells a file that grew meanwhile. The room is not filled
        // first: the reads write it.
        std::size_t capacity = static_cast<std::size_t>(status.st_size) + 1;
        std::size_t used = 0;
        for (bool reading = true; ok && reading; capacity *= 2) {
            bytes.resize_and_overwrite(capacity, [&](char* buffer, std::size_t room) {
                adviseHugePages(buffer + used, room - used);
                while (used < room) {
                    const ssize_t got = ::read(descriptor, buffer + used, room - used);
                    if (got <= 0) {
                        ok = got == 0;
                        reading = false;
                        break;
                    }
                    used += static_cast<std::size_t>(got);
                }
                return used;
            });
        }
    }
    ::close(descriptor);
    return ok;
}

// The files read and decoded, each on a thread of its own, or the first failure (in the files'
// order) after printing it to stderr.
inline std::optional<std::vector<TextFile>> readTexts(const std::vector<std::string>& paths, std::int64_t maxBytes)
{
    std::vector<std::future<std::expected<TextFile, std::string>>> tasks;
    for (const std::string& path : paths) {
        tasks.push_back(std::async(std::launch::async, [&path, maxBytes]() -> std::expected<TextFile, std::string> {
            std::string bytes;
            if (!readFileBytes(path, bytes))
                return std::unexpected("could not read " + path);
            auto text = TextFile::fromData(std::move(bytes), maxBytes);
            if (!text)
                return std::unexpected(path + ": " + text.error().description());
            return std::move(*text);
        }));
    }
    std::vector<TextFile> texts;
    std::optional<std::string> failure;
    for (auto& task : tasks) {
        auto text = task.get();
        if (!text && !failure)
            failure = text.error();
        else if (text)
            texts.push_back(std::move(*text));
    }
    if (failure) {
        std::fprintf(stderr, "%s\n", failure->c_str());
        return std::nullopt;
    }
    return texts;
}

} // namespace tavlon::bench
