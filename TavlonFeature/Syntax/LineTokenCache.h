#pragma once

#include "Support/BackgroundTask.h"
#include "Syntax/Grammar.h"
#include "Syntax/TextLines.h"

#include <QtCore/QObject>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tavlon {

// The tokens and line states of one text, computed lazily from the first line on and only as far
// as a pane has asked. A step of up to 128 lines is computed at once; a longer jump is computed by
// one background preparation from the stored state, after which the asker is called back. Tokens
// are kept in one flat array; line states once per change. Main thread; the background work has
// its own copies of the grammar, the lines and the starting state.
class LineTokenCache : public QObject {
    Q_OBJECT
public:
    // A request at most this many lines past the computed ones is answered at once.
    static constexpr qsizetype synchronousLimit = 127;

    LineTokenCache(GrammarPointer grammar, std::shared_ptr<const TextLines> lines, QObject* parent = nullptr);
    ~LineTokenCache() override;

    qsizetype lineCount() const { return lines_->size(); }
    qsizetype computedCount() const { return qsizetype(tokenEnds_.size()); }
    bool isPreparing() const { return preparing_; }
    const TextLines& lines() const { return *lines_; }

    // Takes more lines after the ones it has: `longer` holds the same lines first (a text read
    // further). Tokens computed so far, and a preparation under way, stay valid.
    void extend(std::shared_ptr<const TextLines> longer) { lines_ = std::move(longer); }
    // Computes every line up to `line` (the last one when beyond) now, on this thread.
    void advance(qsizetype line);
    // True when the tokens of every line up to `line` are there now (or the index lies outside the
    // text). Otherwise false: a preparation runs, and the completion given when it started is
    // called on the main thread once it has ended, unless the cache is gone by then.
    bool tokensReady(qsizetype line, std::function<void()> completion);

    // The tokens of a computed line.
    std::span<const SyntaxToken> tokens(qsizetype line) const;
    // The state after a computed line.
    const LineState& stateAfter(qsizetype line) const { return states_[stateIndex_[std::size_t(line)]]; }
    // What the computed tokens and states hold in memory (not the text).
    std::size_t memoryBytes() const;

private:
    struct Computed {
        std::vector<SyntaxToken> tokens;
        std::vector<std::uint32_t> tokenEnds;
        // The distinct states in line order, and each line's index among them.
        std::vector<LineState> states;
        std::vector<std::uint32_t> stateIndex;
    };

    // Tokenizes lines first..last from `state`, checking `cancel` between lines.
    static Computed compute(const Grammar& grammar, const TextLines& lines, qsizetype first, qsizetype last,
        LineState state, const CancelFlag& cancel);
    void append(Computed&& computed);
    LineState stateBefore(qsizetype line) const;

    GrammarPointer grammar_;
    std::shared_ptr<const TextLines> lines_;
    std::vector<SyntaxToken> tokens_;
    // Per computed line, the end of its tokens in `tokens_`.
    std::vector<std::uint32_t> tokenEnds_;
    // Per computed line, its state's index in `states_`; consecutive lines share an entry.
    std::vector<std::uint32_t> stateIndex_;
    std::vector<LineState> states_;
    BackgroundTaskSlot preparation_ { this };
    bool preparing_ = false;
};

} // namespace tavlon
