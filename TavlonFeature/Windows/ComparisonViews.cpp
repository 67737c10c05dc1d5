/*
 * Picks the kind of view for a comparison request and builds the widget for it. viewKind() maps
 * the request to a kind; makeView() then calls the maker installed for that kind, or builds a
 * placeholder from the session's title and paths. The makers live in one process-wide set returned
 * by shared(), so whatever is installed there serves each later call made through it. Created
 * widgets are handed to the given parent, which owns them.
 */
#include "Windows/ComparisonViews.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "Sessions/SessionStore.h"
#include "Chrome/CompareFilePicker.h"
#include "Windows/DiffViewModelStore.h"

namespace tavlon {

ComparisonViewKind viewKind(const ComparisonRequest& request, bool isImagePair)
{
    // std::visit needs an overload for each request type, so adding one without deciding its view
    // fails to compile. The image flag matters for two-file requests alone.
    struct Kind {
        bool isImagePair;
        ComparisonViewKind operator()(const ComparisonRequest::Merge&) const { return ComparisonViewKind::merge; }
        ComparisonViewKind operator()(const ComparisonRequest::FolderDiff&) const { return ComparisonViewKind::folder; }
        ComparisonViewKind operator()(const ComparisonRequest::GitChanges&) const { return ComparisonViewKind::review; }
        ComparisonViewKind operator()(const ComparisonRequest::PairsReview&) const
        {
            return ComparisonViewKind::review;
        }
        ComparisonViewKind operator()(const ComparisonRequest::FileDiff&) const
        {
            return isImagePair ? ComparisonViewKind::image : ComparisonViewKind::file;
        }
    };
    return std::visit(Kind { isImagePair }, request.value);
}

std::function<std::shared_ptr<CachedHistoryContext>(const GitFileLocation&)>
ComparisonViewContext::historyProvider() const
{
    // Captures the addresses and the id instead of the context, so the function may outlive the
    // context. The cache and the store must still exist when it is called.
    DiffViewModelStore* cache = &models;
    SessionStore* owner = &store;
    const QUuid sessionID = session.id;
    return [cache, owner, sessionID](
               const GitFileLocation& location) { return cache->historyContext(location, *owner, sessionID); };
}

ComparisonViewFactories& ComparisonViewFactories::shared()
{
    static ComparisonViewFactories factories;
    return factories;
}

QWidget* ComparisonViewFactories::makeView(const ComparisonViewContext& context, QWidget* parent) const
{
    // Points at the member to avoid copying a std::function.
    const ComparisonViewMaker* maker = nullptr;
    switch (context.kind) {
    case ComparisonViewKind::merge:
        maker = &merge;
        break;
    case ComparisonViewKind::folder:
        maker = &folder;
        break;
    case ComparisonViewKind::review:
        maker = &review;
        break;
    case ComparisonViewKind::image:
        maker = &image;
        break;
    case ComparisonViewKind::file:
        maker = &file;
        break;
    }
    if (context.kind == ComparisonViewKind::image && !image) {
        // No image view yet: the two-file view shows the pair.
        ComparisonViewContext asText = context;
        // The context carries a model for its own kind only, so the switch to the two-file kind
        // also drops the image model and takes a file model from the cache.
        asText.kind = ComparisonViewKind::file;
        asText.imageModel = nullptr;
        asText.fileModel = context.models.fileModel(context.session, context.settings);
        return file ? file(asText, parent) : placeholderView(asText, parent);
    }
    // Calling an empty std::function would throw, hence the test before the call.
    if (*maker)
        return (*maker)(context, parent);
    return placeholderView(context, parent);
}

QWidget* ComparisonViewFactories::makeWelcome(SessionStore& store, bool reachesTitlebar, QWidget* parent) const
{
    return welcome ? welcome(store, reachesTitlebar, parent) : placeholderWelcome(store, reachesTitlebar, parent);
}

QWidget* ComparisonViewFactories::placeholderView(const ComparisonViewContext& context, QWidget* parent)
{
    const auto [left, right] = context.session.request.sideURLs();
    QString text = context.session.title();
    // When both sides name the same path, it is printed once.
    if (left == right)
        text += QStringLiteral("\n\n%1").arg(left);
    else
        text += QStringLiteral("\n\n%1\n%2").arg(left, right);
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("tavlon.comparison.placeholder"));
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

QWidget* ComparisonViewFactories::placeholderWelcome(SessionStore& store, bool reachesTitlebar, QWidget* parent)
{
    auto* screen = new QWidget(parent);
    screen->setObjectName(QStringLiteral("tavlon.welcome.placeholder"));
    screen->setProperty("reachesTitlebar", reachesTitlebar);
    auto* layout = new QVBoxLayout(screen);
    layout->addStretch();
    auto* button = new QPushButton(QStringLiteral("Compare Files…"), screen);
    button->setObjectName(QStringLiteral("tavlon.welcome.compareFiles"));
    // The button may outlive the store; the weak pointer then turns a click into no action.
    // Passing the screen as context ends the connection with it.
    QPointer<SessionStore> target(&store);
    QObject::connect(button, &QPushButton::clicked, screen, [target] {
        if (target)
            CompareFilePicker::pickAndCompare(*target);
    });
    layout->addWidget(button, 0, Qt::AlignCenter);
    layout->addStretch();
    return screen;
}

} // namespace tavlon
