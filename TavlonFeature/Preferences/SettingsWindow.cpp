#include "Preferences/SettingsWindow.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include "Chrome/SymbolIcon.h"
#include "Chrome/WindowPlacement.h"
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
    // Every tab's title whole: no eliding; the window is at least that wide, unless the screen is
    // narrower, where the tabs scroll.
    tabs_->tabBar()->setElideMode(Qt::ElideNone);
    tabs_->tabBar()->setUsesScrollButtons(true);
    setMinimumWidth(tabs_->tabBar()->sizeHint().width() + 16);
    resize(defaultSize());
    // Escape is keyPressEvent's; the desktop's Close key is every secondary window's
    // (SecondaryWindowKeys).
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

QRect SettingsWindow::placement(const QRect& available, const QMargins& frame) const
{
    // Never more than the screen has, its frame and title bar included.
    return WindowPlacement::place(defaultSize(), available, frame);
}

void SettingsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Placed again now that its panes are shown (a hidden control asks for no room), before the
    // window reaches the screen.
    if (opening_) {
        place(*opening_);
        opening_.clear();
    }
}

void SettingsWindow::keyPressEvent(QKeyEvent* event)
{
    // Only what nothing in the window took: a pop-up list or menu open in it gets Escape first and
    // closes alone (a window-wide Escape shortcut would take the key from it and close both).
    if (event->matches(QKeySequence::Cancel)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsWindow::place(QScreen& screen)
{
    const QRect available = screen.availableGeometry();
    const QMargins frame = WindowPlacement::frameMargins(this);
    const QSize room = WindowPlacement::room(available, frame);
    if (minimumWidth() > room.width() || minimumHeight() > room.height())
        setMinimumSize(minimumSize().boundedTo(room));
    setGeometry(placement(available, frame));
    WindowPlacement::keepOnScreen(this, frame);
}

void SettingsWindow::present()
{
    if (!isVisible()) {
        // Centred on the screen the user works on: the active window's, else the pointer's.
        if (QScreen* screen = WindowPlacement::openingScreen()) {
            opening_ = screen;
            place(*screen);
        }
    }
    show();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

} // namespace tavlon
