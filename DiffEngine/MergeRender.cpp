#include "MergeDocument.h"

#include <algorithm>

#include "LargeMemory.h"

namespace tavlon {

namespace {

bool contains(const TextFile& text, std::int64_t line)
{
    return line >= 0 && line < static_cast<std::int64_t>(text.lines.size());
}

// Whether a line of [from, to) has no line break (a text built by hand may have one mid-text).
bool breaksOff(const TextFile& text, std::int64_t from, std::int64_t to)
{
    for (std::int64_t index = from; index < to; ++index)
        if (text.lines[static_cast<std::size_t>(index)].ending() == LineEnding::none)
            return true;
    return false;
}

// Appends lines, markers and custom text to the merged text. A text's last line may lack a line
// break; when anything follows it, the document's default ending goes in between so that the
// next line (above all a marker line) starts a line of its own.
class MergeWriter {
public:
    MergeWriter(const MergeDocument& document)
        : document_(document)
        , ending_(lineEndingBytes(document.defaultEnding == LineEnding::none ? LineEnding::lf : document.defaultEnding))
    {
    }

    void line(const TextFile& text, std::int64_t index)
    {
        if (!contains(text, index))
            return;
        closeOpenLine();
        const LineRecord& record = text.lines[static_cast<std::size_t>(index)];
        output_.append(text.contentBytes(record));
        output_.append(lineEndingBytes(record.ending()));
        openLine_ = record.ending() == LineEnding::none;
    }

    void lines(const TextFile& text, LineRange range)
    {
        if (range.lowerBound >= range.upperBound)
            return;
        if (contains(text, range.lowerBound) && contains(text, range.upperBound - 1)
            && !breaksOff(text, range.lowerBound, range.upperBound - 1)) {
            // One block: every line but the last ends with a line break, so nothing goes between.
            closeOpenLine();
            output_.append(text.linesBytes(range.lowerBound, range.upperBound));
            openLine_ = text.lines[static_cast<std::size_t>(range.upperBound - 1)].ending() == LineEnding::none;
            return;
        }
        for (std::int64_t index = range.lowerBound; index < range.upperBound; ++index)
            line(text, index);
    }

    // Written exactly as given; whatever follows continues its last line.
    void custom(std::string_view text)
    {
        closeOpenLine();
        output_.append(text);
    }

    void marker(std::string_view marker, std::string_view label)
    {
        // A marker is only a marker at the start of a line, also after custom text without a break.
        if (openLine_ || (!output_.empty() && output_.back() != '\n' && output_.back() != '\r'))
            output_.append(ending_);
        openLine_ = false;
        output_.append(marker);
        output_.append(label);
        output_.append(ending_);
    }

    // Base lines that neither diff saw change. Under a whitespace rule a side may still differ in
    // bytes (spacing, line breaks); its edit must not be dropped, so such a line is written from
    // the side that changed it (the merge made lines that both sides changed differently a
    // conflict, so where both did, they agree).
    void unchanged(LineRange baseRange, std::int64_t localOffset, std::int64_t remoteOffset)
    {
        const TextFile& base = document_.base;
        const std::int64_t from = baseRange.lowerBound;
        const std::int64_t count = baseRange.count();
        const auto within = [count](const TextFile& text, std::int64_t start) {
            return count > 0 && contains(text, start) && contains(text, start + count - 1);
        };
        if (within(base, from) && within(document_.local, from + localOffset)
            && within(document_.remote, from + remoteOffset)
            && base.sameLinesBytes(from, document_.local, from + localOffset, count)
            && base.sameLinesBytes(from, document_.remote, from + remoteOffset, count)) {
            lines(base, baseRange);
            return;
        }
        for (std::int64_t index = baseRange.lowerBound; index < baseRange.upperBound; ++index) {
            if (!contains(base, index))
                continue;
            const std::int64_t localIndex = index + localOffset;
            const std::int64_t remoteIndex = index + remoteOffset;
            if (contains(document_.local, localIndex) && !base.sameLineBytes(index, document_.local, localIndex))
                line(document_.local, localIndex);
            else if (contains(document_.remote, remoteIndex) && !base.sameLineBytes(index, document_.remote, remoteIndex))
                line(document_.remote, remoteIndex);
            else
                line(base, index);
        }
    }

    void region(const LineRange& baseRange, const LineRange& localRange, const LineRange& remoteRange,
        const Resolution& resolution, bool isConflict)
    {
        const MergeDocument& d = document_;
        switch (resolution.kind()) {
        case Resolution::Kind::takeLocal:
            lines(d.local, localRange);
            break;
        case Resolution::Kind::takeRemote:
            lines(d.remote, remoteRange);
            break;
        case Resolution::Kind::takeBase:
            lines(d.base, baseRange);
            break;
        case Resolution::Kind::takeBoth:
            if (std::get<Resolution::TakeBoth>(resolution.value).localFirst) {
                lines(d.local, localRange);
                lines(d.remote, remoteRange);
            } else {
                lines(d.remote, remoteRange);
                lines(d.local, localRange);
            }
            break;
        case Resolution::Kind::custom:
            custom(std::get<Resolution::Custom>(resolution.value).text);
            break;
        case Resolution::Kind::composed:
            for (const ComposedLine& picked : std::get<Resolution::Composed>(resolution.value).lines) {
                switch (picked.source) {
                case ComposedLine::Source::local:
                    line(d.local, picked.line);
                    break;
                case ComposedLine::Source::remote:
                    line(d.remote, picked.line);
                    break;
                case ComposedLine::Source::base:
                    line(d.base, picked.line);
                    break;
                }
            }
            break;
        case Resolution::Kind::unresolved:
            if (!isConflict) {
                lines(d.local, localRange);
                break;
            }
            marker("<<<<<<< ", d.labels.local);
            lines(d.local, localRange);
            marker("=======", {});
            lines(d.remote, remoteRange);
            marker(">>>>>>> ", d.labels.remote);
            break;
        }
    }

    std::string take() { return std::move(output_); }

    void reserve(std::size_t bytes)
    {
        output_.reserve(bytes);
        adviseHugePages(output_.data(), output_.capacity());
    }

private:
    void closeOpenLine()
    {
        if (openLine_)
            output_.append(ending_);
        openLine_ = false;
    }

    const MergeDocument& document_;
    std::string_view ending_;
    std::string output_;
    bool openLine_ = false; // the last thing written is a line without a line break
};

} // namespace

std::string MergeDocument::render() const
{
    MergeWriter writer(*this);
    // The merged text is mostly about as long as the longest input; an eighth more covers the
    // markers and both sides of conflicts without the text being copied while it grows (room that
    // is never written costs no memory).
    const std::size_t longest = std::max({ base.bytes.size(), local.bytes.size(), remote.bytes.size() });
    writer.reserve(longest + longest / 8 + 256);
    // Where the base line after the latest decision stands in the local and remote texts.
    std::int64_t localOffset = 0;
    std::int64_t remoteOffset = 0;
    for (const MergeSegment& segment : segments) {
        if (const MergeSegment::Unchanged* unchanged = segment.asUnchanged()) {
            writer.unchanged(unchanged->baseRange, localOffset, remoteOffset);
        } else if (const AutoMergedRegion* region = segment.asAutoMerged()) {
            writer.region(region->baseRange, region->localRange, region->remoteRange, region->resolution, false);
            localOffset = region->localRange.upperBound - region->baseRange.upperBound;
            remoteOffset = region->remoteRange.upperBound - region->baseRange.upperBound;
        } else if (const ConflictRegion* conflict = segment.asConflict()) {
            writer.region(conflict->baseRange, conflict->localRange, conflict->remoteRange, conflict->resolution, true);
            localOffset = conflict->localRange.upperBound - conflict->baseRange.upperBound;
            remoteOffset = conflict->remoteRange.upperBound - conflict->baseRange.upperBound;
        }
    }
    return writer.take();
}

} // namespace tavlon
