/*
 * Builds a temporary folder with theme files and empty subfolders, points environment variables
 * into it and opens the settings stores on paths below it. The members of the fixture are
 * constructed in the order in which they stand, so the folder, its files and the environment come
 * before the stores that read them, and the presenter before the notification settings that use
 * it. Destruction runs the other way, so the stores go before their folder does. A test scripts
 * the desktop's answers through the presenter's public fields and reads its counters to see how
 * often it was asked.
 */
#pragma once

// The shared objects of the settings panes over folders of the test: settings, themes (two
// dark and one light theme ship), notification switches with a presenter the test drives.

#include <QtCore/QDir>
#include <QtCore/QSettings>

#include <functional>
#include <memory>
#include <optional>

#include "../../../TavlonCore/tests/RevealTestSupport.h"
#include "Preferences/PreferencePanes.h"
#include "Review/NotificationSettings.h"
#include "Settings/DiffSettings.h"
#include "Settings/UserDefaults.h"
#include "Syntax/SyntaxLanguageStore.h"
#include "Syntax/SyntaxThemeStore.h"
#include "TestSupport.h"
#include "Windows/FakeAlertPresenter.h"
#include "Windows/FakePanels.h"

namespace tavlon::testing {

// A presenter whose state the test sets. Refreshes answer at once, or, with `holdsRefreshes`,
// when the test calls answerRefreshes.
class ScriptedPresenter : public NotificationPresenting {
public:
    NotificationAuthorization authorization() const override { return state; }
    // Queues the callback first and then perhaps answers, so immediate and held refreshes go
    // through the same code.
    void refreshAuthorization(std::function<void()> done) override
    {
        ++refreshes;
        held.push_back(std::move(done));
        if (!holdsRefreshes)
            answerRefreshes();
    }
    // Answers at once from the present state and does not change it; holdsRefreshes has no
    // influence here.
    void requestAuthorization(std::function<void(bool)> done) override
    {
        ++requests;
        if (done)
            done(state == NotificationAuthorization::authorized);
    }
    void post(const ReviewNotification&) override { }

    // Changes the state before it runs the callbacks, so each of them reads the new one.
    void answerRefreshes()
    {
        if (afterRefresh)
            state = *afterRefresh;
        // The queue is emptied before the loop starts: a callback that asks for another refresh
        // adds to a new list, not to the one being walked, and no callback runs twice.
        for (auto& done : std::exchange(held, {}))
            if (done)
                done();
    }

    NotificationAuthorization state = NotificationAuthorization::notDetermined;
    // While empty, an answer leaves the state as it is. It is not cleared after use, so later
    // answers apply it again.
    std::optional<NotificationAuthorization> afterRefresh;
    bool holdsRefreshes = false;
    std::vector<std::function<void()>> held;
    int refreshes = 0;
    int requests = 0;
};

// The three texts go into the JSON unescaped, so they must not contain quotes or backslashes. One
// arg() call fills all places together, so a "%2" inside a name would not be replaced in turn.
inline QByteArray themeFile(const char* name, const char* type, const char* background)
{
    return QStringLiteral(R"({"name": "%1", "type": "%2", "colors": {"editor.background": "%3"},
        "tokenColors": [{"scope": "keyword", "settings": {"foreground": "#ff0000"}}]})")
        .arg(QString::fromUtf8(name), QString::fromUtf8(type), QString::fromUtf8(background))
        .toUtf8();
}

struct PreferencesFixture {
    PreferencesFixture() { workspace.applicationFolders = { folder.filePath(QStringLiteral("applications")) }; }
    // The folders the store reads, made before it is.
    static bool prepare(const TempFolder& folder)
    {
        folder.write(QStringLiteral("shipped/harbor.json"), themeFile("Harbor", "dark", "#101018"));
        folder.write(QStringLiteral("shipped/night.json"), themeFile("Night Owl", "dark", "#011627"));
        folder.write(QStringLiteral("shipped/paper.json"), themeFile("Paper", "light", "#fafafa"));
        QDir().mkpath(folder.filePath(QStringLiteral("tmp")));
        QDir().mkpath(folder.filePath(QStringLiteral("applications")));
        return true;
    }

    PreferenceServices services()
    {
        PreferenceServices services { settings, themes, notifications, navigator, panels, workspace,
            folder.filePath(QStringLiteral("applications")) };
        // These pointers lead into the fixture, so the result must not outlive it.
        services.languages = &languages;
        services.alerts = &alerts;
        return services;
    }
    // The id of the store's theme of that name.
    QString themeID(const QString& name) const
    {
        for (const ThemeChoice& choice : themes.choices())
            if (choice.name == name)
                return choice.id;
        // An unknown name gives an empty id.
        return {};
    }
    // Asks whether the key exists, not what it holds, so a stored empty text counts as stored.
    static bool stores(const DiffSettings& settings, const char* key)
    {
        return settings.defaults().contains(QString::fromLatin1(key));
    }

    TempFolder folder;
    // Exists to run prepare() at this point of construction, after the folder it writes to and
    // before the stores that read the files.
    bool prepared = prepare(folder);
    ScopedEnvironmentVariable dataHome { "XDG_DATA_HOME", QFile::encodeName(folder.filePath(QStringLiteral("data"))) };
    ScopedEnvironmentVariable temporary { "TMPDIR", QFile::encodeName(folder.filePath(QStringLiteral("tmp"))) };
    ScopedEnvironmentVariable appearance { "TAVLON_FORCE_APPEARANCE", QByteArray() };
    DiffSettings settings { folder.filePath(QStringLiteral("preferences.json")), std::nullopt };
    SyntaxThemeStore themes { settings, folder.filePath(QStringLiteral("Themes")), true,
        folder.filePath(QStringLiteral("shipped")) };
    // A file of its own, so the notification switches and the other settings are stored apart.
    std::unique_ptr<QSettings> notificationDefaults
        = UserDefaults::open(folder.filePath(QStringLiteral("notify.json")));
    ScriptedPresenter presenter;
    NotificationSettings notifications { *notificationDefaults, presenter };
    SyntaxLanguageStore languages { folder.filePath(QStringLiteral("Languages")) };
    SettingsNavigator navigator;
    FakePanels panels;
    FakeAlertPresenter alerts;
    FakeWorkspace workspace;
};

} // namespace tavlon::testing
