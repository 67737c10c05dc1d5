/*
 * Builds the find bar and keeps its widgets in step with a SearchController. Typing, option
 * toggles, buttons and keys call the controller; its `changed` signal leads back to refresh, which
 * rewrites the widgets from the controller's state. Writes made by refresh must not count as user
 * input, or they would travel back to the controller. The controller is held through a QPointer
 * and tested before these calls, so the bar can outlive it. Colours and tinted icons are derived
 * from the palette and made again when it changes.
 */
#include "Search/FindBar.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include "Chrome/MenuState.h"
#include "Chrome/ChromeSymbol.h"
#include "Chrome/FooterStepper.h"
#include "Panes/DiffTextView.h"
#include "Syntax/DiffPalette.h"
#include "Search/SearchController.h"
#include "Support/Appearance.h"
#include "Support/SrgbColor.h"

namespace tavlon {

namespace {

// A rounded box in the text background with a hairline border inside its edge: the field's frame.
class FieldBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen of width 1 is centred on its path, so the half-pixel inset puts the border exactly
        // on the outermost pixels. Without it, half the line would fall outside the widget and be
        // clipped.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(DiffPalette::hairline().resolved(appearanceFor(palette())), 1));
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawRoundedRect(box, 6, 6);
    }
};

// The source badge: the label on a capsule in the hairline colour.
class Badge : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner block ends this painter before QLabel opens its own, because a widget may
            // have only one active painter at a time. The capsule is drawn first so that the text
            // lands on top.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(DiffPalette::hairline().resolved(appearanceFor(palette())));
            // Half the height as radius makes the ends semicircles: a badge 16 high gets a radius
            // of 8.
            const qreal radius = height() / 2.0;
            painter.drawRoundedRect(QRectF(rect()), radius, radius);
        }
        QLabel::paintEvent(event);
    }
};

// The shortcut is looked up from the menu command, so the tooltip follows the menu's own
// assignment.
QString keyHelp(const QString& title, MenuCommand command)
{
    return QStringLiteral("%1 (%2)").arg(title, shortcutText(menuItemShortcut(command)));
}

} // namespace

FindBar::FindBar(SearchController& search, QWidget* parent)
    : QWidget(parent)
    , search_(&search)
{
    setObjectName(QStringLiteral("tavlon.find.bar"));
    // The bar fills its own background in paintEvent.
    setAutoFillBackground(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 14, 6);
    row->setSpacing(8);

    // The field box: magnifier, field, clear button, options menu.
    fieldBox_ = new FieldBox(this);
    auto* box = new QHBoxLayout(fieldBox_);
    box->setContentsMargins(7, 3, 7, 3);
    box->setSpacing(6);
    magnifier_ = new QLabel(fieldBox_);
    box->addWidget(magnifier_);
    field_ = new QLineEdit(fieldBox_);
    field_->setObjectName(QStringLiteral("tavlon.find.field"));
    field_->setPlaceholderText(QStringLiteral("Find in comparison"));
    field_->setFrame(false);
    field_->setMinimumWidth(120);
    field_->setMaximumWidth(220);
    field_->setText(search.query());
    // Sends the field's events through eventFilter first, which handles Return and Escape there.
    field_->installEventFilter(this);
    box->addWidget(field_, 1);
    clear_ = new QToolButton(fieldBox_);
    clear_->setObjectName(QStringLiteral("tavlon.find.clear"));
    clear_->setToolTip(QStringLiteral("Clear"));
    clear_->setAutoRaise(true);
    // Like the bar's other buttons, this one takes no focus, so a click leaves the caret in the
    // field.
    clear_->setFocusPolicy(Qt::NoFocus);
    box->addWidget(clear_);
    options_ = new QToolButton(fieldBox_);
    options_->setObjectName(QStringLiteral("tavlon.find.options"));
    options_->setToolTip(QStringLiteral("Search Options"));
    options_->setAutoRaise(true);
    options_->setFocusPolicy(Qt::NoFocus);
    options_->setPopupMode(QToolButton::InstantPopup);
    // The menu opens on a plain press, so the indicator arrow is hidden and its width removed.
    options_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    optionsMenu_ = new QMenu(options_);
    optionsMenu_->setObjectName(QStringLiteral("tavlon.find.optionsMenu"));
    // refresh matches the menu's actions to the option flags by position, so a change of order
    // here needs the same change there.
    const struct {
        const char* title;
        bool SearchOptions::*flag;
    } toggles[] = {
        { "Match Case", &SearchOptions::caseSensitive },
        { "Whole Words", &SearchOptions::wholeWord },
        { "Regular Expression", &SearchOptions::regularExpression },
    };
    for (const auto& toggle : toggles) {
        QAction* action = optionsMenu_->addAction(QString::fromLatin1(toggle.title));
        action->setCheckable(true);
        // Set before the connection below is made, so the initial state is not written back to the
        // controller.
        action->setChecked(search.options().*toggle.flag);
        // Copies the current options, changes one flag and hands back the whole set, which leaves
        // the other flags as they are. The member pointer is captured by value because the table
        // is gone once the constructor returns.
        connect(action, &QAction::toggled, this, [this, flag = toggle.flag](bool on) {
            if (!search_)
                return;
            SearchOptions options = search_->options();
            options.*flag = on;
            search_->setOptions(options);
        });
    }
    options_->setMenu(optionsMenu_);
    box->addWidget(options_);
    row->addWidget(fieldBox_);

    // The status group: count and source badge.
    statusGroup_ = new QWidget(this);
    auto* statusRow = new QHBoxLayout(statusGroup_);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(5);
    status_ = new QLabel(statusGroup_);
    status_->setObjectName(QStringLiteral("tavlon.find.status"));
    statusRow->addWidget(status_);
    badge_ = new Badge(statusGroup_);
    badge_->setObjectName(QStringLiteral("tavlon.find.panel"));
    badge_->setContentsMargins(5, 1, 5, 1);
    QFont badgeFont = badge_->font();
    // Scales the label's font by 10/12, so 12 points become 10.
    badgeFont.setPointSizeF(badgeFont.pointSizeF() * 10.0 / 12.0);
    badgeFont.setWeight(QFont::DemiBold);
    badge_->setFont(badgeFont);
    statusRow->addWidget(badge_);
    row->addWidget(statusGroup_);

    // The steppers, disabled together while there are no hits.
    steppers_ = new QWidget(this);
    auto* stepRow = new QHBoxLayout(steppers_);
    stepRow->setContentsMargins(0, 0, 0, 0);
    stepRow->setSpacing(4);
    previous_ = new FooterStepper(QStringLiteral("chevron.up"), keyHelp(QStringLiteral("Previous Match"),
        MenuCommand::findPrevious), QStringLiteral("tavlon.find.previous"), [this] {
        if (search_)
            search_->step(-1);
    });
    next_ = new FooterStepper(QStringLiteral("chevron.down"), keyHelp(QStringLiteral("Next Match"),
        MenuCommand::findNext), QStringLiteral("tavlon.find.next"), [this] {
        if (search_)
            search_->step(+1);
    });
    for (FooterStepper* stepper : { previous_, next_ }) {
        stepper->setFocusPolicy(Qt::NoFocus);
        stepRow->addWidget(stepper);
    }
    row->addWidget(steppers_);
    row->addSpacing(8);
    row->addStretch(1);

    done_ = new QPushButton(QStringLiteral("Done"), this);
    done_->setObjectName(QStringLiteral("tavlon.find.done"));
    done_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(done_);

    // textEdited fires for user edits but not for setText, so refresh can update the field without
    // setting the query again.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (search_)
            search_->setQuery(text);
    });
    // Clears the controller's query rather than the field; the field is emptied by refresh once
    // the controller reports the change.
    connect(clear_, &QToolButton::clicked, this, [this] {
        if (search_)
            search_->setQuery(QString());
        focusField();
    });
    connect(done_, &QPushButton::clicked, this, [this] {
        if (search_)
            search_->hide();
    });
    // A focus request also runs refresh, so the widgets are brought up to date in that case too.
    connect(&search, &SearchController::changed, this, [this](SearchController::Field field) {
        if (field == SearchController::Field::focusNonce)
            focusField();
        refresh();
    });
    // Fills in the status, badge and icons at once, since no change signal has arrived yet.
    refresh();
}

void FindBar::refresh()
{
    if (!search_)
        return;
    const SearchController& search = *search_;
    // setText moves the cursor to the end and clears the undo history. Skipping it when the texts
    // agree lets the user type in the middle of the query undisturbed.
    if (field_->text() != search.query())
        field_->setText(search.query());
    clear_->setVisible(!search.query().isEmpty());
    const QString status = search.statusText();
    status_->setText(status);
    status_->setVisible(!status.isEmpty());
    const std::optional<QString> label = search.currentSourceLabel();
    badge_->setText(label.value_or(QString()));
    badge_->setVisible(label.has_value());
    // isVisibleTo asks whether a label would show if the group did. isVisible would be false for
    // both labels while the group is hidden, and the group could then never come back.
    statusGroup_->setVisible(status_->isVisibleTo(statusGroup_) || badge_->isVisibleTo(statusGroup_));
    steppers_->setEnabled(search.hasHits());
    const QList<QAction*> actions = optionsMenu_->actions();
    // Same order as the toggles table in the constructor.
    const bool flags[] = { search.options().caseSensitive, search.options().wholeWord,
        search.options().regularExpression };
    for (int i = 0; i < actions.size() && i < 3; ++i) {
        if (actions[i]->isChecked() != flags[i]) {
            // Blocks `toggled` during the update, so the controller's own state is not sent back
            // to it as a new setting.
            const QSignalBlocker quiet(actions[i]);
            actions[i]->setChecked(flags[i]);
        }
    }
    // Has to be set before refreshColors, which reads it to choose the strength of the status
    // text.
    statusHasHits_ = search.hasHits();
    refreshColors();
    refreshOptionsIcon();
}

// Uses the accent colour as soon as one option is on, so active options can be noticed with the
// menu closed. The "accented" property exposes the same state on the button.
void FindBar::refreshOptionsIcon()
{
    if (!search_)
        return;
    const SearchOptions& options = search_->options();
    const bool anyOn = options.caseSensitive || options.wholeWord || options.regularExpression;
    options_->setIcon(chromeSymbol(QStringLiteral("textformat"), anyOn ? chromeAccent(this) : chromeSecondaryText(this), 14));
    options_->setProperty("accented", anyOn);
}

void FindBar::refreshColors()
{
    const Appearance appearance = appearanceFor(palette());
    const QColor text = palette().color(QPalette::Text);
    // The status text is the normal text colour with reduced alpha: with hits 0.62 in dark and 0.6
    // in light appearance, without hits 0.42 and 0.4.
    const double strength = statusHasHits_ ? (appearance == Appearance::dark ? 0.62 : 0.6)
                                           : (appearance == Appearance::dark ? 0.42 : 0.4);
    QPalette statusPalette = status_->palette();
    statusPalette.setColor(QPalette::WindowText, withAlpha(text, strength));
    status_->setPalette(statusPalette);
    QPalette badgePalette = badge_->palette();
    badgePalette.setColor(QPalette::WindowText, text);
    badge_->setPalette(badgePalette);
    // The symbols are rendered in a fixed colour, so they have to be made again for a new palette.
    magnifier_->setPixmap(chromeSymbol(QStringLiteral("magnifyingglass"), chromeSecondaryText(this), 14).pixmap(14, 14));
    const QColor tertiary = withAlpha(text, appearance == Appearance::dark ? 0.42 : 0.4);
    clear_->setIcon(chromeSymbol(QStringLiteral("xmark.circle.fill"), tertiary, 14));
}

void FindBar::focusField()
{
    // With this focus reason QLineEdit does not select its whole text, as it would after Tab or a
    // shortcut, so the next key typed does not replace the query.
    field_->setFocus(Qt::OtherFocusReason);
}

void FindBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A bar newly shown takes the keyboard focus into its field.
    focusField();
}

void FindBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The palettes that refreshColors sets belong to child labels, so their change events go to
    // those labels and do not start another refresh here.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

// The two keys arrive in two stages. Accepting ShortcutOverride makes Qt deliver the key as an
// ordinary KeyPress instead of triggering a shortcut; that KeyPress is then handled here and kept
// from the field. Once the controller is gone, the KeyPress goes on to the field.
bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_ && event->type() == QEvent::ShortcutOverride) {
        // Return and Escape belong to the field, before any shortcut of the window.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            event->accept();
            return true;
        }
    }
    if (watched == field_ && event->type() == QEvent::KeyPress && search_) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Qt reports the main Return key and the keypad's Enter as different keys, so both are
        // tested.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            search_->step(key->modifiers() & Qt::ShiftModifier ? -1 : +1);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            // The bar may be deleted as a result of hiding the search, so none of its members are
            // used after this call.
            search_->hide();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FindBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), chromeShadedBackground(this));
}

// Looks at the focus widget of the active window, whichever comparison it belongs to. A null focus
// widget passes through both casts as null and ends as an empty text. Empty text becomes nullopt,
// so a returned value is never an empty string.
std::optional<QString> FindBar::keyWindowSelection()
{
    QWidget* window = QApplication::activeWindow();
    if (!window)
        return std::nullopt;
    QWidget* focused = window->focusWidget();
    QString text;
    if (auto* view = qobject_cast<DiffTextView*>(focused))
        text = view->selectedText();
    else if (auto* line = qobject_cast<QLineEdit*>(focused))
        text = line->selectedText();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace tavlon
