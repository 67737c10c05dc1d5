/*
 * Keeps the tokens of a text's lines, computed strictly from the top down, since each line is
 * tokenized from the state the line before it left. advance computes up to a line at once;
 * tokensReady does the same for near lines and starts a preparation for far ones, whose result is
 * appended only if the cache has not grown meanwhile. tokens may be asked only for lines already
 * computed.
 */
#include "Syntax/LineTokenCache.h"

namespace tavlon {

LineTokenCache::LineTokenCache(GrammarPointer grammar, std::shared_ptr<const TextLines> lines, QObject* parent)
    : QObject(parent)
    , grammar_(std::move(grammar))
    , lines_(std::move(lines))
{
}

// The preparation slot cancels the running preparation; its result never arrives.
LineTokenCache::~LineTokenCache() = default;

void LineTokenCache::advance(qsizetype line)
{
    const qsizetype last = std::min(line, lineCount() - 1);
    if (last < computedCount())
        return;
    append(compute(*grammar_, *lines_, computedCount(), last, stateBefore(computedCount()), nullptr));
}

// True means there is nothing to wait for: the line is computed or lies outside the text. False
// means a preparation runs; a call made during one returns false and does not keep its completion.
bool LineTokenCache::tokensReady(qsizetype line, std::function<void()> completion)
{
    if (line < 0 || line >= lineCount() || line < computedCount())
        return true;
    if (preparing_)
        return false;
    if (line - computedCount() <= synchronousLimit) {
        advance(line);
        return true;
    }
    const qsizetype start = computedCount();
    preparing_ = true;
    // The first function takes its own copies of the shared pointers and the start state, and so
    // reads nothing of the cache while it computes.
    preparation_.start(
        [grammar = grammar_, lines = lines_, start, line, state = stateBefore(start)](const CancelFlag& cancel) {
            if (cancel->load())
                return Computed {};
            return compute(*grammar, *lines, start, line, state, cancel);
        },
        [this, start, completion = std::move(completion)](Computed computed) {
            preparing_ = false;
            // Lines computed at once in the meantime make the result stale.
            if (computedCount() == start)
                append(std::move(computed));
            if (completion)
                completion();
        });
    return false;
}

std::span<const SyntaxToken> LineTokenCache::tokens(qsizetype line) const
{
    const std::size_t index = std::size_t(line);
    const std::uint32_t begin = index == 0 ? 0 : tokenEnds_[index - 1];
    return std::span<const SyntaxToken>(tokens_).subspan(begin, tokenEnds_[index] - begin);
}

std::size_t LineTokenCache::memoryBytes() const
{
    std::size_t states = 0;
    for (const LineState& state : states_)
        states += sizeof(LineState) + std::size_t(state.close().capacity()) * 2;
    return tokens_.capacity() * sizeof(SyntaxToken) + tokenEnds_.capacity() * sizeof(std::uint32_t)
        + stateIndex_.capacity() * sizeof(std::uint32_t) + states;
}

LineTokenCache::Computed LineTokenCache::compute(const Grammar& grammar, const TextLines& lines, qsizetype first,
    qsizetype last, LineState state, const CancelFlag& cancel)
{
    Computed computed;
    computed.tokenEnds.reserve(std::size_t(last - first + 1));
    computed.stateIndex.reserve(std::size_t(last - first + 1));
    for (qsizetype i = first; i <= last; ++i) {
        state = grammar.tokenize(LineScanner(lines.line(i)), state, computed.tokens);
        computed.tokenEnds.push_back(std::uint32_t(computed.tokens.size()));
        // Equal states in a row are stored once: a thousand lines that all end normal keep one
        // state and a thousand indexes.
        if (computed.states.empty() || !(computed.states.back() == state))
            computed.states.push_back(state);
        computed.stateIndex.push_back(std::uint32_t(computed.states.size() - 1));
        // No check after the last line, where the work is complete anyway.
        if (cancel && i < last && cancel->load())
            break;
    }
    return computed;
}

void LineTokenCache::append(Computed&& computed)
{
    const std::uint32_t base = tokens_.empty() ? 0 : std::uint32_t(tokens_.size());
    if (tokens_.empty())
        tokens_ = std::move(computed.tokens);
    else
        tokens_.insert(tokens_.end(), computed.tokens.begin(), computed.tokens.end());
    tokenEnds_.reserve(tokenEnds_.size() + computed.tokenEnds.size());
    for (std::uint32_t end : computed.tokenEnds)
        tokenEnds_.push_back(base + end);
    // The first distinct state may continue the last stored one.
    std::uint32_t shift = std::uint32_t(states_.size());
    // With three states stored and the new first one equal to the last, shift drops from 3 to 2:
    // new index 0 maps to the stored state 2, and index 1 to the state pushed at 3.
    for (std::size_t k = 0; k < computed.states.size(); ++k) {
        if (k == 0 && !states_.empty() && states_.back() == computed.states[0])
            --shift;
        else
            states_.push_back(std::move(computed.states[k]));
    }
    stateIndex_.reserve(stateIndex_.size() + computed.stateIndex.size());
    for (std::uint32_t index : computed.stateIndex)
        stateIndex_.push_back(shift + index);
}

LineState LineTokenCache::stateBefore(qsizetype line) const
{
    return line == 0 ? LineState::normal() : stateAfter(line - 1);
}

} // namespace tavlon
