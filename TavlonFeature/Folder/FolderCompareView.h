#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "Reveal/RevealTarget.h"

class QLabel;
class QMenu;
class QProgressBar;
class QStackedWidget;

namespace tavlon {

class DiffSettings;
class FocusedActions;
class FolderCompareViewModel;
class FolderFilterBar;
class FolderTableChrome;
class FolderTableModel;
class RevealActions;
class RevealMenu;
class Workspace;

// The content of a folder-comparison tab: the filter bar, the table (or a placeholder while
// scanning, when empty or when the scan failed) and the bottom bar with the counts and the scan's
// progress, plus a toolbar row of reveal controls for the selected entry and the two folders.
// Everything shown is read from the model; showing the view starts the scan once, and while it
// is shown it offers "Rescan Folders" to the reload command.
class FolderCompareView : public QWidget {
    Q_OBJECT

public:
    FolderCompareView(FolderCompareViewModel& model, DiffSettings& settings, Workspace& workspace,
        QWidget* parent = nullptr);
    ~FolderCompareView() override;

    FolderCompareViewModel& model() const { return model_; }
    // The row of reveal controls; its host lays it out above the view.
    QWidget* toolbar() const { return toolbar_; }
    FolderTableChrome* table() const { return table_; }
    FolderTableModel* tableModel() const { return tableModel_; }
    FolderFilterBar* filterBar() const { return filterBar_; }

    // The selected row identifiers, in table order.
    QStringList selectedIDs() const;
    // The selected entry's sides (or its only side), then the two folders.
    QList<RevealTarget> revealTargets() const;
    // A header click: the column and direction become the model's sort.
    void applySortOrder(int column, Qt::SortOrder order);
    // The row menu: "Compare File" for a modified file, "Show in File Manager" for a one-sided
    // entry; nothing for other rows.
    void fillRowMenu(QMenu& menu, const QString& id);
    // Double-click or Return: opens a modified file pair; nothing for other rows.
    void openRow(const QString& id);

    // Repaints in the palette in force.
    void setThemeGeneration(qint64 generation);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeBottomBar();
    QWidget* makePlaceholder(const QString& objectName, const QIcon& icon, const QString& title,
        const QString& detail, QLabel** detailLabel = nullptr);
    void refreshArea();
    void refreshRows();
    void refreshBottomBar();
    void refreshReveal();
    void applyTheme();
    void publishRecords();
    void withdrawRecords();

    FolderCompareViewModel& model_;
    DiffSettings& settings_;
    Workspace& workspace_;
    QWidget* toolbar_ = nullptr;
    RevealActions* revealActions_ = nullptr;
    RevealMenu* revealMenu_ = nullptr;
    FolderFilterBar* filterBar_ = nullptr;
    QStackedWidget* area_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* empty_ = nullptr;
    QWidget* failed_ = nullptr;
    QLabel* failedMessage_ = nullptr;
    FolderTableChrome* table_ = nullptr;
    FolderTableModel* tableModel_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    QList<QLabel*> counts_;
    QLabel* identical_ = nullptr;
    QWidget* progress_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* progressText_ = nullptr;
    QLabel* complete_ = nullptr;
    QPointer<FocusedActions> publishedTo_;
    int shownGeneration_ = -1;
};

} // namespace tavlon
