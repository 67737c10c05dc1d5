/*
 * Ties four check boxes to the notification settings and shows a warning when the desktop can't
 * deliver notifications. A click writes to the settings, whose changed() signal calls showState to
 * redraw the pane from them. Showing the pane also starts an authorization check, and its callback
 * redraws once more. The boxes are filled with their signals blocked, so that drawing never writes
 * back.
 */
#include "Preferences/NotificationSettingsView.h"

#include <QtCore/QPointer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>

#include "Chrome/SymbolIcon.h"
#include "Review/NotificationSettings.h"
#include "Chrome/MarkdownView.h"

namespace tavlon {

// Returns the text to show below the check boxes, or nothing when there is no problem to report.
// An unchecked service matters only to a user who wants notifications: notDetermined gives a
// message when enabled and none when disabled. A denied one is reported in both cases.
std::optional<QString> authorizationMessage(NotificationAuthorization authorization, bool isEnabled)
{
    switch (authorization) {
    case NotificationAuthorization::notDetermined:
        if (isEnabled)
            return QStringLiteral("Tavlon hasn't checked the desktop's notification service yet.");
        return std::nullopt;
    case NotificationAuthorization::denied:
        return QStringLiteral(
            "No notification service answers in this desktop session, so Tavlon's notifications can't be shown. "
            "Desktops such as GNOME, KDE Plasma and Xfce run one; under a plain window manager, start a "
            "notification daemon (for example dunst or mako), then reopen this pane.");
    case NotificationAuthorization::authorized:
    case NotificationAuthorization::unavailable:
        return std::nullopt;
    }
    // Reached only for a value outside the enum, which then shows no message.
    return std::nullopt;
}

NotificationSettingsView::NotificationSettingsView(NotificationSettings& settings, QWidget* parent)
    : SettingsForm(parent)
    , settings_(settings)
    , enabled_(new QCheckBox(QStringLiteral("Notify me about watched reviews")))
    , files_(new QCheckBox(QStringLiteral("Files change")))
    , commits_(new QCheckBox(QStringLiteral("A commit lands, or the branch moves")))
    , operations_(new QCheckBox(QStringLiteral("A merge or rebase starts")))
    , status_(new QWidget)
    , message_(new QLabel)
{
    setObjectName(QStringLiteral("tavlon.settings.notifications"));
    enabled_->setObjectName(QStringLiteral("tavlon.notify.enabled"));
    files_->setObjectName(QStringLiteral("tavlon.notify.files"));
    commits_->setObjectName(QStringLiteral("tavlon.notify.commits"));
    operations_->setObjectName(QStringLiteral("tavlon.notify.operations"));

    Section main = addSection({});
    main.rows->addRow(enabled_);
    setFooter(main,
        MarkdownView::html(QStringLiteral("A review only notifies while its **Live** toggle is on, and never while "
                                          "Tavlon is the app in front. Right-click Live to silence one review without "
                                          "switching this off.")),
        true)
        ->setObjectName(QStringLiteral("tavlon.notify.footer"));

    Section kinds = addSection(QStringLiteral("Tell me when"));
    // Keeps the whole group box, so that showState can enable or disable the three kinds in one
    // call.
    kinds_ = kinds.box;
    kinds_->setObjectName(QStringLiteral("tavlon.notify.kinds"));
    kinds.rows->addRow(files_);
    kinds.rows->addRow(commits_);
    kinds.rows->addRow(operations_);

    // The section is always built; showState hides it, with its symbol, whenever there is no
    // message.
    Section status = addSection({});
    status.box->setObjectName(QStringLiteral("tavlon.notify.status"));
    status_ = status.container;
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* symbol = new QLabel;
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
    symbol->setPixmap(symbolIcon(QStringLiteral("exclamationmark.triangle"), this).pixmap(iconSize, iconSize));
    symbol->setAlignment(Qt::AlignTop);
    message_->setObjectName(QStringLiteral("tavlon.notify.message"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    row->addWidget(symbol, 0, Qt::AlignTop);
    row->addWidget(message_, 1);
    status.rows->addRow(row);

    // The toggled signal fires for changes made by code as well as by the user, which is why
    // showState has to block it.
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) { settings_.setEnabled(on); });
    connect(files_, &QCheckBox::toggled, this, [this](bool on) { settings_.setNotifiesFileChanges(on); });
    connect(commits_, &QCheckBox::toggled, this, [this](bool on) { settings_.setNotifiesCommits(on); });
    connect(operations_, &QCheckBox::toggled, this, [this](bool on) { settings_.setNotifiesOperations(on); });
    // Also covers changes made elsewhere while the pane exists, so the boxes follow the settings
    // and not just the clicks here.
    connect(&settings_, &NotificationSettings::changed, this, [this] { showState(); });
    showState();
}

void NotificationSettingsView::showEvent(QShowEvent* event)
{
    SettingsForm::showEvent(event);
    // The callback may come after the pane is destroyed. The QPointer is null by then, and the
    // redraw is skipped.
    settings_.refreshAuthorization([view = QPointer(this)] {
        if (view)
            view->showState();
    });
}

void NotificationSettingsView::showState()
{
    // The blockers last until the end of the method. Without them, setChecked on a box whose value
    // differs would emit toggled and call the setter again, in the middle of the redraw and before
    // the later boxes are up to date.
    const QSignalBlocker blockEnabled(enabled_), blockFiles(files_), blockCommits(commits_),
        blockOperations(operations_);
    enabled_->setChecked(settings_.isEnabled());
    files_->setChecked(settings_.notifiesFileChanges());
    commits_->setChecked(settings_.notifiesCommits());
    operations_->setChecked(settings_.notifiesOperations());
    // Disabling the group greys out its boxes but leaves their check marks, so the chosen kinds
    // are still there when notifications are switched on again.
    kinds_->setEnabled(settings_.isEnabled());
    const std::optional<QString> message = authorizationMessage(settings_.authorization(), settings_.isEnabled());
    message_->setText(message.value_or(QString()));
    // Hides the container and not just the label, so no empty section with a lone warning symbol
    // remains.
    status_->setHidden(!message);
}

} // namespace tavlon
