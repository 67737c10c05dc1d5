/*
 * Fills a button's pull-down menu with actions for a list of targets. Opening the menu triggers
 * rebuild, which empties it and lays down the four sections in order from the current targets,
 * each begun by addHeader. An action carries its own copy of the URL it needs and passes it to
 * FileReveal when chosen. New targets change the stored list and the enabled state at once, but
 * the menu's content waits for the next rebuild. The settings and workspace are references and
 * must outlive the button.
 */
#include "Comparison/RevealMenu.h"

#include "Chrome/MenuState.h"

#include <QtWidgets/QMenu>

#include "Chrome/SymbolIcon.h"
#include "Reveal/FileReveal.h"
#include "Reveal/TerminalApp.h"
#include "Reveal/Workspace.h"
#include "Settings/DiffSettings.h"

namespace tavlon {

namespace {

// A menu takes "&" as the mark of a shortcut letter: names and paths have theirs doubled so they show as written.
QString menuText(const QString& text)
{
    return withMnemonic(text, QChar());
}

QString entryTitle(const QString& role, const QString& text)
{
    return role + QStringLiteral(" \u2014 ") + menuText(text);
}

} // namespace

RevealMenu::RevealMenu(QList<RevealTarget> targets, DiffSettings& settings, Workspace& workspace, QWidget* parent)
    : QToolButton(parent)
    , targets_(std::move(targets))
    , settings_(settings)
    , workspace_(workspace)
    , menu_(new QMenu(this))
{
    setIcon(symbolIcon(QStringLiteral("arrow.up.forward.app"), this));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setToolTip(QStringLiteral("Show these files in the file manager, or open a terminal where they live"));
    setObjectName(QStringLiteral("tavlon.revealMenu"));
    // Takes the object name set just above, so the order matters.
    setAccessibleName(objectName());
    menu_->setObjectName(QStringLiteral("tavlon.revealMenu.menu"));
    menu_->setToolTipsVisible(true);
    setMenu(menu_);
    connect(menu_, &QMenu::aboutToShow, this, &RevealMenu::rebuild);
    // The terminal's name heads the last section; an open menu follows a change at once.
    connect(&settings_, &DiffSettings::terminalBundleIDChanged, this, [this] {
        // A closed menu needs nothing here, as aboutToShow rebuilds it before it appears.
        if (menu_->isVisible())
            rebuild();
    });
    setEnabled(!targets_.isEmpty());
}

void RevealMenu::setTargets(QList<RevealTarget> targets)
{
    targets_ = std::move(targets);
    setEnabled(!targets_.isEmpty());
}

void RevealMenu::addHeader(const QString& title)
{
    // The first heading after a clear finds the menu empty and gets no separator. Headings are
    // disabled actions, so they cannot be chosen.
    if (!menu_->isEmpty())
        menu_->addSeparator();
    QAction* header = menu_->addAction(title);
    header->setEnabled(false);
    QFont font = header->font();
    font.setBold(true);
    header->setFont(font);
    header->setProperty("tavlonSectionHeader", true);
}

void RevealMenu::rebuild()
{
    // Submenus are children of the menu; clear() only drops the actions.
    for (QMenu* submenu : menu_->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        submenu->deleteLater();
    // A rebuild can run while the menu is open, so the old submenus are left for the event loop to
    // delete. They are gathered before new ones are made, or those would be deleted too.
    menu_->clear();
    Workspace* const workspace = &workspace_;

    addHeader(QStringLiteral("Show in File Manager"));
    for (const RevealTarget& target : targets_) {
        QAction* action = menu_->addAction(entryTitle(target.role, target.name()));
        action->setEnabled(target.exists());
        action->setToolTip(target.path());
        // The URL is copied because setTargets may replace the list before the action is chosen.
        connect(action, &QAction::triggered, this,
            [workspace, url = target.url] { FileReveal::revealInFinder(*workspace, url); });
    }

    // Folders take no part in the two middle sections: one file and one folder give two entries,
    // one entry, one submenu and two entries.
    QList<RevealTarget> files;
    for (const RevealTarget& target : targets_)
        if (!target.isDirectory)
            files.append(target);

    addHeader(QStringLiteral("Open in Editor"));
    for (const RevealTarget& target : files) {
        QAction* action = menu_->addAction(entryTitle(target.role, target.displayName()));
        action->setEnabled(target.exists());
        action->setToolTip(target.path());
        connect(action, &QAction::triggered, this,
            [workspace, url = target.url] { FileReveal::openInDefaultApplication(*workspace, url); });
    }

    addHeader(QStringLiteral("Open With"));
    for (const RevealTarget& target : files) {
        auto* submenu = new QMenu(menuText(target.displayName()), menu_);
        const bool exists = target.exists();
        submenu->menuAction()->setEnabled(exists);
        // A missing file keeps its disabled submenu, and no applications are looked up for it.
        if (exists) {
            for (const ApplicationChoice& choice : FileReveal::applications(workspace_, target.url)) {
                QAction* action = submenu->addAction(menuText(choice.name));
                connect(action, &QAction::triggered, this,
                    [workspace, url = target.url, app = choice.url] { FileReveal::open(*workspace, url, app); });
            }
        }
        menu_->addMenu(submenu);
    }

    const QString bundleID = settings_.terminalBundleID();
    addHeader(QStringLiteral("Open in %1").arg(TerminalApp::displayName(bundleID, workspace_)));
    for (const RevealTarget& target : targets_) {
        QAction* action = menu_->addAction(entryTitle(target.role, target.shortFolderPath()));
        action->setEnabled(target.exists());
        action->setToolTip(target.folderURL().toLocalFile());
        // The folder is fixed now, but the terminal is read from the settings when the action is
        // chosen.
        connect(action, &QAction::triggered, this, [this, workspace, folder = target.folderURL()] {
            FileReveal::openTerminal(*workspace, folder, settings_.terminalBundleID());
        });
    }
}

} // namespace tavlon
