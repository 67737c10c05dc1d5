#pragma once

#include <QtCore/QUuid>

#include <functional>
#include <memory>

#include "Git/GitFileLocation.h"
#include "Sessions/ComparisonRequest.h"
#include "Sessions/ComparisonSession.h"
#include "Windows/CachedModels.h"

class QWidget;

namespace tavlon {

class DiffSettings;
class DiffViewModelStore;
class SessionStore;

// Which view shows a tab's comparison.
enum class ComparisonViewKind { merge, folder, review, image, file };

// The view for a request: merges, folders and reviews by their case; a two-file comparison is
// an image comparison when either side is an image (`isImagePair`, decided once per session by
// the view-model cache), else a text comparison.
ComparisonViewKind viewKind(const ComparisonRequest& request, bool isImagePair);

// What a view maker gets: the session, the kind picked for it and the model the window host
// took from the shared cache for that kind (only the one of `kind` is set; it is null when the
// cache has no factory for the kind). Makers cast the model to the concrete class.
struct ComparisonViewContext {
    const ComparisonSession& session;
    ComparisonViewKind kind;
    SessionStore& store;
    DiffViewModelStore& models;
    DiffSettings& settings;
    std::shared_ptr<CachedFileModel> fileModel;
    std::shared_ptr<CachedMergeModel> mergeModel;
    std::shared_ptr<CachedFolderModel> folderModel;
    std::shared_ptr<CachedReviewModel> reviewModel;
    std::shared_ptr<CachedImageModel> imageModel;

    // The history provider of the merge and two-file views: the history of a file for the tab
    // that shows this session.
    std::function<std::shared_ptr<CachedHistoryContext>(const GitFileLocation&)> historyProvider() const;
};

// Makes a tab's view, a child of `parent`.
using ComparisonViewMaker = std::function<QWidget*(const ComparisonViewContext&, QWidget* parent)>;
// Makes the welcome screen of a window without tabs (`reachesTitlebar` true) or of a blank tab.
using WelcomeViewMaker = std::function<QWidget*(SessionStore&, bool reachesTitlebar, QWidget* parent)>;

// How the window host makes the view of each kind. A maker that is not set gives a plain
// placeholder (the names of the compared items); an image comparison without an image maker is
// shown by the two-file maker. The application installs the real views into shared().
struct ComparisonViewFactories {
    ComparisonViewMaker merge;
    ComparisonViewMaker folder;
    ComparisonViewMaker review;
    ComparisonViewMaker image;
    ComparisonViewMaker file;
    WelcomeViewMaker welcome;

    static ComparisonViewFactories& shared();

    // The view for the context, falling back as described above.
    QWidget* makeView(const ComparisonViewContext& context, QWidget* parent) const;
    QWidget* makeWelcome(SessionStore& store, bool reachesTitlebar, QWidget* parent) const;

    // The stand-ins: a label with the request's title and the compared paths
    // ("tavlon.comparison.placeholder"), and a welcome screen with a "Compare Files…" button
    // that runs the compare picker for the store ("tavlon.welcome.placeholder").
    static QWidget* placeholderView(const ComparisonViewContext& context, QWidget* parent);
    static QWidget* placeholderWelcome(SessionStore& store, bool reachesTitlebar, QWidget* parent);
};

} // namespace tavlon
