/*
 * Carries a pull request's identity to and from JSON and checks the two strings that need a strict
 * form. Decoding stops at the first field that fails and returns that field's error, so a context
 * comes back whole or not at all. The two check functions work on text alone and answer with a
 * sentence to show, or nothing when the value passes. The hash covers the same four fields as the
 * defaulted equality.
 */
#include "Git/PullRequestContext.h"

namespace tavlon {

QJsonObject PullRequestContext::toJson() const
{
    QJsonObject object{
        {QStringLiteral("repo"), repo},
        {QStringLiteral("number"), number},
        {QStringLiteral("headSHA"), headSHA},
    };
    if (ghPath)
        object.insert(QStringLiteral("ghPath"), *ghPath);
    return object;
}

JsonDecoded<PullRequestContext> PullRequestContext::fromJson(const QJsonObject& object)
{
    auto repo = json::requiredString(object, QStringLiteral("repo"));
    if (!repo)
        return std::unexpected(repo.error());
    auto number = json::requiredInteger(object, QStringLiteral("number"));
    if (!number)
        return std::unexpected(number.error());
    auto headSHA = json::requiredString(object, QStringLiteral("headSHA"));
    if (!headSHA)
        return std::unexpected(headSHA.error());
    auto ghPath = json::optionalString(object, QStringLiteral("ghPath"));
    if (!ghPath)
        return std::unexpected(ghPath.error());
    // Two layers: the outer value says that decoding succeeded, the inner one whether the key held
    // a path. Without a path there is nothing to check and the context is still valid.
    if (*ghPath) {
        if (const auto problem = ghPathProblem(**ghPath))
            return std::unexpected(
                JsonDecodeError { JsonDecodeError::Kind::dataCorrupted, QStringLiteral("ghPath"), *problem });
    }
    return PullRequestContext{*repo, *number, *headSHA, *ghPath};
}

std::optional<QString> PullRequestContext::ghPathProblem(const QString& path)
{
    if (path.contains(QChar(0)) || path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r')))
        return QStringLiteral("The gh path must not hold a NUL or a line break.");
    if (!path.startsWith(QLatin1Char('/')) || !path.endsWith(QLatin1String("/gh")))
        return QStringLiteral("The gh path \"%1\" is not an absolute path to a program named gh.").arg(path);
    // Whole components are compared, so "/opt/../gh" is refused while "/opt/..x/gh" passes.
    for (const QStringView piece : QStringView(path).split(u'/')) {
        if (piece == u"." || piece == u"..")
            return QStringLiteral("The gh path \"%1\" must not hold \".\" or \"..\".").arg(path);
    }
    return std::nullopt;
}

std::optional<QString> PullRequestContext::repoProblem(const QString& repo)
{
    const QList<QStringView> parts = QStringView(repo).split(u'/');
    const auto plain = [](QStringView part) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
        for (const QChar c : part) {
            // isLetterOrNumber also accepts letters such as "é", so the limit of 128 keeps it to
            // ASCII.
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-' && c != u'_' && c != u'.')
                return false;
        }
        return true;
    };
    // The size test comes first because parts[0] and parts[1] exist only when there is exactly one
    // slash.
    if (parts.size() != 2 || !plain(parts[0]) || !plain(parts[1]))
        return QStringLiteral("\"%1\" is not a GitHub repository name of the form owner/name.").arg(repo);
    return std::nullopt;
}

size_t qHash(const PullRequestContext& context, size_t hashSeed)
{
    // Whether a path is present goes into the hash by itself, so no path and an empty path feed it
    // different input.
    hashSeed = qHashMulti(hashSeed, context.repo, context.number, context.headSHA, context.ghPath.has_value());
    return context.ghPath ? qHash(*context.ghPath, hashSeed) : hashSeed;
}

} // namespace tavlon
