/*
 * Turns optional caption texts into one labels value, joins them into display lines, and stores,
 * compares and hashes them. make() trims its input and swapped() goes through it again, while
 * fromJson() fills the fields directly and so can hold an empty text that make() would have
 * dropped. Equality and hash both keep an absent caption apart from an empty one.
 */
#include "Sessions/ComparisonLabels.h"

#include "Sessions/FileURL.h"

namespace tavlon {

namespace {

// QString::trimmed strips exactly tab, U+000A–U+000D, U+0085 and the Unicode space, line and
// paragraph separators.
std::optional<QString> cleaned(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

bool sameCaption(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Presence is the same on both sides by now, so an absent a means b is absent too and neither
    // is dereferenced.
    return !a || canonicallyEqual(*a, *b);
}

size_t hashCaption(const std::optional<QString>& text, size_t hashSeed)
{
    // Presence goes in first, so absent and empty captions feed different input. The text is
    // hashed in composed form because an "é" stored as one code point and one stored as "e" plus
    // an accent compare equal and must hash equal.
    hashSeed = qHashMulti(hashSeed, text.has_value());
    return text ? qHashMulti(hashSeed, text->normalized(QString::NormalizationForm_C)) : hashSeed;
}

} // namespace

ComparisonLabels ComparisonLabels::make(
    const std::optional<QString>& left, const std::optional<QString>& right, const std::optional<QString>& title)
{
    return { cleaned(left), cleaned(right), cleaned(title) };
}

std::optional<QString> ComparisonLabels::sideSummary() const
{
    if (left && right)
        return *left + QStringLiteral(" .. ") + *right;
    if (left)
        return left;
    return right;
}

std::optional<QString> ComparisonLabels::summary() const
{
    const auto sides = sideSummary();
    if (title && sides)
        return *title + QStringLiteral("  ") + *sides;
    if (title)
        return title;
    return sides;
}

ComparisonLabels ComparisonLabels::swapped() const
{
    return make(right, left, title);
}

QJsonObject ComparisonLabels::toJson() const
{
    QJsonObject object;
    if (left)
        object.insert(QStringLiteral("left"), *left);
    if (right)
        object.insert(QStringLiteral("right"), *right);
    if (title)
        object.insert(QStringLiteral("title"), *title);
    return object;
}

JsonDecoded<ComparisonLabels> ComparisonLabels::fromJson(const QJsonObject& object)
{
    ComparisonLabels labels;
    // The two arrays run in parallel: entry i of keys fills entry i of members. The first
    // unreadable member ends the decoding, so partly filled labels are not returned.
    std::optional<QString>* members[] = { &labels.left, &labels.right, &labels.title };
    const QString keys[] = { QStringLiteral("left"), QStringLiteral("right"), QStringLiteral("title") };
    for (int i = 0; i < 3; ++i) {
        auto value = json::optionalString(object, keys[i]);
        if (!value)
            return std::unexpected(value.error());
        *members[i] = *value;
    }
    return labels;
}

bool ComparisonLabels::operator==(const ComparisonLabels& other) const
{
    return sameCaption(left, other.left) && sameCaption(right, other.right) && sameCaption(title, other.title);
}

size_t qHash(const ComparisonLabels& labels, size_t hashSeed)
{
    hashSeed = hashCaption(labels.left, hashSeed);
    hashSeed = hashCaption(labels.right, hashSeed);
    return hashCaption(labels.title, hashSeed);
}

} // namespace tavlon
