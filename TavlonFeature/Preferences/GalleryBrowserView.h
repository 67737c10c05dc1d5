#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <optional>
#include <vector>

#include "Preferences/FailureAlert.h"
#include "Syntax/GalleryCatalog.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;
class QButtonGroup;

namespace tavlon {

class AlertPresenter;
class GalleryLoader;
class SyntaxLanguageStore;
class SyntaxThemeStore;

// The items a gallery sheet lists: for themes those of the appearance (none: all), then those
// whose search text holds the trimmed, lower-cased search; catalog order. `searchTexts`, when
// given, holds each item's search text (made once per catalog, not once per keystroke).
std::vector<GalleryCatalog::Item> visibleGalleryItems(const std::optional<GalleryCatalog>& catalog,
    GalleryCatalog::Kind kind, const std::optional<QString>& appearance, const QString& search,
    const QStringList* searchTexts = nullptr);
// Every item's search text, in catalog order.
QStringList gallerySearchTexts(const GalleryCatalog& catalog);
// What the sheet says when it lists nothing.
QString galleryEmptyMessage(bool hasCatalog, const QString& search);
// "by <author> · <license>", or empty.
QString galleryMetaLine(const GalleryCatalog::Item& item);
// ".<first extension>", else the first three characters of the name in capitals.
QString galleryMonogram(const GalleryCatalog::Item& item);

// The sheet of the online gallery for one kind: search (and for themes an appearance filter),
// the list with an "Install" button per item, "Reload" and "Done". It shows the cached list at
// once and the fetched one when it comes; only the latest started load applies its result.
// Every running install keeps its own row busy and is not started twice. An install goes on
// when the sheet closes, and still reaches its store (the loader outlives the sheet).
class GalleryBrowserView : public QDialog {
    Q_OBJECT
public:
    GalleryBrowserView(GalleryCatalog::Kind kind, SyntaxThemeStore& themes, SyntaxLanguageStore& languages,
        GalleryLoader& loader, AlertPresenter& alerts, QWidget* parent = nullptr);

    void load();
    void install(const GalleryCatalog::Item& item);
    bool isInstalled(const GalleryCatalog::Item& item) const;
    bool isInstalling(const QString& id) const { return installing_.contains(id); }

    const std::optional<GalleryCatalog>& catalog() const { return catalog_; }
    bool isLoading() const { return isLoading_; }
    bool loadFailed() const { return loadFailed_; }
    const std::optional<FailureAlert>& failure() const { return failure_; }
    std::vector<GalleryCatalog::Item> visibleItems() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showState();
    void setCatalog(std::optional<GalleryCatalog> catalog);
    QWidget* makeRow(const GalleryCatalog::Item& item);

    GalleryCatalog::Kind kind_;
    SyntaxThemeStore& themes_;
    SyntaxLanguageStore& languages_;
    GalleryLoader& loader_;
    AlertPresenter& alerts_;
    std::optional<GalleryCatalog> catalog_;
    QStringList searchTexts_;
    bool isLoading_ = true;
    bool loadFailed_ = false;
    quint64 loads_ = 0;
    std::optional<QString> appearance_;
    QSet<QString> installing_;
    std::optional<FailureAlert> failure_;
    bool shownOnce_ = false;

    QLineEdit* search_;
    QButtonGroup* appearances_ = nullptr;
    QStackedWidget* content_;
    QListWidget* list_;
    QLabel* emptyMessage_;
    QLabel* emptyCaption_;
    QLabel* status_;
    QLabel* statusIcon_;
};

} // namespace tavlon
