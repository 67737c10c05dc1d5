/*
 * Builds and runs a start screen with a scrolling left column and a recents list beside it.
 * Dropped and picked paths both go through handleDrop, which asks drop_ what to do; the answer is
 * staged, shown as a refusal or opened through the store. refreshDropZone then carries drop_ and
 * rejection_ to the widgets, so it has to follow each change of either. Colours are worked out
 * again on theme and palette changes, and the backdrop is painted by the view itself beneath its
 * children. Showing and hiding the view publishes and withdraws its paste action in the registry
 * found at that moment.
 */
#include "Welcome/WelcomeView.h"

#include <algorithm>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QKeySequence>
#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include "Chrome/ChromeSymbol.h"
#include "Chrome/MenuActionRecords.h"
#include "Chrome/SymbolIcon.h"
#include "Sessions/SessionStore.h"
#include "Welcome/RecentComparisonsList.h"
#include "Chrome/WelcomeColors.h"
#include "Welcome/WelcomeDropZone.h"
#include "Welcome/WelcomeImages.h"
#include "Windows/AboutDialog.h"
#include "Chrome/AlertPresenter.h"
#include "Chrome/CompareFilePicker.h"
#include "Windows/MergeFilePicker.h"
#include "Windows/NewComparison.h"
#include "Chrome/OpenPanels.h"

namespace tavlon {

namespace {

constexpr int logoSize = 84;
const QString missingValue = QStringLiteral("\u2014");

// Starts from the widget's own palette so that its other roles stay as they are. Giving no colour
// group sets the active, inactive and disabled colours alike.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// Plain text format keeps characters such as "<" from being read as markup.
QLabel* makeLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The font must have its size in points: pointSizeF() is -1 for one set in pixels. With a factor
// of 0.85, 10 pt becomes 8.5 pt.
QFont scaled(QFont font, qreal factor)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

// A dropped or picked path as the drop rule takes it: absolute and without a trailing "/", so
// that the same item always reads the same; whether it is a folder (links followed) is read here.
DropItem dropItem(const QString& path)
{
    // A relative path is taken from the current directory, and "/a/b/../c/" becomes "/a/c". Links
    // stay in the path as written; only the isDir() test follows them.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return { absolute, QFileInfo(absolute).isDir() };
}

} // namespace

// The left column, scrolling where the window is shorter than it (a small screen, a large font).
// It keeps the column's width, unless a larger font needs more for the buttons' texts, and adds
// its scroll bar beside the column while it scrolls, so the buttons keep theirs.
class WelcomeColumnScroller : public QScrollArea {
public:
    // Takes ownership of the column through setWidget, which has to come before fit() because that
    // asks widget() for its least size.
    WelcomeColumnScroller(QWidget* column, QWidget* parent)
        : QScrollArea(parent)
    {
        setObjectName(QStringLiteral("tavlon.welcome.leftScroller"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The column is stretched to the viewport when there is room to spare, which lets the
        // stretches at its top and bottom centre the content.
        setWidgetResizable(true);
        setWidget(column);
        // The backdrop behind the column is the screen's own painting.
        viewport()->setAutoFillBackground(false);
        // Has to come after setWidget, which turns the column's background filling on; left on, it
        // would cover the backdrop painted by the view.
        column->setAutoFillBackground(false);
        column->installEventFilter(this);
        fit();
    }

    // Sets the width from the column's least size and the present height. With a least size of 380
    // x 600, a height of 500 and a 14 wide scroll bar, the result is 400 + 14 = 414; at a height
    // of 600 or more it is 400. The height does not depend on the width set here, so the resize
    // this causes arrives at the same width and goes no further.
    void fit()
    {
        const QSize least = widget()->minimumSizeHint();
        const int bar = least.height() > height() ? verticalScrollBar()->sizeHint().width() : 0;
        setFixedWidth(std::max(WelcomeView::leftColumnWidth, least.width()) + bar);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // A new height can make the scroll bar appear or go, and the fixed width has to follow.
        QScrollArea::resizeEvent(event);
        fit();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A layout request means the column's content may need another size, for instance after a
        // text or font change. The event still goes on to the base class, which does its own
        // layout work with it.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            fit();
        return QScrollArea::eventFilter(watched, event);
    }
};

// A null service falls back to the standard one. Services are held as references, so the ones
// passed in must outlive the view.
WelcomeView::WelcomeView(SessionStore& store, bool reachesTitlebar, WelcomeServices services, QWidget* parent)
    : QWidget(parent)
    , store_(&store)
    , reachesTitlebar_(reachesTitlebar)
    , panels_(services.panels ? *services.panels : PanelRunner::standard())
    , alerts_(services.alerts ? *services.alerts : AlertPresenter::standard())
{
    setObjectName(QStringLiteral("tavlon.welcomeView"));
    setProperty("reachesTitlebar", reachesTitlebar);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // makeLeftColumn also creates the labels, the drop zone and the Compare button, so it has to
    // run before refreshDropZone and applyColors below, which use them unchecked.
    leftScroller_ = new WelcomeColumnScroller(makeLeftColumn(), this);
    layout->addWidget(leftScroller_);
    recents_ = new RecentComparisonsList(store.recents(), this);
    recents_->onOpen = [this](const RecentComparison& recent) { openRecent(recent); };
    recents_->onClear = [this] {
        if (store_)
            store_->clearRecents();
    };
    // The scroller has a fixed width, so the recents list takes all the remaining width.
    layout->addWidget(recents_, 1);

    refreshDropZone();
    applyColors();
}

// The withdrawal is made here because hideEvent of this class is no longer reached once the base
// destructor runs. After an earlier hide it does nothing, as publishedTo_ is already null.
WelcomeView::~WelcomeView()
{
    withdrawRecords();
}

// The returned function copies the two service pointers, not what they point to; both objects have
// to live as long as the function and the views it makes.
WelcomeViewMaker WelcomeView::maker(WelcomeServices services)
{
    return [services](SessionStore& store, bool reachesTitlebar, QWidget* parent) -> QWidget* {
        return new WelcomeView(store, reachesTitlebar, services, parent);
    };
}

// Returns a column without a parent; the caller hands it to the scroller, which then owns it. The
// widgets needed later are kept in members, the others only in the column.
QWidget* WelcomeView::makeLeftColumn()
{
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("tavlon.welcome.leftColumn"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(30, 26, 30, 26);
    layout->setSpacing(0);
    layout->addSpacing(20);
    layout->addStretch();

    // The logo block.
    logo_ = new QLabel(column);
    logo_->setObjectName(QStringLiteral("tavlon.welcome.logo"));
    logo_->setFixedSize(logoSize, logoSize);
    logo_->setAlignment(Qt::AlignCenter);
    // Asks for the pixmap at the screen's pixel ratio to keep it sharp: at a ratio of 2, the 84 x
    // 84 logo is 168 x 168 real pixels.
    logo_->setPixmap(WelcomeImages::logo().pixmap(QSize(logoSize, logoSize), devicePixelRatioF()));
    layout->addWidget(logo_, 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    name_ = makeLabel(QStringLiteral("tavlon.welcome.name"), QStringLiteral("Tavlon"), column);
    QFont nameFont = name_->font();
    nameFont.setPixelSize(30);
    nameFont.setBold(true);
    name_->setFont(nameFont);
    layout->addWidget(name_);
    layout->addSpacing(10);
    tagline_ = makeLabel(QStringLiteral("tavlon.welcome.tagline"), tagline, column);
    // Wrapping lets the tagline break over lines instead of forcing the column wider than its base
    // width.
    tagline_->setWordWrap(true);
    layout->addWidget(tagline_);
    layout->addSpacing(10);
    version_ = makeLabel(QStringLiteral("tavlon.welcome.version"), versionText(), column);
    version_->setFont(scaled(version_->font(), 0.85));
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(version_);
    layout->addSpacing(22);

    dropZone_ = new WelcomeDropZone(column);
    dropZone_->onDrop = [this](const QStringList& paths) { handleDrop(paths); };
    dropZone_->onPick = [this] { pickItems(); };
    dropZone_->onClear = [this] { clearStaged(); };
    layout->addWidget(dropZone_);
    layout->addSpacing(22);

    // The buttons: "Compare" as wide as the group, then two rows of two sharing their row.
    auto* buttons = new QGridLayout;
    buttons->setSpacing(10);
    buttons->setColumnStretch(0, 1);
    buttons->setColumnStretch(1, 1);
    const auto makeButton = [column](const QString& name, const QString& text, const QIcon& icon) {
        auto* button = new QPushButton(icon, text, column);
        button->setObjectName(name);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumHeight(30);
        return button;
    };
    // Made without an icon, since applyColors gives it a white one to go with the accent
    // background.
    compare_ = makeButton(QStringLiteral("tavlon.welcome.compare"), QStringLiteral("Compare"), QIcon());
    compare_->setToolTip(QStringLiteral("Pick the second item to compare with the staged one"));
    connect(compare_, &QPushButton::clicked, this, &WelcomeView::pickItems);
    buttons->addWidget(compare_, 0, 0, 1, 2);

    auto* compareFiles = makeButton(QStringLiteral("tavlon.welcome.compareFiles"), QStringLiteral("Compare Files…"),
        symbolIcon(QStringLiteral("doc.on.doc")));
    // Passing `this` as the context ends the connection with the view. The store is checked at
    // each click because it can go before the view does.
    connect(compareFiles, &QPushButton::clicked, this, [this] {
        if (store_)
            CompareFilePicker::pickAndCompare(*store_, panels_);
    });
    buttons->addWidget(compareFiles, 1, 0);
    auto* mergeFiles = makeButton(QStringLiteral("tavlon.welcome.mergeFiles"), QStringLiteral("Merge Files…"),
        symbolIcon(QStringLiteral("arrow.triangle.merge")));
    mergeFiles->setToolTip(QStringLiteral("Three-way merge: choose base, local, and remote files"));
    connect(mergeFiles, &QPushButton::clicked, this, [this] {
        if (store_)
            MergeFilePicker::pickAndMerge(*store_, panels_);
    });
    buttons->addWidget(mergeFiles, 1, 1);

    auto* newComparison = makeButton(QStringLiteral("tavlon.welcome.newComparison"), QStringLiteral("New Comparison"),
        symbolIcon(QStringLiteral("square.and.pencil")));
    // The key is only named in the tip; this button binds no shortcut itself.
    newComparison->setToolTip(QStringLiteral("Create two empty sides to type or paste into (%1)")
                                  .arg(shortcutText(QKeySequence(Qt::CTRL | Qt::Key_N))));
    newComparison->setAccessibleName(QStringLiteral("New Empty Comparison"));
    connect(newComparison, &QPushButton::clicked, this, [this] {
        if (store_)
            NewComparison::start(*store_);
    });
    buttons->addWidget(newComparison, 2, 0);
    // Its key is the Edit menu's Paste, which this screen takes over while it shows: a second
    // binding of the same key in one window would make neither act.
    auto* paste = makeButton(QStringLiteral("tavlon.welcome.pasteComparison"), QStringLiteral("Paste to Compare"),
        symbolIcon(QStringLiteral("doc.on.clipboard")));
    paste->setToolTip(QStringLiteral("Start a comparison with clipboard text on the left (%1)")
                          .arg(shortcutText(QKeySequence(QKeySequence::Paste))));
    connect(paste, &QPushButton::clicked, this, &WelcomeView::pasteToCompare);
    buttons->addWidget(paste, 2, 1);
    layout->addLayout(buttons);

    layout->addStretch();
    layout->addSpacing(20);
    return column;
}

// Hand-overs -------------------------------------------------------------------------------

void WelcomeView::handleDrop(const QStringList& paths)
{
    // The order of the paths is kept, as it is what the drop rule receives.
    QList<DropItem> items;
    for (const QString& path : paths)
        items.append(dropItem(path));
    // receive may also change drop_ itself, so the staged item is read from there afterwards and
    // not from the outcome.
    const DropOutcome outcome = drop_.receive(items);
    switch (outcome.kind) {
    case DropOutcome::Kind::staged:
        rejection_.reset();
        break;
    // An ignored drop leaves an earlier refusal message standing.
    case DropOutcome::Kind::ignored:
        break;
    case DropOutcome::Kind::rejected:
        rejection_ = outcome.message;
        break;
    case DropOutcome::Kind::compareFiles:
    case DropOutcome::Kind::compareFolders:
        // The view is brought up to date before the store opens anything, since afterwards it may
        // be gone.
        rejection_.reset();
        refreshDropZone();
        // Opening may replace this screen: it is the last thing done here.
        if (store_)
            store_->open(
                ComparisonRequest::forItems(outcome.left->path, outcome.right->path), ComparisonLabels {}, false);
        // Returns at once: refreshDropZone below would touch members of a view that opening may
        // have removed.
        return;
    }
    refreshDropZone();
}

void WelcomeView::pickItems()
{
    OpenPanel panel;
    panel.prompt = QStringLiteral("Compare");
    panel.canChooseFiles = true;
    panel.canChooseFolders = true;
    panel.allowsMultipleSelection = true;
    // Has to be made before the panel runs; afterwards `this` could not tell whether the view
    // still exists.
    const QPointer<WelcomeView> self(this);
    const QStringList chosen = panels_.runOpen(panel);
    // The screen may have gone while the panel was open (a comparison opened in its tab).
    if (!self || chosen.isEmpty())
        return;
    handleDrop(chosen);
}

void WelcomeView::clearStaged()
{
    // The staged item and the message are cleared together, then shown in one refresh.
    drop_.pending.reset();
    rejection_.reset();
    refreshDropZone();
}

void WelcomeView::openRecent(const RecentComparison& recent)
{
    if (!store_)
        return;
    // Files are checked at the moment of opening, as they may have gone since the entry was
    // recorded. An entry without stored labels opens with default ones.
    if (recent.request.filesExist()) {
        store_->open(recent.request, recent.labels.value_or(ComparisonLabels {}), false);
        return;
    }
    store_->recents().remove(recent.request);
    Alert alert;
    alert.messageText = missingRecentTitle;
    alert.informativeText = missingRecentMessage;
    alert.buttons = { QStringLiteral("OK") };
    alert.cancelButton = 0;
    // The callback is empty because the entry is already removed and OK is the only answer.
    alerts_.open(alert, window(), [](int) {});
}

void WelcomeView::pasteToCompare()
{
    if (store_)
        NewComparison::pasteToCompare(*store_);
}

void WelcomeView::refreshDropZone()
{
    // Compare is for picking the second item, so it can be pressed only while a first one is
    // staged.
    dropZone_->setContent(drop_.pending, rejection_);
    compare_->setEnabled(drop_.pending.has_value());
}

// Version ----------------------------------------------------------------------------------

QString WelcomeView::versionText(const QVariant& shortVersion, const QVariant& build)
{
    // Accepts only a non-empty value whose type is QString; a number counts as missing. "2.1" with
    // an invalid build gives "Version 2.1 (—)".
    const auto text = [](const QVariant& value) {
        if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
            return missingValue;
        return value.toString();
    };
    // Both texts go in with a single arg call, so a "%2" inside the version would not be taken for
    // a placeholder.
    return QStringLiteral("Version %1 (%2)").arg(text(shortVersion), text(build));
}

QString WelcomeView::versionText()
{
    // Without an application object the build is an invalid QVariant, which the other overload
    // shows as a dash.
    const QCoreApplication* application = QCoreApplication::instance();
    return versionText(QVariant(QCoreApplication::applicationVersion()),
        application ? application->property(AboutDialog::buildProperty) : QVariant());
}

// Drawing ----------------------------------------------------------------------------------

void WelcomeView::setThemeGeneration(qint64 generation)
{
    dropZone_->setThemeGeneration(generation);
    recents_->setThemeGeneration(generation);
    applyColors();
}

void WelcomeView::applyColors()
{
    // Reads the colours afresh on each call. Palettes are set only on child widgets, so the
    // PaletteChange that leads here from changeEvent is not raised again for the view itself.
    const WelcomeColors colors = WelcomeColors::of(this);
    setTextColor(name_, colors.primary);
    setTextColor(tagline_, colors.secondary);
    setTextColor(version_, colors.tertiary);
    compare_->setIcon(chromeSymbol(QStringLiteral("arrow.left.arrow.right"), Qt::white, 16));
    // The prominent button: the accent behind white text while it can be pressed; disabled, it
    // keeps the style's greyed look.
    QPalette prominent = palette();
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        prominent.setColor(group, QPalette::Button, colors.accent);
        prominent.setColor(group, QPalette::ButtonText, Qt::white);
    }
    compare_->setPalette(prominent);
    update();
}

void WelcomeView::paintEvent(QPaintEvent*)
{
    // Painted from back to front: base colour, faint picture and veil on the left, then base
    // colour and tint on the right. The border between the panels follows the scroller's width,
    // which fit() can change.
    const WelcomeColors colors = WelcomeColors::of(this);
    QPainter painter(this);
    const int leftWidth = leftScroller_->width();
    const QRect left(0, 0, leftWidth, height());
    const QRect right(leftWidth, 0, std::max(0, width() - leftWidth), height());

    painter.fillRect(left, colors.shadedBackground);
    const QImage& picture = WelcomeImages::backdrop();
    // A 1000 x 500 picture on a 400 x 600 panel is scaled to 1200 x 600, so about 400 pixels fall
    // outside at each side. An empty panel or a missing picture leaves just the plain colours.
    if (!picture.isNull() && !left.isEmpty()) {
        // Fills the panel, keeping its proportions; what overflows is cut off.
        const QSizeF scaledSize = QSizeF(picture.size()).scaled(QSizeF(left.size()), Qt::KeepAspectRatioByExpanding);
        const QRectF target(QPointF(left.center()) - QPointF(scaledSize.width(), scaledSize.height()) / 2, scaledSize);
        // Save and restore keep the clip and the low opacity from reaching the fills that follow;
        // the right panel would otherwise be clipped away.
        painter.save();
        painter.setClipRect(left);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(colors.isDark ? 0.22 : 0.07);
        painter.drawImage(target, picture);
        painter.restore();
    }
    QColor veil = colors.shadedBackground;
    // The veil weakens the picture further. In dark mode 0.22 x (1 - 0.3) leaves about 0.15 of it,
    // in light mode 0.07 x (1 - 0.55) about 0.03.
    veil.setAlphaF(colors.isDark ? 0.3 : 0.55);
    painter.fillRect(left, veil);

    painter.fillRect(right, colors.shadedBackground);
    QColor tint = colors.primary;
    // A trace of the primary text colour sets the right panel slightly apart from the base colour.
    tint.setAlphaF(0.055);
    painter.fillRect(right, tint);
}

void WelcomeView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    // Fonts change the least width of the buttons and a style can change the width of the scroll
    // bar; fit() depends on both.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        leftScroller_->fit();
}

// Menu records -----------------------------------------------------------------------------

void WelcomeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The column's least size can differ from what it was when the constructor fitted it, so it is
    // measured again on showing.
    leftScroller_->fit();
    publishRecords();
}

void WelcomeView::hideEvent(QHideEvent* event)
{
    // A hidden view gives up the paste action, so that it acts only for a screen that is showing.
    QWidget::hideEvent(event);
    withdrawRecords();
}

void WelcomeView::publishRecords()
{
    // The registry is looked up on each showing, as the view may have moved since the last one. If
    // it differs, the old registry is cleared first, so the view is never left published in two.
    FocusedActions& registry = FocusedActions::of(this);
    if (publishedTo_ && publishedTo_.data() != &registry)
        publishedTo_->withdraw(this);
    publishedTo_ = &registry;
    FocusedActionRecords records;
    // Holds a guarded pointer, so an action still kept somewhere after the view is gone does
    // nothing.
    records.pasteToCompare = PasteToCompareAction { [self = QPointer<WelcomeView>(this)] {
        if (self)
            self->pasteToCompare();
    } };
    registry.publish(this, std::move(records));
}

void WelcomeView::withdrawRecords()
{
    // publishedTo_ turns null by itself if the registry is destroyed first. Clearing it below
    // makes a second call harmless, as happens when a hidden view is destroyed.
    if (publishedTo_)
        publishedTo_->withdraw(this);
    publishedTo_ = nullptr;
}

} // namespace tavlon
