#pragma once

// Turns lines into dense integer tokens: two lines of either text get the same token exactly when
// their keys (content and ending, as the whitespace rule forms them) are equal.
//
// Keys are not copied where they can be read in place: under `exact` and `ignoreTrailing` a key is
// the (possibly shortened) content in the text's own bytes plus its ending, so the interned texts
// must outlive the interner. Only `ignoreAll` keys, built without spaces and tabs, are stored.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "DiffTypes.h"
#include "TextFile.h"

namespace tavlon {

class LineInterner {
public:
    // A fixed random start mixed into every key hash.
    static constexpr std::uint64_t hashStart = 0x9e3779b97f4a7c15ULL;

    // The longest key the interner can hold, in bytes (a key's length is 32 bits).
    static constexpr std::int64_t maxKeyBytes = 0xFFFFFFFFLL;
    // The most lines one interner can take: its table holds at most 2^31 slots (a slot keeps the
    // token and part of the hash in 32 bits) and stays at most three quarters full.
    static constexpr std::int64_t maxLineCount = (std::int64_t { 1 } << 31) / 4 * 3;

    LineInterner();

    // The tokens of `text`'s lines in line order; new keys are added to the interner.
    std::vector<Token> intern(const TextFile& text, DiffOptions::Whitespace rule);

    // The same with the lines' key hashes already made by `hashLines`, one in each line's place of
    // `tokens`: each is replaced by its line's token. A long text's tokens thus take the room its
    // hashes had, and no hash array is held beside them.
    void intern(const TextFile& text, DiffOptions::Whitespace rule, std::span<Token> tokens);

    // The key hashes of lines [from, to) of `text` under `rule`, written in order into the places
    // of their tokens from `out` on (for the `intern` above). Needs no table, so parts of a text
    // can be hashed on other threads while one interns.
    static void hashLines(const TextFile& text, DiffOptions::Whitespace rule, std::size_t from, std::size_t to,
        Token* out);

    // The token of one line given by its content bytes and ending.
    Token internLine(const std::uint8_t* content, std::size_t length, LineEnding ending, DiffOptions::Whitespace rule);

    // Grows the table so that `neededCount` keys keep the load factor at or below three quarters.
    void reserve(std::size_t neededCount);

    // Makes room in the key lists for `keyCount` keys, so that interning several texts does not copy
    // them while they grow (room that is never used costs no memory).
    void reserveKeys(std::size_t keyCount);

    std::size_t distinctCount() const { return keyHashes_.size(); }
    std::size_t slotCount() const { return slots_.size(); }

    // 64-bit FNV-1a over the content then the ending bytes, its offset basis mixed with `hashStart`.
    static std::uint64_t hashKey(
        const std::uint8_t* content, std::size_t length, const std::uint8_t* ending, std::size_t endingLength);

    // The 32 bits of a key's hash the table works with: both halves of `hashKey` folded together.
    // A slot has room for 32 bits of token and hash together, so no more of the hash could be used.
    static std::uint32_t slotHash(std::uint64_t hash) { return static_cast<std::uint32_t>(hash ^ (hash >> 32)); }

private:
    // A key: its content bytes (in a text or in `storage_`) and its ending. Content never holds a
    // line break, so two keys' bytes are equal exactly when contents and endings are equal.
    struct Key {
        const std::uint8_t* content;
        std::uint32_t length;
        LineEnding ending;
    };

    // An open-addressing slot holds a token in its low `slotBits_` bits (tokens stay below three
    // quarters of the table size, so they fit) and the top bits of its key's hash in the rest, so
    // that most probes that do not match are settled without touching the key. All ones is empty:
    // its token part would be the table size minus one, which no token reaches.
    static constexpr std::uint32_t emptySlot = 0xFFFFFFFFu;
    std::uint32_t hashTag(std::uint32_t hash) const { return slotBits_ >= 32 ? 0 : hash >> slotBits_; }

    // A line's key located and hashed, ready to be looked up.
    struct PreparedKey {
        const std::uint8_t* content; // the line's content (with spaces and tabs under `ignoreAll`)
        std::size_t length; // content length (trimmed under `ignoreTrailing`)
        LineEnding ending; // `none` under `ignoreAll`
        std::uint32_t hash; // the key's `slotHash`
    };

    // The key of a line without its hash: where its content is, how long (trimmed under
    // `ignoreTrailing`), which ending counts.
    static PreparedKey locate(
        const std::uint8_t* content, std::size_t length, LineEnding ending, DiffOptions::Whitespace rule);
    static std::uint32_t keyHash(const PreparedKey& key, DiffOptions::Whitespace rule);
    static PreparedKey prepare(
        const std::uint8_t* content, std::size_t length, LineEnding ending, DiffOptions::Whitespace rule);
    // Interns `tokens.size()` lines, line i keyed by `prepareLine(i)`, into `tokens`, looking each
    // slot up ahead of time. Line i's key is prepared before any token from i on is written.
    template <typename PrepareLine>
    void internLines(std::span<Token> tokens, const PrepareLine& prepareLine, DiffOptions::Whitespace rule);
    Token lookUp(const PreparedKey& key, DiffOptions::Whitespace rule);
    void prefetchSlot(std::uint32_t hash) const;
    const std::uint8_t* store(const std::uint8_t* bytes, std::size_t length);

    std::vector<std::unique_ptr<std::uint8_t[]>> storage_; // blocks that never move
    std::size_t blockUsed_ = 0;
    std::size_t blockSize_ = 0;
    std::vector<Key> keys_;
    std::vector<std::uint32_t> keyHashes_; // each key's `slotHash`, for growing the table
    std::vector<std::uint32_t> slots_;
    unsigned slotBits_ = 6; // log2 of the table size
    std::vector<std::uint8_t> scratch_;
};

} // namespace tavlon
