/*
 * Builds the settings pane where the user adds, removes and browses syntax themes and languages.
 * The constructor lays out both sections and connects the buttons and the stores' signals;
 * showThemes and showLanguages then empty the lists and refill them from the stores. Adding or
 * removing only asks a store to act, and the rows follow when that store signals a change. Each
 * show also reloads both stores and refills the lists. An error from a store ends in fail(), which
 * puts it in an alert.
 */
#include "Preferences/SyntaxSettingsView.h"

#include "Chrome/ChromeWidgetParts.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "Chrome/SymbolIcon.h"
#include "Preferences/GalleryBrowserView.h"
#include "Syntax/SyntaxLanguage.h"
#include "Syntax/SyntaxLanguageStore.h"
#include "Syntax/SyntaxThemeStore.h"
#include "Chrome/AlertPresenter.h"
#include "Chrome/OpenPanels.h"

namespace tavlon {

namespace {

// Rows go later: a row's own minus button may be what asked for the list again.
void clearLayout(QLayout* layout)
{
    // takeAt hands the item over and the rest move up, so index 0 is right until the layout is
    // empty. Deleting an item doesn't delete its widget, which is why the two are dealt with
    // separately.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden at once because the widget remains a child of the container until the event
            // loop deletes it, and would show among the new rows until then.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// One of the user's themes or languages: title, optional subtitle, and the minus button.
QWidget* installedRow(const QString& title, const QString& subtitle, const QString& name, std::function<void()> remove)
{
    // Made without a parent; the layout the caller adds it to gives it one.
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* titleLabel = new QLabel(title);
    // A label guesses its format by default, so a name containing markup would be rendered instead
    // of shown as typed.
    titleLabel->setTextFormat(Qt::PlainText);
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty())
        texts->addWidget(SettingsForm::captionLabel(subtitle));
    line->addLayout(texts, 1);
    auto* minus = new QToolButton;
    minus->setObjectName(name);
    minus->setAutoRaise(true);
    minus->setIcon(symbolIcon(QStringLiteral("minus.circle"), minus));
    minus->setToolTip(plainTextToolTip(QStringLiteral("Move “%1” to the Trash").arg(title)));
    // With the row as context the connection ends when the row does. A click may refill the list
    // while `remove` is still running, which works because clearLayout defers the deletion.
    QObject::connect(minus, &QToolButton::clicked, row, std::move(remove));
    line->addWidget(minus, 0, Qt::AlignTop);
    return row;
}

// A label and a value in the faint style, for the lists of what comes with Tavlon.
QWidget* includedRow(const QString& label, const QString& value)
{
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(label);
    name->setTextFormat(Qt::PlainText);
    line->addWidget(name, 1);
    QLabel* faint = SettingsForm::captionLabel(value);
    QPalette palette = faint->palette();
    QColor tertiary = palette.color(QPalette::WindowText);
    // setAlphaF replaces the 0.6 that captionLabel set rather than scaling it, so the text ends at
    // 0.4, not 0.24.
    tertiary.setAlphaF(0.4);
    palette.setColor(QPalette::WindowText, tertiary);
    faint->setPalette(palette);
    // captionLabel turns wrapping on; here the value stays on one line and the name takes the
    // spare width.
    faint->setWordWrap(false);
    line->addWidget(faint);
    return row;
}

// A folded list under a toggle that reads `label`.
QToolButton* disclosure(const QString& name, QWidget* content)
{
    auto* toggle = new QToolButton;
    toggle->setObjectName(name);
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    // Hidden explicitly, so that showing the pane doesn't show it too. This matches the unchecked
    // toggle and its right arrow, and the handler below keeps all three in step. The caller sets
    // the toggle's text and places both widgets.
    content->setVisible(false);
    QObject::connect(toggle, &QToolButton::toggled, content, [toggle, content](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        content->setVisible(open);
    });
    return toggle;
}

// The file chosen in an "Add" panel when its extension (any case) is one of `extensions`.
std::optional<QString> chooseFile(
    PanelRunner& panels, const QString& title, const QStringList& filters, const QStringList& extensions)
{
    OpenPanel panel;
    panel.message = title;
    panel.prompt = QStringLiteral("Add");
    panel.canChooseFiles = true;
    panel.canChooseFolders = false;
    panel.allowsMultipleSelection = false;
    panel.nameFilters = filters;
    const QStringList chosen = panels.runOpen(panel);
    // Nothing chosen, as when the panel is cancelled.
    if (chosen.isEmpty())
        return std::nullopt;
    // The suffix is what follows the last dot, in lower case: "night.min.JSON" gives "json". The
    // entries of `extensions` must therefore be lower-case and without a dot.
    if (!extensions.contains(QFileInfo(chosen.first()).suffix().toLower()))
        return std::nullopt;
    return chosen.first();
}

} // namespace

// The appearance, then the file's name without its folder when the choice has a file: "Light ·
// dawn.json", or just "Light". An appearance other than light reads "Dark".
QString themeSubtitle(const ThemeChoice& choice)
{
    QStringList parts { choice.appearance == SyntaxTheme::Appearance::light ? QStringLiteral("Light")
                                                                            : QStringLiteral("Dark") };
    if (choice.filePath)
        parts.append(QFileInfo(*choice.filePath).fileName());
    return parts.join(QStringLiteral(" · "));
}

QString builtInExtensionsPreview(BuiltInLanguage language)
{
    QStringList shown;
    for (const QString& extension : BuiltInLanguages::extensions(language).mid(0, 4))
        shown.append(QLatin1Char('.') + extension);
    return shown.join(QLatin1Char(' '));
}

// Lays out both sections once. The stores and presenters are used through `services_` for as long
// as the pane lives, so they must outlive it. The list layouts and the themes toggle have to exist
// before the first fill at the end, which writes to them.
SyntaxSettingsView::SyntaxSettingsView(Services services, QWidget* parent)
    : SettingsForm(parent)
    , services_(services)
{
    setObjectName(QStringLiteral("tavlon.settings.syntax"));

    // Themes.
    Section themes = addSection(QStringLiteral("Themes"));
    // The rows get a container of their own inside the form, so that clearLayout can empty the
    // list without touching the buttons and toggles around it.
    auto* userThemes = new QWidget;
    userThemes_ = new QVBoxLayout(userThemes);
    userThemes_->setContentsMargins(0, 0, 0, 0);
    themes.rows->addRow(userThemes);
    auto* themeButtons = new QHBoxLayout;
    auto* addTheme = new QPushButton(QStringLiteral("Add Theme…"));
    addTheme->setObjectName(QStringLiteral("tavlon.settings.syntax.addTheme"));
    auto* themeFolder = new QPushButton(QStringLiteral("Open Folder"));
    themeFolder->setObjectName(QStringLiteral("tavlon.settings.syntax.themesFolder"));
    auto* browseThemes = new QPushButton(QStringLiteral("Browse Gallery…"));
    browseThemes->setObjectName(QStringLiteral("tavlon.settings.syntax.browseThemes"));
    themeButtons->addWidget(addTheme);
    themeButtons->addWidget(browseThemes);
    themeButtons->addStretch(1);
    themeButtons->addWidget(themeFolder);
    themes.rows->addRow(themeButtons);
    auto* bundledThemes = new QWidget;
    bundledThemes_ = new QVBoxLayout(bundledThemes);
    bundledThemes_->setContentsMargins(16, 0, 0, 0);
    // Left without text here; showThemes writes it, as it includes the number of shipped themes.
    bundledThemesToggle_ = disclosure(QStringLiteral("tavlon.settings.syntax.includedThemes"), bundledThemes);
    themes.rows->addRow(bundledThemesToggle_);
    themes.rows->addRow(bundledThemes);
    setFooter(themes,
        QStringLiteral("Tavlon reads VS Code / shiki theme JSON and TextMate .tmTheme files. Added themes appear in "
                       "the two theme pop-ups on the General tab, alongside the ones that ship with Tavlon."));
    connect(addTheme, &QPushButton::clicked, this, &SyntaxSettingsView::addTheme);
    connect(browseThemes, &QPushButton::clicked, this, [this] { browseGallery(GalleryCatalog::Kind::themes); });
    connect(themeFolder, &QPushButton::clicked, this,
        [this] { services_.themes.revealInFileManager(services_.workspace); });

    // Languages.
    Section languages = addSection(QStringLiteral("Languages"));
    auto* userLanguages = new QWidget;
    userLanguages_ = new QVBoxLayout(userLanguages);
    userLanguages_->setContentsMargins(0, 0, 0, 0);
    languages.rows->addRow(userLanguages);
    auto* languageButtons = new QHBoxLayout;
    auto* addLanguage = new QPushButton(QStringLiteral("Add Language…"));
    addLanguage->setObjectName(QStringLiteral("tavlon.settings.syntax.addLanguage"));
    auto* languageFolder = new QPushButton(QStringLiteral("Open Folder"));
    languageFolder->setObjectName(QStringLiteral("tavlon.settings.syntax.languagesFolder"));
    auto* browseLanguages = new QPushButton(QStringLiteral("Browse Gallery…"));
    browseLanguages->setObjectName(QStringLiteral("tavlon.settings.syntax.browseLanguages"));
    languageButtons->addWidget(addLanguage);
    languageButtons->addWidget(browseLanguages);
    languageButtons->addStretch(1);
    languageButtons->addWidget(languageFolder);
    languages.rows->addRow(languageButtons);
    auto* bundledLanguages = new QWidget;
    auto* bundledLanguageRows = new QVBoxLayout(bundledLanguages);
    bundledLanguageRows->setContentsMargins(16, 0, 0, 0);
    const std::vector<SyntaxLanguage> builtIn = SyntaxLanguage::allBuiltIn();
    // Filled only here, while the shipped themes are refilled by showThemes: showLanguages touches
    // just the user's own languages. A language with no built-in counterpart gets an empty value
    // beside its name.
    for (const SyntaxLanguage& language : builtIn)
        bundledLanguageRows->addWidget(includedRow(language.displayName(),
            language.builtInLanguage() ? builtInExtensionsPreview(*language.builtInLanguage()) : QString()));
    QToolButton* languagesToggle
        = disclosure(QStringLiteral("tavlon.settings.syntax.includedLanguages"), bundledLanguages);
    languagesToggle->setText(QStringLiteral("Included with Tavlon (%1)").arg(builtIn.size()));
    languages.rows->addRow(languagesToggle);
    languages.rows->addRow(bundledLanguages);
    // Plain text: the backquotes show as typed.
    setFooter(languages,
        QStringLiteral("A language is a JSON file naming the extensions it claims plus its keywords, comment markers, "
                       "and string delimiters — or just a `basedOn` line to point an extension at a language Tavlon "
                       "already knows. Comparisons you have open re-read themselves when you add or remove one."));
    connect(addLanguage, &QPushButton::clicked, this, &SyntaxSettingsView::addLanguage);
    connect(browseLanguages, &QPushButton::clicked, this, [this] { browseGallery(GalleryCatalog::Kind::languages); });
    connect(languageFolder, &QPushButton::clicked, this,
        [this] { services_.languages.revealInFileManager(services_.workspace); });

    // Tied to the stores and not to this pane's buttons, so a change made elsewhere shows up too;
    // the gallery sheet is handed the same two stores.
    connect(&services_.themes, &SyntaxThemeStore::choicesChanged, this, &SyntaxSettingsView::showThemes);
    connect(&services_.languages, &SyntaxLanguageStore::installedChanged, this, &SyntaxSettingsView::showLanguages);
    // The signals report only later changes, so the first fill is done directly.
    showThemes();
    showLanguages();
}

// Runs whenever the pane is shown, coming back to its tab included. Themes are reloaded before the
// active ones are applied, so that applying works from the reloaded set. The lists are then
// refilled outright, whether or not the reloads signalled a change; a second refill does no harm,
// as each starts by clearing.
void SyntaxSettingsView::showEvent(QShowEvent* event)
{
    SettingsForm::showEvent(event);
    services_.themes.reload();
    services_.themes.applyActiveThemes();
    services_.languages.reload();
    showThemes();
    showLanguages();
}

// Rebuilds both theme lists from the store, the user's own and the shipped ones, along with the
// count on the toggle. Nothing is carried over from the old rows, so it can be called at any time
// after the constructor has made the layouts.
void SyntaxSettingsView::showThemes()
{
    clearLayout(userThemes_);
    const std::vector<ThemeChoice> user = services_.themes.userInstalledChoices();
    for (const ThemeChoice& choice : user) {
        // The id is copied into the handler because `user` is gone by the time the button is
        // clicked. The handler deals only with failure; after a removal the rows are left to
        // choicesChanged.
        userThemes_->addWidget(installedRow(choice.name, themeSubtitle(choice),
            QStringLiteral("tavlon.settings.syntax.removeTheme"), [this, id = choice.id] {
                if (auto removed = services_.themes.remove(id); !removed)
                    fail(FailureAlert::of(removed.error(), QStringLiteral("The theme couldn't be removed.")));
            }));
    }
    // The note sits in the same layout as the rows, so the next clearLayout takes it away with
    // them.
    if (user.empty())
        userThemes_->addWidget(captionLabel(QStringLiteral("No themes of your own yet.")));
    clearLayout(bundledThemes_);
    const std::vector<ThemeChoice> shipped = services_.themes.shippedChoices();
    for (const ThemeChoice& choice : shipped)
        bundledThemes_->addWidget(includedRow(choice.name,
            choice.appearance == SyntaxTheme::Appearance::light ? QStringLiteral("Light") : QStringLiteral("Dark")));
    bundledThemesToggle_->setText(QStringLiteral("Included with Tavlon (%1)").arg(shipped.size()));
}

// Rebuilds only the user's languages; the included ones and their count stay as the constructor
// made them.
void SyntaxSettingsView::showLanguages()
{
    clearLayout(userLanguages_);
    const auto& installed = services_.languages.installed();
    for (const SyntaxLanguageStore::Installed& language : installed) {
        // The handler owns its id, and the row holding the handler lives until control returns to
        // the event loop, so a refill set off by the removal can't pull the id away in the middle
        // of the call.
        userLanguages_->addWidget(installedRow(language.definition.displayName(), language.definition.summaryLine(),
            QStringLiteral("tavlon.settings.syntax.removeLanguage"), [this, id = language.definition.id] {
                if (auto removed = services_.languages.remove(id); !removed)
                    fail(FailureAlert::of(removed.error(), QStringLiteral("The language couldn't be removed.")));
            }));
    }
    if (installed.empty())
        userLanguages_->addWidget(captionLabel(QStringLiteral("No languages of your own yet.")));
}

// Asks for a file and hands it to the store. No file means nothing to do, and a failed install
// raises an alert. The list isn't touched here: showThemes runs when the store signals
// choicesChanged.
void SyntaxSettingsView::addTheme()
{
    // The panel's patterns may be matched by case, hence the several spellings; the list after
    // them is compared with a lower-cased suffix, so "tmtheme" covers them all.
    const std::optional<QString> file = chooseFile(services_.panels, QStringLiteral("Add a Theme"),
        { QStringLiteral("Themes (*.json *.jsonc *.tmTheme *.JSON *.TMTHEME *.tmtheme)") },
        { QStringLiteral("json"), QStringLiteral("jsonc"), QStringLiteral("tmtheme") });
    if (!file)
        return;
    if (auto installed = services_.themes.install(*file); !installed)
        fail(FailureAlert::of(installed.error(), QStringLiteral("The theme couldn't be added.")));
}

// The same path as addTheme, through the language store and for .json files only; installedChanged
// brings the new row.
void SyntaxSettingsView::addLanguage()
{
    const std::optional<QString> file = chooseFile(services_.panels, QStringLiteral("Add a Language"),
        { QStringLiteral("Language definitions (*.json *.JSON)") }, { QStringLiteral("json") });
    if (!file)
        return;
    if (auto installed = services_.languages.install(*file); !installed)
        fail(FailureAlert::of(installed.error(), QStringLiteral("The language couldn't be added.")));
}

void SyntaxSettingsView::browseGallery(GalleryCatalog::Kind kind)
{
    auto* sheet = new GalleryBrowserView(
        kind, services_.themes, services_.languages, services_.gallery, services_.alerts, this);
    // Nothing here keeps a pointer to the sheet, so it has to delete itself when closed; otherwise
    // one more would be left behind after each visit to the gallery.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

// The shared end of the add and remove failures. The alert is kept in `failure_` while it shows,
// and a new failure replaces the one before.
void SyntaxSettingsView::fail(FailureAlert alert)
{
    failure_ = std::move(alert);
    // A failure without a message gives an empty text under the title.
    Alert shown { failure_->title, failure_->message.value_or(QString()), { QStringLiteral("OK") }, 0 };
    // The id is copied because `failure_` may hold another alert by the time this one is
    // dismissed: if B arrives while A is open, dismissing A finds B's id and leaves it in place.
    services_.alerts.open(shown, window(), [this, id = failure_->id](int) {
        // Dismissing clears this alert, never a newer one.
        if (failure_ && failure_->id == id)
            failure_.reset();
    });
}

} // namespace tavlon
