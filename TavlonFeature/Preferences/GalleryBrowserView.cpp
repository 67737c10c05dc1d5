/*
 * A dialog that lists the themes or languages of an online gallery, narrows them by search and
 * appearance, and installs the chosen ones into their store. `load()` starts from the cached
 * catalogue, fetches a new one and passes it through `setCatalog()`. Loading, filtering,
 * installing and the stores' change signals do not touch the rows themselves: they update the
 * state and call `showState()`, which rebuilds the list, the page in view and the status line from
 * it. Answers to fetches and downloads can arrive after the dialog is gone, so their callbacks
 * hold it through a `QPointer`.
 */
#include "Preferences/GalleryBrowserView.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QShowEvent>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "Chrome/SymbolIcon.h"
#include "Chrome/WindowPlacement.h"
#include "Preferences/SettingsForm.h"
#include "Support/TextStyles.h"
#include "Syntax/GalleryLoader.h"
#include "Syntax/SyntaxLanguageStore.h"
#include "Syntax/SyntaxTheme.h"
#include "Syntax/SyntaxThemeStore.h"
#include "Chrome/AlertPresenter.h"

namespace tavlon {

namespace {

constexpr QSize sheetSize { 620, 520 };

// The swatch of a row: the preview's background with up to four colour capsules, or a faint
// box with the item's monogram.
class GallerySwatch : public QWidget {
public:
    // The item is copied because `showState()` builds rows from a local vector that is gone by the
    // time the swatch paints.
    explicit GallerySwatch(const GalleryCatalog::Item& item)
        : item_(item)
    {
        setFixedSize(54, 38);
        setObjectName(QStringLiteral("tavlon.gallery.swatch"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // Half a pixel in on each side, so the one-pixel border drawn along this path falls on
        // whole pixels and is not cut off at the widget's edge.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        QColor text = palette().color(QPalette::WindowText);
        if (!item_.preview) {
            QColor faint = text;
            faint.setAlphaF(0.6 * 0.12);
            painter.fillPath(box, faint);
            QFont font = textFont(TextStyle::caption2, QFont::Medium);
            font.setStyleHint(QFont::Monospace);
            font.setFamily(QStringLiteral("monospace"));
            painter.setFont(font);
            QColor secondary = text;
            secondary.setAlphaF(0.6);
            painter.setPen(secondary);
            painter.drawText(rect(), Qt::AlignCenter, galleryMonogram(item_));
            return;
        }
        // A background that does not parse as a colour falls back to the palette's base colour, so
        // the capsules still get a box behind them.
        const std::optional<QColor> background = parseHexColor(item_.preview->background);
        painter.fillPath(box, background.value_or(palette().color(QPalette::Base)));
        const QList<QColor> colors = item_.preview->swatchColors().mid(0, 4);
        // Centres the stack of capsules, each 3 high with gaps of 3. Four colours take 4 * 3 + 3 *
        // 3 = 21 of the 38, so the first starts at 8.5 and the others follow at 14.5, 20.5 and
        // 26.5. With no colours the loop below draws nothing.
        const double top = (height() - (colors.size() * 3 + (colors.size() - 1) * 3)) / 2.0;
        for (qsizetype index = 0; index < colors.size(); ++index) {
            const double width = index % 2 == 0 ? 30 : 22;
            painter.setPen(Qt::NoPen);
            painter.setBrush(colors[index]);
            painter.drawRoundedRect(QRectF(8, top + index * 6, width, 3), 1.5, 1.5);
        }
        QColor border = text;
        border.setAlphaF(0.12);
        painter.setPen(QPen(border, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(box);
    }

private:
    GalleryCatalog::Item item_;
};

} // namespace

// Filters without sorting: the result holds copies in the catalogue's order. `searchTexts` is an
// optional shortcut, the texts of `gallerySearchTexts()` for this same catalogue.
std::vector<GalleryCatalog::Item> visibleGalleryItems(const std::optional<GalleryCatalog>& catalog,
    GalleryCatalog::Kind kind, const std::optional<QString>& appearance, const QString& search,
    const QStringList* searchTexts)
{
    if (!catalog)
        return {};
    // Trims spaces and tabs from both ends by hand: "  mono\t" gives start 2 and end 6, so "mono"
    // is searched. A search of blanks alone leaves an empty needle, which filters nothing out.
    qsizetype start = 0;
    qsizetype end = search.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(search[start]))
        ++start;
    while (end > start && blank(search[end - 1]))
        --end;
    // Only the needle is lowered here, and `contains()` below compares case-sensitively, so the
    // match relies on search texts that are in lower case already.
    const QString needle = search.mid(start, end - start).toLower();
    const bool byAppearance = kind == GalleryCatalog::Kind::themes && appearance;
    // The texts are matched to the items by index, so a list of another length is ignored and each
    // item's text is worked out afresh.
    const bool textsFit = searchTexts && searchTexts->size() == qsizetype(catalog->items.size());
    std::vector<GalleryCatalog::Item> items;
    for (std::size_t index = 0; index < catalog->items.size(); ++index) {
        const GalleryCatalog::Item& item = catalog->items[index];
        if (byAppearance && item.appearance != appearance)
            continue;
        if (!needle.isEmpty() && !(textsFit ? searchTexts->at(qsizetype(index)) : item.searchText()).contains(needle))
            continue;
        items.push_back(item);
    }
    return items;
}

// Worked out once per catalogue, because the filter runs again at each change of the search field.
// Entry n belongs to item n, and `visibleGalleryItems()` depends on that order.
QStringList gallerySearchTexts(const GalleryCatalog& catalog)
{
    QStringList texts;
    texts.reserve(qsizetype(catalog.items.size()));
    for (const GalleryCatalog::Item& item : catalog.items)
        texts.append(item.searchText());
    return texts;
}

// A missing catalogue is tested first: without a list, a typed search must not be reported as
// having no matches.
QString galleryEmptyMessage(bool hasCatalog, const QString& search)
{
    if (!hasCatalog)
        return QStringLiteral("Nothing to show yet.");
    if (search.isEmpty())
        return QStringLiteral("Nothing published here yet.");
    return QStringLiteral("No matches for “%1”.").arg(search);
}

// Joining a list leaves no stray separator when the author or the licence is missing. With
// neither, the result is empty and `makeRow()` leaves the line out.
QString galleryMetaLine(const GalleryCatalog::Item& item)
{
    QStringList parts;
    if (item.author)
        parts.append(QStringLiteral("by ") + *item.author);
    if (item.license)
        parts.append(*item.license);
    return parts.join(QStringLiteral(" · "));
}

// The first file extension with a dot, or else the first three letters of the name in capitals:
// "rs" gives ".rs", and a theme called "Meadow" gives "MEA". A shorter name is used whole.
QString galleryMonogram(const GalleryCatalog::Item& item)
{
    if (item.extensions && !item.extensions->isEmpty())
        return QLatin1Char('.') + item.extensions->first();
    return item.name.left(3).toUpper();
}

// Builds the widgets but fetches nothing; the first `showEvent()` starts the load. The stores, the
// loader and the alert presenter are kept as references, so they must outlive the dialog.
GalleryBrowserView::GalleryBrowserView(GalleryCatalog::Kind kind, SyntaxThemeStore& themes,
    SyntaxLanguageStore& languages, GalleryLoader& loader, AlertPresenter& alerts, QWidget* parent)
    : QDialog(parent)
    , kind_(kind)
    , themes_(themes)
    , languages_(languages)
    , loader_(loader)
    , alerts_(alerts)
    , search_(new QLineEdit)
    , content_(new QStackedWidget)
    , list_(new QListWidget)
    , emptyMessage_(new QLabel)
    , emptyCaption_(SettingsForm::captionLabel(QStringLiteral(
          "The gallery is published alongside Tavlon's updates, so a new theme or language can appear without a "
          "Tavlon release.")))
    , status_(SettingsForm::captionLabel({}))
    , statusIcon_(new QLabel)
{
    setObjectName(QStringLiteral("tavlon.gallery"));
    setWindowModality(Qt::WindowModal);
    // Its size where the screen has the room; smaller, with the list scrolling, where it has not.
    resize(sheetSize);
    const bool forThemes = kind == GalleryCatalog::Kind::themes;
    setWindowTitle(forThemes ? QStringLiteral("Theme Gallery") : QStringLiteral("Language Gallery"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    header->setSpacing(12);
    auto* title = new QLabel(windowTitle());
    title->setFont(textFont(TextStyle::headline, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    if (forThemes) {
        appearances_ = new QButtonGroup(this);
        auto* segments = new QHBoxLayout;
        segments->setSpacing(0);
        const QStringList labels { QStringLiteral("All"), QStringLiteral("Dark"), QStringLiteral("Light") };
        for (int index = 0; index < labels.size(); ++index) {
            auto* segment = new QToolButton;
            segment->setText(labels[index]);
            segment->setCheckable(true);
            segment->setChecked(index == 0);
            segment->setObjectName(QStringLiteral("tavlon.gallery.appearance.") + labels[index].toLower());
            // The index in `labels` becomes the button's id, which the handler below turns into a
            // filter: 0 all, 1 dark, 2 light. A new order of the labels needs the same change
            // there.
            appearances_->addButton(segment, index);
            segments->addWidget(segment);
        }
        header->addLayout(segments);
        connect(appearances_, &QButtonGroup::idClicked, this, [this](int id) {
            appearance_ = id == 1 ? std::optional(QStringLiteral("dark"))
                : id == 2         ? std::optional(QStringLiteral("light"))
                                  : std::nullopt;
            showState();
        });
    }
    search_->setObjectName(QStringLiteral("tavlon.gallery.search"));
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setFixedWidth(160);
    search_->setClearButtonEnabled(true);
    header->addWidget(search_);
    connect(search_, &QLineEdit::textChanged, this, [this] { showState(); });
    stack->addLayout(header);
    const auto divider = [] {
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    };
    stack->addWidget(divider());

    auto* spinner = new QProgressBar;
    spinner->setObjectName(QStringLiteral("tavlon.gallery.spinner"));
    // An empty range makes the bar a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(120);
    auto* spinnerPage = new QWidget;
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    list_->setObjectName(QStringLiteral("tavlon.gallery.list"));
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    auto* emptyPage = new QWidget;
    auto* emptyLayout = new QVBoxLayout(emptyPage);
    emptyLayout->addStretch(1);
    emptyMessage_->setObjectName(QStringLiteral("tavlon.gallery.empty"));
    // The message quotes what the user typed; as plain text, a search such as "<b>" is shown
    // literally and not taken for markup.
    emptyMessage_->setTextFormat(Qt::PlainText);
    emptyMessage_->setAlignment(Qt::AlignCenter);
    emptyCaption_->setObjectName(QStringLiteral("tavlon.gallery.caption"));
    emptyCaption_->setAlignment(Qt::AlignCenter);
    // A wrapped label under a centring alignment gets no height for its width: give it both.
    emptyCaption_->setFixedWidth(380);
    // The height follows from the text wrapped at 380, so the text and its font have to be set
    // before this line.
    emptyCaption_->setFixedHeight(emptyCaption_->heightForWidth(380));
    emptyLayout->addWidget(emptyMessage_, 0, Qt::AlignHCenter);
    emptyLayout->addWidget(emptyCaption_, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    // `showState()` picks the pages by number, so the order counts: 0 the spinner, 1 the list, 2
    // the empty message.
    content_->addWidget(spinnerPage);
    content_->addWidget(list_);
    content_->addWidget(emptyPage);
    stack->addWidget(content_, 1);
    stack->addWidget(divider());

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    status_->setObjectName(QStringLiteral("tavlon.gallery.status"));
    statusIcon_->setObjectName(QStringLiteral("tavlon.gallery.statusIcon"));
    footer->addWidget(statusIcon_);
    footer->addWidget(status_, 1);
    auto* reload = new QPushButton(QStringLiteral("Reload"));
    reload->setObjectName(QStringLiteral("tavlon.gallery.reload"));
    // Push buttons in a dialog are auto-default and would take over the Return key when focused;
    // this leaves it to "Done".
    reload->setAutoDefault(false);
    auto* done = new QPushButton(QStringLiteral("Done"));
    done->setObjectName(QStringLiteral("tavlon.gallery.done"));
    done->setDefault(true);
    footer->addWidget(reload);
    footer->addWidget(done);
    stack->addLayout(footer);
    connect(reload, &QPushButton::clicked, this, &GalleryBrowserView::load);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    // Keeps the rows' "Install" and "Installed" right when a store changes by another way than
    // this dialog.
    connect(&themes_, &SyntaxThemeStore::choicesChanged, this, &GalleryBrowserView::showState);
    connect(&languages_, &SyntaxLanguageStore::installedChanged, this, &GalleryBrowserView::showState);
    showState();
}

void GalleryBrowserView::showEvent(QShowEvent* event)
{
    // A spontaneous show comes from the window system, such as a restore after minimising. Neither
    // that nor a later showing moves the dialog from where the user left it.
    if (!event->spontaneous() && !shownOnce_) {
        // A sheet: centred on its window, inside that window's screen.
        const QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
        // Stays empty when there is no parent window or it is hidden, since its frame would be no
        // useful place to centre on.
        std::optional<QRect> centre;
        if (window && window->isVisible())
            centre = window->frameGeometry();
        WindowPlacement::fit(this, sheetSize, window ? window->screen() : WindowPlacement::openingScreen(), centre);
    }
    QDialog::showEvent(event);
    // `exchange` returns the old value while setting the flag, so the load starts at the first
    // showing alone. The placement above reads the same flag and therefore has to come before
    // this.
    if (!std::exchange(shownOnce_, true))
        load();
}

// Runs at the first showing and for "Reload". The failure mark is cleared at once, so an old
// notice does not stay while a new attempt is under way.
void GalleryBrowserView::load()
{
    isLoading_ = true;
    loadFailed_ = false;
    // The cache is read only while there is no list at all, so a reload does not swap a fetched
    // list for the cached one.
    if (!catalog_)
        setCatalog(GalleryLoader::cachedCatalog(kind_));
    // Shown before the answer comes: the cached or earlier list stays usable during the fetch, and
    // the spinner page appears only without one.
    showState();
    // Only the latest started load applies its answer: an older fetch ending late must not put
    // back a stale list or a false failure notice.
    const quint64 load = ++loads_;
    loader_.fetchCatalog(kind_, [view = QPointer(this), load](std::expected<GalleryCatalog, GalleryError> fetched) {
        // With "Reload" pressed during the first fetch, `loads_` is 2 and the first answer still
        // carries 1. It is dropped whole, even leaving `isLoading_` set, because the second fetch
        // is the one that ends the loading.
        if (!view || load != view->loads_)
            return;
        if (fetched) {
            view->setCatalog(std::move(*fetched));
        } else {
            // A failed fetch keeps the list already held. The cache is asked once more only if
            // there is still nothing to show.
            view->loadFailed_ = true;
            if (!view->catalog_)
                view->setCatalog(GalleryLoader::cachedCatalog(view->kind_));
        }
        view->isLoading_ = false;
        view->showState();
    });
}

// Replaces the catalogue and its search texts together, so that their indexes keep matching;
// assigning `catalog_` alone would leave the search reading another list's texts.
void GalleryBrowserView::setCatalog(std::optional<GalleryCatalog> catalog)
{
    catalog_ = std::move(catalog);
    searchTexts_ = catalog_ ? gallerySearchTexts(*catalog_) : QStringList();
}

std::vector<GalleryCatalog::Item> GalleryBrowserView::visibleItems() const
{
    return visibleGalleryItems(catalog_, kind_, appearance_, search_->text(), &searchTexts_);
}

// Languages are looked up by the catalogue id as it is. Themes are compared by the lower-cased id,
// so an item "Meadow-Dark" counts as installed when the store has a user theme "meadow-dark".
bool GalleryBrowserView::isInstalled(const GalleryCatalog::Item& item) const
{
    if (kind_ == GalleryCatalog::Kind::languages)
        return languages_.isInstalled(item.id);
    const QString id = item.id.toLower();
    const std::vector<ThemeChoice> user = themes_.userInstalledChoices();
    return std::any_of(user.begin(), user.end(), [&](const ThemeChoice& choice) { return choice.id == id; });
}

// Downloads an item and hands its bytes to the store of this gallery's kind. The id stays in
// `installing_` from here until the callback, and the row shows a spinner for that time.
void GalleryBrowserView::install(const GalleryCatalog::Item& item)
{
    // An item already on its way is not fetched twice (the store would keep a second copy).
    if (installing_.contains(item.id))
        return;
    installing_.insert(item.id);
    showState();
    // The title of the alert for an error whose own description is blank.
    const QString fallback = QStringLiteral("“%1” couldn't be installed.").arg(item.name);
    // The stores live as long as the application: an install that ends after the sheet closed
    // still reaches its store.
    SyntaxThemeStore* themes = &themes_;
    SyntaxLanguageStore* languages = &languages_;
    loader_.downloadItem(item,
        [view = QPointer(this), item, fallback, themes, languages, kind = kind_](
            std::expected<QByteArray, GalleryError> bytes) {
            std::optional<FailureAlert> failure;
            // An item without a usable install name gives an empty string here, which is treated
            // below as a failure, and the store is not called.
            const QString name = GalleryLoader::installName(item).value_or(QString());
            if (!bytes) {
                failure = FailureAlert::of(bytes.error(), fallback);
            } else if (name.isEmpty()) {
                failure = FailureAlert::of(GalleryError { GalleryError::Kind::unreachable, {} }, fallback);
            } else if (kind == GalleryCatalog::Kind::themes) {
                // The store is called before the check of `view`, so the install completes even
                // without the dialog. What is lost in that case is the alert, as there is no sheet
                // left to show it on.
                if (auto installed = themes->installDownloaded(*bytes, name); !installed)
                    failure = FailureAlert::of(installed.error(), fallback);
            } else if (auto installed = languages->installDownloaded(*bytes, name); !installed) {
                failure = FailureAlert::of(installed.error(), fallback);
            }
            if (!view)
                return;
            // Taken out after success and failure alike, and before the redraw: `makeRow()` would
            // otherwise draw the spinner again, and a failed item could not be tried a second
            // time.
            view->installing_.remove(item.id);
            view->showState();
            if (failure) {
                view->failure_ = failure;
                const Alert shown { failure->title, failure->message.value_or(QString()), { QStringLiteral("OK") }, 0 };
                // Closing an alert clears the failure only if it is still the one that alert was
                // opened for. When a second install fails before the first alert is closed,
                // `failure_` holds the second id, and closing the first leaves it in place.
                view->alerts_.open(shown, view, [view, id = failure->id](int) {
                    if (view && view->failure_ && view->failure_->id == id)
                        view->failure_.reset();
                });
            }
        });
}

// Returns a row without a parent; `showState()` passes it to the list, which takes ownership. The
// right-hand end shows one of three states: installing, installed or available.
QWidget* GalleryBrowserView::makeRow(const GalleryCatalog::Item& item)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("tavlon.gallery.row.") + item.id);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(6, 4, 6, 4);
    line->setSpacing(12);
    line->addWidget(new GallerySwatch(item));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(item.name);
    name->setTextFormat(Qt::PlainText);
    QFont medium = name->font();
    medium.setWeight(QFont::Medium);
    name->setFont(medium);
    texts->addWidget(name);
    if (!item.summary.isEmpty()) {
        QLabel* summary = SettingsForm::captionLabel(item.summary);
        // Cuts the summary at about two lines so that rows stay of similar height: a line spacing
        // of 16 allows 16 * 2 + 2 = 34.
        summary->setMaximumHeight(summary->fontMetrics().lineSpacing() * 2 + 2);
        texts->addWidget(summary);
    }
    if (const QString meta = galleryMetaLine(item); !meta.isEmpty()) {
        QLabel* metaLabel = SettingsForm::captionLabel(meta);
        metaLabel->setFont(textFont(TextStyle::caption2));
        texts->addWidget(metaLabel);
    }
    line->addLayout(texts, 1);
    line->addSpacing(8);
    // Tested before `isInstalled()`, so an item the store already reports keeps its spinner until
    // the install's callback has finished.
    if (isInstalling(item.id)) {
        auto* spinner = new QProgressBar;
        spinner->setObjectName(QStringLiteral("tavlon.gallery.installing"));
        spinner->setRange(0, 0);
        spinner->setFixedWidth(48);
        line->addWidget(spinner);
    } else if (isInstalled(item)) {
        auto* installed = new QToolButton;
        installed->setObjectName(QStringLiteral("tavlon.gallery.installed"));
        installed->setText(QStringLiteral("Installed"));
        installed->setIcon(symbolIcon(QStringLiteral("checkmark"), installed));
        installed->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        installed->setAutoRaise(true);
        // A disabled button serves as a plain label with an icon; it has no action.
        installed->setEnabled(false);
        line->addWidget(installed);
    } else {
        auto* button = new QPushButton(QStringLiteral("Install"));
        button->setObjectName(QStringLiteral("tavlon.gallery.install"));
        button->setAutoDefault(false);
        // The item is captured by value, because the reference passed in points into the vector
        // local to `showState()` and is invalid by the time of a click.
        connect(button, &QPushButton::clicked, this, [this, item] { install(item); });
        line->addWidget(button);
    }
    return row;
}

// Rebuilds the rows from scratch at each call, so a caller has to change the state first and call
// this last.
void GalleryBrowserView::showState()
{
    const std::vector<GalleryCatalog::Item> items = visibleItems();
    // Cleared whichever page follows, so no outdated rows wait on the hidden list page.
    list_->clear();
    if (isLoading_ && !catalog_) {
        content_->setCurrentIndex(0);
    } else if (!items.empty()) {
        for (const GalleryCatalog::Item& item : items) {
            auto* entry = new QListWidgetItem(list_);
            QWidget* row = makeRow(item);
            // The list does not size an entry by the widget placed in it; without this hint the
            // rows would not get the height they need.
            entry->setSizeHint(row->sizeHint());
            list_->setItemWidget(entry, row);
        }
        content_->setCurrentIndex(1);
    } else {
        emptyMessage_->setText(galleryEmptyMessage(catalog_.has_value(), search_->text()));
        // The caption explains where the gallery comes from, which helps only when no list could
        // be had. An empty search result shows the message alone.
        emptyCaption_->setVisible(!catalog_);
        content_->setCurrentIndex(2);
    }
    // A failure outranks the date: with a list at hand the line says that it is the last one
    // downloaded, without one that the gallery was not reached. The catalogue's date appears only
    // when no failure is marked, and otherwise the line is empty.
    QString status;
    if (loadFailed_)
        status = catalog_ ? QStringLiteral("Showing the last list Tavlon downloaded.")
                          : QStringLiteral("Couldn't reach the gallery.");
    else if (catalog_ && catalog_->updated)
        status = QStringLiteral("Updated ") + *catalog_->updated;
    status_->setText(status);
    // The failure notice carries the no-connection symbol.
    statusIcon_->setVisible(loadFailed_);
    // The symbol is drawn at the first failure and kept; later calls only show or hide the label.
    if (loadFailed_ && statusIcon_->pixmap().isNull()) {
        const int size = style()->pixelMetric(QStyle::PM_SmallIconSize);
        statusIcon_->setPixmap(symbolIcon(QStringLiteral("wifi.exclamationmark"), this).pixmap(size, size));
    }
}

} // namespace tavlon
