/*
 * Cuts one text into lines by recording where each begins, then serves each line as a view into
 * the stored text. A view is valid only while its TextLines lives.
 */
#include "Syntax/TextLines.h"

namespace tavlon {

std::shared_ptr<const TextLines> TextLines::split(QString text, CarriageReturns carriageReturns)
{
    auto lines = std::make_shared<TextLines>();
    lines->text_ = std::move(text);
    lines->dropsCarriageReturns_ = carriageReturns == CarriageReturns::drop;
    const QString& t = lines->text_;
    lines->starts_.reserve(std::size_t(t.count(u'\n')) + 2);
    lines->starts_.push_back(0);
    for (qsizetype i = t.indexOf(u'\n'); i >= 0; i = t.indexOf(u'\n', i + 1))
        lines->starts_.push_back(i + 1);
    lines->starts_.push_back(t.size() + 1);
    return lines;
}

std::shared_ptr<const TextLines> TextLines::fromLines(const QStringList& lines)
{
    return split(lines.join(u'\n'), CarriageReturns::keep);
}

QStringView TextLines::line(qsizetype index) const
{
    const qsizetype start = starts_[std::size_t(index)];
    qsizetype end = starts_[std::size_t(index) + 1] - 1;
    // The last line has no line feed after it, so its carriage return stays.
    if (dropsCarriageReturns_ && end > start && end < text_.size() && text_[end - 1] == u'\r')
        --end;
    return QStringView(text_).mid(start, end - start);
}

} // namespace tavlon
