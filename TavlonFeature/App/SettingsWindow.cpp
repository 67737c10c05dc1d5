/*
 * Builds the settings window from one table of tabs and keeps its current tab in step with a
 * navigator. The constructor asks the factory for a pane per table row, then links both
 * directions: a selection set on the navigator turns the tab widget, and a tab chosen in the
 * widget is written back. Tab index and table row are the same number, so the table's order is
 * also the tab order.
 */
#include "App/SettingsWindow.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include "Comparison/SymbolIcon.h"
#include "Preferences/SettingsMetrics.h"

namespace tavlon {

SettingsNavigator& SettingsNavigator::shared()
{
    // Held by pointer and not deleted, so no static destructor runs for it at exit.
    static auto* navigator = new SettingsNavigator;
    return *navigator;
}

void SettingsNavigator::setSelection(Tab tab)
{
    // Ends the round trip between navigator and tab widget. Setting folders turns the widget to
    // index 3, whose change signal calls back here with folders and stops. The new value must be
    // stored before the signal goes out for this to work.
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
        // A missing pane still gets a tab; skipping it would shift later indexes away from their
        // table rows.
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
    // Set before the connections below: adding the first tab already makes it current, and an
    // earlier connection would overwrite the navigator's selection with General.
    tabs_->setCurrentIndex(indexOf(navigator_.selection()));
    connect(&navigator_, &SettingsNavigator::selectionChanged, this,
        [this, indexOf](SettingsNavigator::Tab tab) { tabs_->setCurrentIndex(indexOf(tab)); });
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0 && index < settingsTabs().size())
            navigator_.setSelection(settingsTabs()[index].tab);
    });
    // Room for a whole pane under the tabs, and for every tab.
    resize(sizeHint()
            .expandedTo(QSize(SettingsMetrics::width, SettingsMetrics::height))
            .expandedTo(QSize(tabs_->tabBar()->sizeHint().width(), 0)));
}

void SettingsWindow::present()
{
    show();
    // Clears only the minimized flag, so a maximized window stays maximized.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
}

} // namespace tavlon
