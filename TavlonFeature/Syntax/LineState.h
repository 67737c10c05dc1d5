#pragma once

#include <QtCore/QString>

#include <cstdint>
#include <memory>

namespace tavlon {

// The kind of an embedded region of a markup host: script, style and front-matter islands.
enum class IslandKind : std::uint8_t { javascript, typescript, css, scss, frontmatter };

// What one line leaves for the next. An island holds the state of the island's own grammar, so
// the value is recursive; the inner state is shared, immutable, and compared by value.
class LineState {
public:
    enum class Kind : std::uint8_t { normal, blockComment, multilineString, templateSpan, island };

    LineState() = default;

    static LineState normal() { return {}; }
    static LineState blockComment(std::int64_t depth);
    static LineState multilineString(QString close);
    static LineState templateSpan(QString close);
    static LineState island(IslandKind kind, LineState inner);

    Kind kind() const { return kind_; }
    bool isNormal() const { return kind_ == Kind::normal; }
    // blockComment: the nesting depth (1 or more).
    std::int64_t depth() const { return depth_; }
    // multilineString and templateSpan: the text that ends the string or span.
    const QString& close() const { return close_; }
    // island: the region's kind and the state of its own grammar.
    IslandKind islandKind() const { return islandKind_; }
    const LineState& inner() const;

    friend bool operator==(const LineState& a, const LineState& b);

private:
    Kind kind_ = Kind::normal;
    IslandKind islandKind_ = IslandKind::javascript;
    std::int64_t depth_ = 0;
    QString close_;
    std::shared_ptr<const LineState> inner_;
};

} // namespace tavlon
