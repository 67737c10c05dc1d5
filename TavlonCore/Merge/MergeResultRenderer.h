#pragma once

#include "Merge/MergeBaseExcerpt.h"
#include "Merge/MergeSegmentModel.h"
#include "Merge/SegmentSpans.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <vector>

namespace tavlon {

// The result pane's text of a merge: one row per line, every line ended by a line feed, and the
// span and first row of every segment.
struct MergeResultBuild {
    QString text;
    std::vector<TextRange> spans;
    std::vector<std::int64_t> segmentRowStart;
    std::int64_t rowCount = 0;
};

// One line of one of the three texts.
struct MergeLineSource {
    const TextFile* file = nullptr;
    std::int64_t line = 0;
};

// The three texts of a merge, held by whoever owns them. The base is the whole base, or with
// `baseExcerpt` what a merge keeps of it (`base` is then the excerpt's lines): every base line is
// read through `baseLine`.
struct MergeTexts {
    const TextFile& base;
    const TextFile& local;
    const TextFile& remote;
    const MergeBaseExcerpt* baseExcerpt = nullptr;

    // Where base line `line` is read; a line outside `base` when the base does not have it.
    MergeLineSource baseLine(std::int64_t line) const
    {
        if (!baseExcerpt)
            return { &base, line };
        return { &base, baseExcerpt->keptLine(line).value_or(-1) };
    }
};

// Where the base line after the latest decision stands in the local and in the remote text.
struct MergeSideOffsets {
    std::int64_t local = 0;
    std::int64_t remote = 0;
    friend bool operator==(const MergeSideOffsets&, const MergeSideOffsets&) = default;
};

class MergeResultRenderer {
public:
    static MergeResultBuild render(const std::vector<MergeSegmentModel>& segments, MergeTexts texts);

    // The lines one segment shows, by its resolution; unchanged lines from where they stand (see
    // `unchangedLine`), so a segment's offsets come from `sideOffsets`.
    static QStringList resultLines(
        const MergeSegmentModel& segment, MergeTexts texts, MergeSideOffsets offsets = {});

    // For each segment, the side offsets after the decisions before it.
    static std::vector<MergeSideOffsets> sideOffsets(const std::vector<MergeSegmentModel>& segments);

    // The line shown and written for base line `baseLine` of an unchanged segment. Under a
    // whitespace rule a side may have changed such a line in spacing or line break only; that edit
    // is kept: the line comes from the side that changed it, local first, else from the base.
    static MergeLineSource unchangedLine(MergeTexts texts, std::int64_t baseLine, MergeSideOffsets offsets);

    // A text cut into lines at every line feed; a final line feed ends the last line, an empty
    // text has none.
    static QStringList cutIntoLines(const QString& text);
};

// The text of a line as shown: its content decoded, ill-formed bytes repaired; empty outside the
// file.
QString mergeLineText(const TextFile& file, std::int64_t line);

} // namespace tavlon
