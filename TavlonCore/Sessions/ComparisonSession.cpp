/*
 * Chooses the title a session shows and hashes the session. The order is the user's name, then a
 * label title, then the request's title.
 */
#include "Sessions/ComparisonSession.h"

namespace tavlon {

QString ComparisonSession::title() const
{
    if (customName && !customName->isEmpty())
        return *customName;
    return defaultTitle();
}

QString ComparisonSession::defaultTitle() const
{
    // Git requests answer false here, so a pull request's label title is taken up by the next test
    // instead.
    if (labels.title && request.prefersLabelTitle())
        return *labels.title;
    // A pull request's own title follows its number.
    if (const auto* git = std::get_if<ComparisonRequest::GitChanges>(&request.value);
        git && git->pullRequest && labels.title && !labels.title->isEmpty())
        return QStringLiteral("#%1 %2").arg(git->pullRequest->number).arg(*labels.title);
    return request.title();
}

bool ComparisonSession::titleComesFromLabels() const
{
    return !customName && labels.title && request.prefersLabelTitle();
}

size_t qHash(const ComparisonSession& session, size_t hashSeed)
{
    hashSeed = qHashMulti(hashSeed, session.id, session.request, session.labels, session.startsWatching, session.origins,
        session.customName.has_value(), session.accent.has_value());
    // The presence flags above keep an absent name apart from an empty one; optional values are
    // mixed in only when there is something to read.
    if (session.customName)
        hashSeed = qHashMulti(hashSeed, *session.customName);
    if (session.accent)
        hashSeed = qHash(*session.accent, hashSeed);
    return hashSeed;
}

} // namespace tavlon
