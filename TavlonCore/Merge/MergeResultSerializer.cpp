/*
 * Writes a merge's result either as encoded bytes or as a list of text lines. `OutputWalker` goes
 * through the segments in order and settles where lines end, and a sink stores what it is handed:
 * `EncodingSink` passes it to an `EncodedWriter`, `LineSink` gathers `OutLine` values. Both
 * outputs therefore share one line structure. The walker's `open_` state lasts across segments, as
 * a line left open by one is continued or ended by what comes next.
 */
#include "Merge/MergeResultSerializer.h"

#include "EncodedWriter.h"
#include "Merge/MergeSegmentLines.h"

namespace tavlon {

namespace {

bool contains(const TextFile& file, std::int64_t line)
{
    return line >= 0 && line < static_cast<std::int64_t>(file.lines.size());
}

// Walks the output of a merge and hands a sink pieces of lines and line breaks, deciding where a
// line ends. A sink has `fileLine(file, record)`, `text(utf8)` and `ending(LineEnding)`.
template <typename Sink> class OutputWalker {
public:
    // The default break must really break a line, so `none` becomes a line feed. Input and sink
    // are held by reference and must outlive the walker.
    OutputWalker(const MergeResultSerializer::Input& input, Sink& sink)
        : input_(input)
        , sink_(sink)
        , default_(input.defaultEnding == LineEnding::none ? LineEnding::lf : input.defaultEnding)
    {
    }

    void run()
    {
        MergeSideOffsets offsets;
        for (std::size_t index = 0; index < input_.segments.size(); ++index) {
            const MergeSegmentModel& segment = input_.segments[index];
            if (segment.edited)
                edited(input_.editedText ? input_.editedText(index) : QString());
            else
                visitSegmentLines(segment, input_.texts, offsets, *this);
            // Edited segments advance the offsets too: these follow from the line ranges, not from
            // the text the user typed.
            advanceSideOffsets(offsets, segment);
        }
        // Here `withoutBreak` is left alone, so a copied last line without a break stays that way
        // at the end of the file.
        if (open_ == Open::joined)
            sink_.ending(default_);
    }

private:
    enum class Open {
        none, // the last line written ended
        withoutBreak, // a copied last line without a line break: ended only when more follows
        joined, // an edited text that continues on the line of what follows
    };

    // Called before each piece of content. A `joined` line gets no break here, so the new content
    // lands on it: edited text "a\nb" followed by a copied line "c" gives "a" and "bc".
    void startLine()
    {
        if (open_ == Open::withoutBreak)
            sink_.ending(default_);
        open_ = Open::none;
    }

    void lines(const TextFile& file, LineRange range)
    {
        for (std::int64_t index = range.lowerBound; index < range.upperBound; ++index)
            line(file, index);
    }

    void textLine(const QString& text)
    {
        startLine();
        sink_.text(text.toStdString());
        sink_.ending(default_);
    }

    // Unlike `startLine`, this ends a `joined` line as well, since a marker may not continue one.
    void marker(std::string_view marker, const std::string& label)
    {
        if (open_ != Open::none)
            sink_.ending(default_);
        open_ = Open::none;
        std::string text(marker);
        text += label;
        sink_.text(text);
        sink_.ending(default_);
    }

    // For "a\nb", "a" is ended and "b" stays open as `joined`; for "a\nb\n" both are ended. An
    // empty text has no pieces and leaves `open_` as the segment before set it.
    void edited(const QString& text)
    {
        const QStringList pieces = MergeResultRenderer::cutIntoLines(text);
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            startLine();
            sink_.text(pieces[i].toStdString());
            if (i + 1 < pieces.size() || text.endsWith(u'\n'))
                sink_.ending(default_);
            else
                open_ = Open::joined;
        }
    }

public:
    // The segment visitor's side (see visitSegmentLines).
    void line(const TextFile& file, std::int64_t index)
    {
        // A line the file does not have, such as index -1, writes nothing and leaves the open
        // state untouched.
        if (!contains(file, index))
            return;
        startLine();
        const LineRecord& record = file.lines[static_cast<std::size_t>(index)];
        sink_.fileLine(file, record);
        sink_.ending(record.ending());
        // Must follow `startLine`, which resets the state.
        if (record.ending() == LineEnding::none)
            open_ = Open::withoutBreak;
    }
    void customText(const std::string& text)
    {
        for (const QString& piece : MergeResultRenderer::cutIntoLines(QString::fromStdString(text)))
            textLine(piece);
    }
    void unresolved(const MergeSegmentModel& segment)
    {
        const MergeTexts& texts = input_.texts;
        if (!segment.kind.isConflict()) {
            lines(texts.local, segment.localRange);
            return;
        }
        // Local "a" and remote "b" come out as five lines: marker, "a", marker, "b", marker. The
        // base lines are not written.
        marker("<<<<<<< ", input_.labels.local);
        lines(texts.local, segment.localRange);
        marker("=======", {});
        lines(texts.remote, segment.remoteRange);
        marker(">>>>>>> ", input_.labels.remote);
    }

private:
    const MergeResultSerializer::Input& input_;
    Sink& sink_;
    LineEnding default_;
    Open open_ = Open::none;
};

// Keeps the zero-based number of the output line and hands it to the writer with each piece.
// Pieces joined on one line share a number, because only a real break advances it.
class EncodingSink {
public:
    EncodingSink(TextEncoding encoding, std::string& out)
        : writer(encoding, out)
    {
    }
    void fileLine(const TextFile& file, const LineRecord& record) { writer.fileLine(file, record, line_); }
    void text(std::string_view text) { writer.text(text, line_); }
    void ending(LineEnding ending)
    {
        writer.ending(ending);
        if (ending != LineEnding::none)
            ++line_;
    }

    EncodedWriter writer;

private:
    std::int64_t line_ = 0;
};

// Text piles up in `current_` until a break arrives, so joined pieces become one line. `finish`
// must run after the walk to collect a last line without a break.
class LineSink {
public:
    void fileLine(const TextFile& file, const LineRecord& record) { current_ += repairedUTF8(file.contentBytes(record)); }
    void text(std::string_view text) { current_ += text; }
    void ending(LineEnding ending)
    {
        // The line stays open: if more follows, the walker sends the default break and the line is
        // stored with that; otherwise `finish` stores it with `none`.
        if (ending == LineEnding::none) {
            pendingWithoutBreak_ = true;
            return;
        }
        lines.push_back({ std::move(current_), ending });
        // A moved-from string has no specified content, so it is cleared before reuse.
        current_.clear();
        pendingWithoutBreak_ = false;
    }
    void finish()
    {
        // The flag saves an empty last line without a break, which the text alone would not
        // reveal.
        if (pendingWithoutBreak_ || !current_.empty())
            lines.push_back({ std::move(current_), LineEnding::none });
    }

    std::vector<OutLine> lines;

private:
    std::string current_;
    bool pendingWithoutBreak_ = false;
};

} // namespace

std::expected<std::string, TextEncodeError> MergeResultSerializer::serialize(
    const Input& input, TextEncoding encoding, bool hadBOM)
{
    std::string out;
    out.reserve(std::max({ input.texts.base.bytes.size(), input.texts.local.bytes.size(),
                    input.texts.remote.bytes.size() })
        + 64);
    EncodingSink sink(encoding, out);
    // The mark has to precede all content, so it is written before the walk.
    if (hadBOM)
        sink.writer.byteOrderMark();
    OutputWalker<EncodingSink>(input, sink).run();
    // The error is read after the whole walk; on failure the bytes gathered so far are dropped
    // with `out`.
    if (auto error = sink.writer.error())
        return std::unexpected(std::move(*error));
    return out;
}

std::vector<OutLine> MergeResultSerializer::outputLines(const Input& input)
{
    LineSink sink;
    OutputWalker<LineSink>(input, sink).run();
    sink.finish();
    return std::move(sink.lines);
}

} // namespace tavlon
