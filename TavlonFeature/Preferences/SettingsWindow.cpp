#include "Preferences/SettingsWindow.h"

#include <QtGui/QCursor>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include "Chrome/SymbolIcon.h"
#include "Preferences/SettingsForm.h"
#include "Preferences/SettingsMetrics.h"

namespace tavlon {

SettingsNavigator& SettingsNavigator::shared()
{
    static auto* navigator = new SettingsNavigator;
    return *navigator;
}

void SettingsNavigator::setSelection(Tab tab)
{
    if (selection_ == tab)
        return;
    selection_ = tab;
    emit selectionChanged(tab);
}

void SettingsNavigator::open() const
{
    if (openAction)
        openAction();
}

const QList<SettingsTab>& settingsTabs()
{
    using Tab = SettingsNavigator::Tab;
    static const QList<SettingsTab> tabs {
        { QStringLiteral("General"), QStringLiteral("gearshape"), Tab::general },
        { QStringLiteral("Syntax"), QStringLiteral("paintpalette"), Tab::syntax },
        { QStringLiteral("Notifications"), QStringLiteral("bell"), Tab::notifications },
        { QStringLiteral("Folders"), QStringLiteral("folder"), Tab::folders },
        { QStringLiteral("Integration"), QStringLiteral("terminal"), Tab::integration },
        { QStringLiteral("Our Apps"), QStringLiteral("square.grid.2x2"), Tab::apps },
    };
    return tabs;
}

SettingsWindow::SettingsWindow(SettingsNavigator& navigator, const PaneFactory& panes, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , navigator_(navigator)
    , tabs_(new QTabWidget(this))
{
    setObjectName(QStringLiteral("tavlon.settings.window"));
    setWindowTitle(QStringLiteral("Settings"));
    tabs_->setObjectName(QStringLiteral("tavlon.settings.tabs"));
    tabs_->setDocumentMode(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    for (const SettingsTab& tab : settingsTabs()) {
        QWidget* pane = panes ? panes(tab.tab) : nullptr;
        if (!pane) {
            auto* placeholder = new QLabel(QStringLiteral("%1 settings").arg(tab.label));
            placeholder->setAlignment(Qt::AlignCenter);
            placeholder->setEnabled(false);
            placeholder->setMinimumSize(SettingsMetrics::size());
            pane = placeholder;
        }
        pane->setObjectName(QStringLiteral("tavlon.settings.pane.%1").arg(tabs_->count()));
        tabs_->addTab(pane, symbolIcon(tab.symbol), tab.label);
    }
    const auto indexOf = [](SettingsNavigator::Tab wanted) {
        const QList<SettingsTab>& all = settingsTabs();
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all[i].tab == wanted)
                return int(i);
        }
        return 0;
    };
    tabs_->setCurrentIndex(indexOf(navigator_.selection()));
    connect(&navigator_, &SettingsNavigator::selectionChanged, this,
        [this, indexOf](SettingsNavigator::Tab tab) { tabs_->setCurrentIndex(indexOf(tab)); });
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0 && index < settingsTabs().size())
            navigator_.setSelection(settingsTabs()[index].tab);
    });
    // Every tab's title whole: no eliding, no scroll buttons; the window is at least that wide.
    tabs_->tabBar()->setElideMode(Qt::ElideNone);
    tabs_->tabBar()->setUsesScrollButtons(false);
    setMinimumWidth(tabs_->tabBar()->sizeHint().width() + 16);
    resize(defaultSize());
}

QSize SettingsWindow::defaultSize() const
{
    // Room for a whole pane under the tabs (every section of the panes that ask for it), and for
    // every tab.
    QSize pane = SettingsMetrics::size();
    for (int index = 0; index < tabs_->count(); ++index) {
        if (const auto* form = qobject_cast<const SettingsForm*>(tabs_->widget(index)); form && form->opensWhole())
            pane = pane.expandedTo(form->wholeSize());
    }
    return QSize(pane.width(), pane.height() + tabs_->tabBar()->sizeHint().height())
        .expandedTo(minimumSizeHint())
        .expandedTo(minimumSize());
}

QRect SettingsWindow::placement(const QRect& available) const
{
    // Never more than the screen has.
    return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, defaultSize().boundedTo(available.size()), available);
}

void SettingsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Placed again now that its panes are shown (a hidden control asks for no room), before the
    // window reaches the screen.
    if (opening_) {
        setGeometry(placement(*opening_));
        opening_.reset();
    }
}

void SettingsWindow::present()
{
    if (!isVisible()) {
        // Centred on the screen the user works on: the active window's, else the pointer's.
        const QWidget* active = QApplication::activeWindow();
        QScreen* screen = active && active != this ? active->screen() : QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            opening_ = screen->availableGeometry();
            setGeometry(placement(*opening_));
        }
    }
    show();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

} // namespace tavlon
