/*
 * Checks that the list of recent comparisons keeps its order and its limit of ten, and that it is
 * saved as JSON in QSettings. The tests act on a RecentComparisons over the fixture's settings and
 * then look at items(), at the raw bytes under RecentComparisons::key, or at both. List and
 * fixture share one QSettings object, so stored() sees a save at once.
 */
#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QSettings>

#include <memory>

#include "Sessions/RecentComparisons.h"
#include "Settings/UserDefaults.h"
#include "TestSupport.h"

using namespace tavlon;

namespace {

class RecentComparisonsTest : public ::testing::Test {
protected:
    std::unique_ptr<QSettings> openSettings()
    {
        return UserDefaults::open(folder_.filePath("dev.hollowmere.tavlon.json"));
    }
    // Empty when the key was never written, which is not the same as "[]", the saved form of an
    // empty list.
    QByteArray stored() const { return settings_->value(RecentComparisons::key).toByteArray(); }
    // Text that is no JSON array also comes out as an empty array, so tests of the exact form
    // compare stored() instead.
    QJsonArray storedArray() const { return QJsonDocument::fromJson(stored()).array(); }

    static ComparisonRequest request(int n)
    {
        return ComparisonRequest::fileDiff(
            QStringLiteral("/work/left%1.txt").arg(n), QStringLiteral("/work/right%1.txt").arg(n));
    }

    // Must be declared before settings_, whose initializer takes its path from here. Destruction
    // runs the other way round, so the settings are closed before the folder object goes.
    tavlon::testing::TempFolder folder_;
    std::unique_ptr<QSettings> settings_ = openSettings();
};

} // namespace

TEST_F(RecentComparisonsTest, RecordingMovesToTheFrontAndKeepsTheTenNewest)
{
    RecentComparisons recents(*settings_);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    // Eleven recordings against a limit of ten push out request 0, leaving request 10 at the front
    // and request 1 at the back.
    for (int n = 0; n < 11; ++n)
        recents.recordRecent(request(n), {}, false, start.addSecs(n));
    ASSERT_EQ(recents.items().size(), 10);
    EXPECT_EQ(recents.items().front().request, request(10));
    EXPECT_EQ(recents.items().back().request, request(1));

    const auto labels = ComparisonLabels::make("Before", "After");
    // Request 5 is in the list already. Recording it again replaces its entry with one that has
    // the new date, labels and flag, so the size stays ten and no other request is pushed out.
    recents.recordRecent(request(5), labels, true, start.addSecs(100));
    ASSERT_EQ(recents.items().size(), 10);
    EXPECT_EQ(recents.items().front(), RecentComparison::make(request(5), start.addSecs(100), labels, true));
    EXPECT_EQ(std::count_if(recents.items().begin(), recents.items().end(),
                  [](const RecentComparison& entry) { return entry.request == request(5); }),
        1);

    // A fresh object over the same settings reads what was saved.
    auto reopened = openSettings();
    EXPECT_EQ(RecentComparisons::load(*reopened), recents.items());
}

TEST_F(RecentComparisonsTest, StoredFormIsCompactWithEscapedSlashesAndReferenceDates)
{
    RecentComparisons recents(*settings_);
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1'700'000'000'250, Qt::UTC);
    // Labels of nothing but white space count as no labels, so the entry is saved without that
    // key.
    recents.recordRecent(request(1), ComparisonLabels::make("  ", std::nullopt, "\n"), false, date);

    const QByteArray text = stored();
    // JSON allows a slash to be written as \/, but QJsonDocument writes it plain, so its output
    // alone would not have this form.
    EXPECT_TRUE(text.contains(R"("file:\/\/\/work\/left1.txt")")) << text.constData();
    EXPECT_FALSE(text.contains('\n'));
    const QJsonObject entry = storedArray().at(0).toObject();
    EXPECT_FALSE(entry.contains("labels"));
    // 978307200 is 2001-01-01 00:00 UTC in Unix time, and dates are saved as seconds since then:
    // 1700000000.25 becomes 721692800.25, with the 250 milliseconds kept as a fraction.
    EXPECT_DOUBLE_EQ(entry["date"].toDouble(), 1'700'000'000.25 - 978307200.0);
    EXPECT_EQ(entry["isSnapshot"], QJsonValue(false));
    EXPECT_FALSE(recents.items().front().labels);

    recents.recordRecent(request(2), ComparisonLabels::make("L"), false, date);
    EXPECT_EQ(storedArray().at(0).toObject()["labels"].toObject(), (QJsonObject { { "left", "L" } }));
}

TEST_F(RecentComparisonsTest, RemoveSavesOnlyWhenSomethingWentAndClearWritesAnEmptyArray)
{
    RecentComparisons recents(*settings_);
    // Clearing writes even when the list is empty already.
    recents.clear();
    EXPECT_EQ(stored(), "[]");

    recents.recordRecent(request(1), {}, false);
    recents.recordRecent(request(2), {}, false);
    // The marker replaces the saved list without the object knowing, so the next save shows by
    // overwriting it. The object still holds requests 1 and 2, which is why removing request 1
    // leaves one stored entry.
    settings_->setValue(RecentComparisons::key, QByteArray("marker"));
    int changes = 0;
    QObject::connect(&recents, &RecentComparisons::itemsChanged, [&changes] { ++changes; });
    recents.remove(request(3));
    EXPECT_EQ(stored(), "marker");
    EXPECT_EQ(changes, 0);
    recents.remove(request(1));
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(storedArray().size(), 1);
    // Setting an equal list is no change and must not emit the signal again.
    recents.setItems(recents.items());
    EXPECT_EQ(changes, 1);
    recents.clear();
    EXPECT_EQ(stored(), "[]");
    EXPECT_TRUE(recents.items().isEmpty());
}

TEST_F(RecentComparisonsTest, LoadingDropsOnlyUnreadableEntriesAndKeepsLongLists)
{
    QJsonArray array;
    for (int n = 0; n < 12; ++n)
        array.append(RecentComparison::make(request(n), QDateTime::currentDateTimeUtc(), {}, false).toJson());
    // Of twelve entries, number 3 loses its flag, number 4 gets an https left side and no right
    // one, and number 5 becomes a bare number. These three are dropped and nine remain: 0, 1, 2,
    // then 6 onwards, so index 3 holds request 6.
    QJsonObject noFlag = array.at(3).toObject();
    noFlag.remove("isSnapshot");
    array.replace(3, noFlag);
    array.replace(4,
        QJsonObject { { "request", QJsonObject { { "fileDiff", QJsonObject { { "left", "https://x/y" } } } } },
            { "date", 1.0 }, { "isSnapshot", false } });
    array.replace(5, QJsonValue(7));
    // Plain slashes read as well as escaped ones.
    settings_->setValue(RecentComparisons::key, QJsonDocument(array).toJson(QJsonDocument::Compact));

    RecentComparisons recents(*settings_);
    ASSERT_EQ(recents.items().size(), 9);
    EXPECT_EQ(recents.items().at(3).request, request(6));
    recents.recordRecent(request(20), {}, false);
    EXPECT_EQ(recents.items().size(), 10);

    struct Case {
        QVariant value;
    };
    // No JSON, an object in place of the array, no value, and text following the array: each must
    // load as an empty list.
    const Case unreadable[]
        = { { QByteArray("not json") }, { QByteArray(R"({"a":1})") }, { QVariant() }, { QString("[]x") } };
    for (const Case& c : unreadable) {
        settings_->setValue(RecentComparisons::key, c.value);
        EXPECT_TRUE(RecentComparisons::load(*settings_).isEmpty());
    }
    settings_->setValue(RecentComparisons::key, QByteArray("not json"));
    // Constructing the list only reads, so bytes it can't decode stay in the settings as they
    // were.
    RecentComparisons untouched(*settings_);
    EXPECT_EQ(stored(), "not json");
}
