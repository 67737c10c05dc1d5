#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

#include <memory>
#include <vector>

namespace tavlon {

// One text and where its lines begin, shared between a token cache and its background work
// without copying the text. Lines are cut at every line feed: n line feeds give n + 1 lines.
class TextLines {
public:
    enum class CarriageReturns { keep, drop };

    // `keep`: a carriage return before a line feed stays at the end of its line (panes, whose rows
    // hold it); `drop`: it is left out of the line.
    static std::shared_ptr<const TextLines> split(QString text, CarriageReturns carriageReturns);
    // Lines given one by one (joined with line feeds).
    static std::shared_ptr<const TextLines> fromLines(const QStringList& lines);

    qsizetype size() const { return qsizetype(starts_.size()) - 1; }
    QStringView line(qsizetype index) const;
    const QString& text() const { return text_; }
    std::size_t memoryBytes() const
    {
        return std::size_t(text_.capacity()) * 2 + starts_.capacity() * sizeof(qsizetype);
    }

private:
    QString text_;
    // The start of every line and, last, the text's length plus one.
    std::vector<qsizetype> starts_;
    bool dropsCarriageReturns_ = false;
};

} // namespace tavlon
