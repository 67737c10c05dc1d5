/*
 * Builds the comment form and moves its text between the editor, the controller's draft and the
 * controller's store of unsent text. The constructor fills the editor from the text kept under
 * key(), or else from the existing comment's body, and then refresh() keeps the buttons in step
 * with the text and the lock. save(), cancel() and deleteComment() end in finish(), which marks
 * the form as finished before it dismisses it; a hide without that mark makes hideEvent() keep
 * what was typed. Lines are 0-based in lo_ and hi_ and become 1-based in titles and in saved
 * comments.
 */
#include "ReviewComments/ReviewComposerView.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QShortcut>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "Chrome/ChromeSymbol.h"
#include "Chrome/SymbolIcon.h"
#include "Chrome/MarkdownView.h"
#include "Support/SrgbColor.h"
#include "Support/TextStyles.h"
#include "Syntax/ThemePalette.h"

namespace tavlon {

namespace {

// Starts from the widget's own palette, so the roles not set here keep their colours. Labels draw
// with WindowText and text fields with Text, hence both.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace

// The binding is dereferenced here and must not be null; dismiss may be empty, as finish() tests
// it. Ordering the ends gives lo_ <= hi_, on which key() and save() rely. The body reads
// existing_, because the parameter has been moved from.
ReviewComposerView::ReviewComposerView(std::shared_ptr<PaneReviewBinding> binding, std::optional<DraftComment> existing,
    std::int64_t startLine0, std::int64_t endLine0, std::function<void()> dismiss, QWidget* parent)
    : QFrame(parent)
    , binding_(std::move(binding))
    , existing_(std::move(existing))
    , lo_(std::min(startLine0, endLine0))
    , hi_(std::max(startLine0, endLine0))
    , dismiss_(std::move(dismiss))
{
    setObjectName(QStringLiteral("tavlon.review.composer"));
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(composerWidth);
    const ThemePalette& colors = ThemePalette::shared();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    // Header: symbol, title, the side.
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(symbolIcon(QStringLiteral("text.bubble"), this).pixmap(14, 14));
    header->addWidget(symbol);
    titleLabel_ = new QLabel(title(existing_, startLine0, endLine0), this);
    titleLabel_->setObjectName(QStringLiteral("tavlon.review.composer.title"));
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setFont(textFont(TextStyle::subheadline, QFont::DemiBold));
    header->addWidget(titleLabel_);
    header->addStretch(1);
    auto* side = new QLabel(binding_->side() == ReviewSide::right ? QStringLiteral("New") : QStringLiteral("Old"), this);
    side->setObjectName(QStringLiteral("tavlon.review.composer.side"));
    side->setFont(textFont(TextStyle::caption));
    setTextColor(side, colors.secondaryText.current());
    header->addWidget(side);
    column->addLayout(header);

    // Write / Preview.
    auto* modes = new QWidget(this);
    modes->setFixedWidth(160);
    auto* modeRow = new QHBoxLayout(modes);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(0);
    auto* group = new QButtonGroup(modes);
    // In an exclusive group a click on the checked button leaves it checked, so one of the two
    // modes is always shown as chosen once Write is checked below.
    group->setExclusive(true);
    const auto modeButton = [&](const QString& label, const QString& name) {
        auto* button = new QToolButton(modes);
        button->setText(label);
        button->setObjectName(name);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group->addButton(button);
        modeRow->addWidget(button);
        return button;
    };
    writeButton_ = modeButton(QStringLiteral("Write"), QStringLiteral("tavlon.review.composer.write"));
    previewButton_ = modeButton(QStringLiteral("Preview"), QStringLiteral("tavlon.review.composer.preview"));
    writeButton_->setChecked(true);
    // Connected to clicked, which setChecked() does not emit, so setMode() can check a button
    // without calling itself again.
    connect(writeButton_, &QToolButton::clicked, this, [this] { setMode(Mode::write); });
    connect(previewButton_, &QToolButton::clicked, this, [this] { setMode(Mode::preview); });
    column->addWidget(modes);

    // The text area.
    area_ = new QStackedWidget(this);
    // The fixed size keeps the form from changing height between Write and Preview. The width is
    // composerWidth less the two side margins: 348 - 14 - 14 = 320.
    area_->setFixedSize(320, 96);
    editor_ = new QPlainTextEdit(area_);
    editor_->setObjectName(QStringLiteral("tavlon.review.composer.text"));
    editor_->setFont(textFont(TextStyle::body));
    editor_->setTabChangesFocus(true);
    {
        QPalette palette = editor_->palette();
        palette.setColor(QPalette::Base, colors.paneBackground.current());
        editor_->setPalette(palette);
        // HexArgb writes the alpha into the colour string; the plain form of name() would drop it
        // and the border would be drawn at full strength.
        editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 6px; padding: 6px; }")
                                   .arg(scaledAlpha(colors.tertiaryText.current(), 0.4).name(QColor::HexArgb)));
    }
    // The editor has to be added first: setMode() selects the pages by index, 0 for the editor and
    // 1 for the preview.
    area_->addWidget(editor_);
    auto* previewPage = new QScrollArea(area_);
    previewPage->setObjectName(QStringLiteral("tavlon.review.composer.previewPage"));
    previewPage->setWidgetResizable(true);
    previewPage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* previewContent = new QWidget(previewPage);
    auto* previewColumn = new QVBoxLayout(previewContent);
    previewColumn->setContentsMargins(2, 1, 2, 1);
    nothingToPreview_ = new QLabel(QStringLiteral("Nothing to preview"), previewContent);
    nothingToPreview_->setObjectName(QStringLiteral("tavlon.review.composer.nothingToPreview"));
    nothingToPreview_->setFont(textFont(TextStyle::body));
    setTextColor(nothingToPreview_, colors.secondaryText.current());
    previewColumn->addWidget(nothingToPreview_);
    preview_ = new MarkdownView(previewContent);
    preview_->setObjectName(QStringLiteral("tavlon.review.composer.rendered"));
    previewColumn->addWidget(preview_);
    previewColumn->addStretch(1);
    previewPage->setWidget(previewContent);
    area_->addWidget(previewPage);
    column->addWidget(area_);

    // Buttons.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Only an existing comment can be deleted. For a new one deleteButton_ stays null, which is
    // why refresh() tests it.
    if (existing_) {
        deleteButton_ = new QPushButton(symbolIcon(QStringLiteral("trash"), this), QStringLiteral("Delete"), this);
        deleteButton_->setObjectName(QStringLiteral("tavlon.review.composer.delete"));
        setTextColor(deleteButton_, QColor(QStringLiteral("#d0453f")));
        connect(deleteButton_, &QPushButton::clicked, this, &ReviewComposerView::deleteComment);
        buttons->addWidget(deleteButton_);
    }
    buttons->addStretch(1);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("tavlon.review.composer.cancel"));
    cancelButton->setAutoDefault(false);
    connect(cancelButton, &QPushButton::clicked, this, &ReviewComposerView::cancel);
    buttons->addWidget(cancelButton);
    saveButton_ = new QPushButton(existing_ ? QStringLiteral("Save") : QStringLiteral("Add Comment"), this);
    saveButton_->setObjectName(QStringLiteral("tavlon.review.composer.save"));
    saveButton_->setDefault(true);
    connect(saveButton_, &QPushButton::clicked, this, &ReviewComposerView::save);
    buttons->addWidget(saveButton_);
    column->addLayout(buttons);
    // Ctrl+Return saves from anywhere in the form; Return alone writes a line break in the text.
    for (const QKeySequence& keys : { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) }) {
        // Return and Enter are separate keys in Qt, so each gets a shortcut. The context includes
        // child widgets because the focus is usually in the editor, not on the form itself. The
        // shortcut works even while the Save button is disabled, so save() checks for blank text
        // again.
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &ReviewComposerView::save);
    }

    // Holds the stored body, not the restored text, because hideEvent() compares against it. With
    // body "a" and kept text "ab" the editor shows "ab", and closing it untouched still counts as
    // a change and keeps "ab".
    initialText_ = existing_ ? existing_->body : QString();
    const std::optional<QString> kept = binding_->controller().unsentComposerText(key());
    editor_->setPlainText(kept.value_or(initialText_));
    // Connected after the editor is filled, so that refresh() first runs at the end, once, with
    // all buttons and initialText_ in place.
    connect(editor_, &QPlainTextEdit::textChanged, this, &ReviewComposerView::refresh);
    connect(&binding_->controller(), &ReviewCommentController::changed, this, &ReviewComposerView::refresh);
    refresh();
}

ReviewComposerView::~ReviewComposerView() = default;

QString ReviewComposerView::title(const std::optional<DraftComment>& existing, std::int64_t startLine0, std::int64_t endLine0)
{
    if (existing) {
        if (existing->startLine && *existing->startLine < existing->line)
            return QStringLiteral("Comment on lines %1\u2013%2").arg(*existing->startLine).arg(existing->line);
        return QStringLiteral("Comment on line %1").arg(existing->line);
    }
    const std::int64_t lo = std::min(startLine0, endLine0);
    const std::int64_t hi = std::max(startLine0, endLine0);
    if (lo == hi)
        return QStringLiteral("Comment on line %1").arg(lo + 1);
    return QStringLiteral("Comment on lines %1\u2013%2").arg(lo + 1).arg(hi + 1);
}

QString ReviewComposerView::text() const
{
    return editor_->toPlainText();
}

// Setting the text emits textChanged, so refresh() runs and the Save button follows. It also
// clears the editor's undo history.
void ReviewComposerView::setText(const QString& text)
{
    editor_->setPlainText(text);
}

// Serves both the mode buttons and callers in code, so it sets the button and the page itself. The
// preview is rendered from the text at this moment; text set while the preview is showing appears
// there at the next call.
void ReviewComposerView::setMode(Mode mode)
{
    mode_ = mode;
    (mode == Mode::write ? writeButton_ : previewButton_)->setChecked(true);
    area_->setCurrentIndex(mode == Mode::write ? 0 : 1);
    if (mode == Mode::preview) {
        const bool blank = isBlankReviewText(text());
        nothingToPreview_->setVisible(blank);
        preview_->setVisible(!blank);
        if (!blank)
            preview_->setMarkdown(text());
    } else {
        editor_->setFocus();
    }
}

// A new comment uses the null id, so its unsent text is stored apart from that of an edit on the
// same lines. Keeping, restoring and dropping must all use this key, or the text would not be
// found again.
ReviewCommentController::ComposerKey ReviewComposerView::key() const
{
    return { binding_->path(), binding_->side(), lo_, hi_, existing_ ? existing_->id : QUuid() };
}

// Runs on every text change and every controller change, so a comment that becomes locked while
// the form is open disables Save and Delete at once. A new comment has no id yet and is never
// locked.
void ReviewComposerView::refresh()
{
    const bool locked = existing_ && binding_->controller().isCommentLocked(existing_->id);
    const QString lockedWhy = QStringLiteral("This comment is being submitted.");
    saveButton_->setEnabled(!isBlankReviewText(text()) && !locked);
    saveButton_->setToolTip(locked ? lockedWhy : shortcutText(QKeySequence(Qt::CTRL | Qt::Key_Return)));
    if (deleteButton_) {
        deleteButton_->setEnabled(!locked);
        deleteButton_->setToolTip(locked ? lockedWhy : QString());
    }
}

// Blank text is ignored and the form stays open. The same happens when the controller refuses an
// update, so the typed text is not lost.
void ReviewComposerView::save()
{
    if (isBlankReviewText(text()))
        return;
    ReviewCommentController& controller = binding_->controller();
    if (existing_) {
        if (!controller.updateComment(existing_->id, text()))
            return;
    } else {
        controller.addComment(binding_->path(), binding_->side(), hi_ + 1,
            lo_ < hi_ ? std::optional<qint64>(lo_ + 1) : std::nullopt, text());
    }
    finish();
}

void ReviewComposerView::cancel()
{
    finish();
}

void ReviewComposerView::deleteComment()
{
    if (!existing_ || !binding_->controller().deleteComment(existing_->id))
        return;
    finish();
}

// The order matters: finished_ is set before dismiss_() because closing the form triggers
// hideEvent(), which would otherwise store the text that was just dropped. No member is touched
// after dismiss_().
void ReviewComposerView::finish()
{
    finished_ = true;
    binding_->controller().dropUnsentComposerText(key());
    if (dismiss_)
        dismiss_();
}

void ReviewComposerView::keyPressEvent(QKeyEvent* event)
{
    // An Escape that the focused child does not use travels up to the form. With a modifier held
    // it is passed on like any other key.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel();
        return;
    }
    QFrame::keyPressEvent(event);
}

void ReviewComposerView::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Focus is given at each show, since a widget that is not yet visible cannot take it. In
    // Preview the hidden editor is left alone.
    if (mode_ == Mode::write)
        editor_->setFocus(Qt::PopupFocusReason);
}

void ReviewComposerView::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // Closed some other way than the buttons (a click outside): what was typed is kept.
    if (finished_)
        return;
    // Text brought back to its initial state also removes an older kept copy, so the next opening
    // starts from the stored body.
    if (text() == initialText_)
        binding_->controller().dropUnsentComposerText(key());
    else
        binding_->controller().keepUnsentComposerText(key(), text());
}

} // namespace tavlon
