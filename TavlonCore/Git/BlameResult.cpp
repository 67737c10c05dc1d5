/*
 * Looks up blame entries by 0-based index; commit goes through line for its range check before
 * searching the commits by hash.
 */
#include "Git/BlameResult.h"

namespace tavlon {

const QString& BlameLine::uncommittedSHA()
{
    static const QString zeros(40, QLatin1Char('0'));
    return zeros;
}

size_t qHash(const BlameLine& line, size_t hashSeed)
{
    // Mixes the same two fields that equality compares, so equal entries hash alike under one
    // seed.
    return qHashMulti(hashSeed, line.sha, line.lineNumber);
}

std::optional<BlameLine> BlameResult::line(qsizetype index) const
{
    if (index < 0 || index >= lines.size())
        return std::nullopt;
    return lines.at(index);
}

std::optional<GitCommit> BlameResult::commit(qsizetype index) const
{
    const std::optional<BlameLine> entry = line(index);
    if (!entry || entry->isUncommitted())
        return std::nullopt;
    const auto found = commits.constFind(entry->sha);
    if (found == commits.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace tavlon
