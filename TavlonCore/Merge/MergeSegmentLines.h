#pragma once

#include "Merge/MergeResultRenderer.h"

namespace tavlon {

// Walks the lines one segment contributes, by its kind and resolution, for both the result pane
// and the merged file. The visitor has:
//   line(const TextFile&, std::int64_t index)   a line of one of the texts
//   customText(const std::string& utf8)          the text of a `custom` resolution
//   unresolved(const MergeSegmentModel&)         a decision still `unresolved`
template <typename Visitor>
void visitSegmentLines(const MergeSegmentModel& segment, MergeTexts texts, MergeSideOffsets offsets, Visitor& visitor)
{
    const auto range = [&](const TextFile& file, LineRange lines) {
        for (std::int64_t index = lines.lowerBound; index < lines.upperBound; ++index)
            visitor.line(file, index);
    };
    if (segment.kind.kind == MergeRegionKind::Case::unchanged) {
        for (std::int64_t index = segment.baseRange.lowerBound; index < segment.baseRange.upperBound; ++index) {
            const MergeLineSource source = MergeResultRenderer::unchangedLine(texts, index, offsets);
            visitor.line(*source.file, source.line);
        }
        return;
    }
    const Resolution& resolution = segment.resolution;
    switch (resolution.kind()) {
    case Resolution::Kind::takeLocal:
        range(texts.local, segment.localRange);
        break;
    case Resolution::Kind::takeRemote:
        range(texts.remote, segment.remoteRange);
        break;
    case Resolution::Kind::takeBase:
        for (std::int64_t index = segment.baseRange.lowerBound; index < segment.baseRange.upperBound; ++index) {
            const MergeLineSource source = texts.baseLine(index);
            visitor.line(*source.file, source.line);
        }
        break;
    case Resolution::Kind::takeBoth:
        if (std::get<Resolution::TakeBoth>(resolution.value).localFirst) {
            range(texts.local, segment.localRange);
            range(texts.remote, segment.remoteRange);
        } else {
            range(texts.remote, segment.remoteRange);
            range(texts.local, segment.localRange);
        }
        break;
    case Resolution::Kind::composed:
        for (const ComposedLine& picked : std::get<Resolution::Composed>(resolution.value).lines) {
            if (picked.source == ComposedLine::Source::base) {
                const MergeLineSource source = texts.baseLine(picked.line);
                visitor.line(*source.file, source.line);
            } else {
                visitor.line(picked.source == ComposedLine::Source::local ? texts.local : texts.remote, picked.line);
            }
        }
        break;
    case Resolution::Kind::custom:
        visitor.customText(std::get<Resolution::Custom>(resolution.value).text);
        break;
    case Resolution::Kind::unresolved:
        visitor.unresolved(segment);
        break;
    }
}

// Where the side offsets stand after a segment.
inline void advanceSideOffsets(MergeSideOffsets& offsets, const MergeSegmentModel& segment)
{
    if (segment.kind.kind == MergeRegionKind::Case::unchanged)
        return;
    offsets.local = segment.localRange.upperBound - segment.baseRange.upperBound;
    offsets.remote = segment.remoteRange.upperBound - segment.baseRange.upperBound;
}

} // namespace tavlon
