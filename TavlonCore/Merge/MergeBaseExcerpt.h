#pragma once

#include "Merge/MergeSegmentModel.h"
#include "RowModel/LineRowTable.h"
#include "TextFile.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavlon {

// What a merge's result reads of the base once the merge is made, in place of the whole base: the
// base lines of its decisions (an open conflict, "take base", the base peek) and any other base
// line asked to be kept (the side panes' inline highlights compare side lines with the base lines
// they replaced). The unchanged lines are read from a side instead: each is shown from the side
// whose bytes the whole base would have shown, which `showsRemote` tells; a line no side holds as
// the base had it is kept. On a long merge this is a small part of the base.
class MergeBaseExcerpt {
public:
    MergeBaseExcerpt() = default;

    // Keeps of `base` the base ranges of the decisions among `segments` and the lines `alsoKept`.
    // Nothing when lines copied from the sides in place of the base could be written otherwise than
    // the base's own (an input kept unpaired UTF-16 surrogates, written back from the text holding
    // them): the whole base is kept then.
    static std::optional<MergeBaseExcerpt> make(const TextFile& base, const TextFile& local, const TextFile& remote,
        const std::vector<MergeSegmentModel>& segments, std::span<const std::int64_t> alsoKept);

    // The kept lines, in base order.
    const TextFile& lines() const { return lines_; }
    // The line of `lines()` holding base line `baseLine`; none when it is not kept.
    std::optional<std::int64_t> keptLine(std::int64_t baseLine) const;
    // Whether unchanged base line `baseLine` is shown from the remote text (else from the local one,
    // or from `lines()` when kept).
    bool showsRemote(std::int64_t baseLine) const;
    // Lines of the whole base.
    std::int64_t baseLineCount() const { return baseLineCount_; }

private:
    TextFile lines_;
    // Base line to its line in `lines_`.
    LineRowTable kept_;
    std::vector<std::int64_t> remoteUnchanged_;
    std::int64_t baseLineCount_ = 0;
};

} // namespace tavlon
