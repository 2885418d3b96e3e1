// The settings store: first run, a later run, values missing or of the wrong
// type, values beyond the lists, and settings written before the processor
// choices existed, in the desktop program's own store.
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "profiles/choice_list.h"
#include "shell/settings_store.h"

using namespace trevalux;

// Every test runs against the program's real QSettings store, moved under a temporary home and
// cleared before each test.
class TSettingsStoreTest : public QObject {
    Q_OBJECT

private:
    // In initTestCase its path becomes the user scope of the native format, so every write lands
    // in this folder and is removed with it.
    QTemporaryDir Home;

    // The program's store, under the temporary home.
    static std::unique_ptr<QSettings> Store()
    {
        // A fresh QSettings for each call, so each read sees what earlier objects wrote; a
        // temporary store writes its changes back when it is destroyed at the end of its
        // statement.
        return std::make_unique<QSettings>(kSettingsOrganization, kSettingsApplication);
    }

    // Clears the store, then writes the seven values of the earlier layout with /srv/out as the
    // output folder; the two processor keys are left out.
    void WriteAll(int AFormat, int AOverwrite, int ADropDown, int ALetterBox, int AVideo, int AAudio)
    {
        auto store = Store();
        store->clear();
        store->setValue("Output Folder", "/srv/out");
        store->setValue("ComboOutputFormat", AFormat);
        store->setValue("Overwrite", AOverwrite);
        store->setValue("DropDownItems", ADropDown);
        store->setValue("LetterBox", ALetterBox);
        store->setValue("VideoQuality", AVideo);
        store->setValue("AudioQuality", AAudio);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Home.isValid());
        // Must run before any QSettings is made, so that each later store resolves under the
        // temporary home.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Home.path());
    }

    // Runs before each test function and before each of its data rows.
    void init() { Store()->clear(); }

    void FirstRunWritesTheDefaults()
    {
        TAppOptions options;
        TProfileLists lists;
        // An empty store reads as a first run: LoadSettings returns false and writes the defaults.
        QVERIFY(!LoadSettings(*Store(), options, lists));
        QCOMPARE(options.OutputFolder, QString());
        auto store = Store();
        // Nine keys: the seven, plus UseAllCores and SimultaneousConversions.
        QCOMPARE(store->allKeys().size(), 9);
        QCOMPARE(store->value("Output Folder").toString(), QString());
        QCOMPARE(store->value("ComboOutputFormat").toInt(), 0);
        QCOMPARE(store->value("Overwrite").toInt(), 0);
        QCOMPARE(store->value("DropDownItems").toInt(), 26);
        QCOMPARE(store->value("LetterBox").toInt(), 0);
        QCOMPARE(store->value("VideoQuality").toInt(), 2);
        QCOMPARE(store->value("AudioQuality").toInt(), 2);
        QCOMPARE(store->value("UseAllCores").toInt(), 1);
        QCOMPARE(store->value("SimultaneousConversions").toInt(), 1);
        // The native file sits under the temporary home, in the organization's folder with the
        // application's .conf name.
        QVERIFY(QFile::exists(Home.filePath("Quillon/Trevalux.conf")));

        // The next run reads them all.
        QVERIFY(LoadSettings(*Store(), options, lists));
    }

    // The defaults table and a fresh window's state tell the same story.
    void FreshStateIsTheDefaultsTable()
    {
        const TAppOptions options;
        const TProfileLists lists;
        // A default-constructed record equals a fresh capture; its values include 26 rows and
        // video quality 2.
        QVERIFY(CaptureSettings(options, lists) == TStoredSettings());
        QCOMPARE(TStoredSettings().DropDownItems, 26);
        QCOMPARE(TStoredSettings().VideoQuality, 2);
    }

    void LaterRunRestoresEverything()
    {
        // Format row 9, overwrite on, 30 rows, letterbox 1, video quality 0 and audio quality 4.
        WriteAll(9, 1, 30, 1, 0, 4);
        TAppOptions options;
        TProfileLists lists;
        QVERIFY(LoadSettings(*Store(), options, lists));
        QCOMPARE(options.OutputFolder, QStringLiteral("/srv/out"));
        QCOMPARE(lists.ComboOutputFormat.ItemIndex(), 9);
        QCOMPARE(lists.ComboOutputFormat.Text(), std::string("MP3 - Mpeg Layer3 Audio (*.mp3)"));
        QVERIFY(options.Overwrite);
        QCOMPARE(options.DropDownItems(), 30);
        QCOMPARE(options.ComboLetterBox.Text(), std::string("LetterBox"));
        // Quality row 0 reads Highest, and row 4 reads Lowest.
        QCOMPARE(lists.ComboVideoQuality.Text(), std::string("Highest"));
        QCOMPARE(lists.ComboAudioQuality.Text(), std::string("Lowest"));
    }

    // Reading stops at the missing value; everything read before it is kept
    // and all seven are written again at once.
    void MissingVideoQuality()
    {
        // The whole record is written, then the video quality is removed from it.
        WriteAll(22, 1, 40, 1, 0, 4);
        Store()->remove("VideoQuality");
        TAppOptions options;
        TProfileLists lists;
        // The values read before the gap stay (folder, format 22, overwrite, 40 rows, letterbox
        // 1); both qualities keep the default row 2, Normal.
        QVERIFY(!LoadSettings(*Store(), options, lists));
        QCOMPARE(options.OutputFolder, QStringLiteral("/srv/out"));
        QCOMPARE(lists.ComboOutputFormat.ItemIndex(), 22);
        QVERIFY(options.Overwrite);
        QCOMPARE(options.DropDownItems(), 40);
        QCOMPARE(options.ComboLetterBox.ItemIndex(), 1);
        QCOMPARE(lists.ComboVideoQuality.Text(), std::string("Normal"));
        QCOMPARE(lists.ComboAudioQuality.Text(), std::string("Normal")); // never read

        auto store = Store();
        // The rewrite fills the gap and the unread audio quality with their default of 2, and
        // keeps the values that were read.
        QCOMPARE(store->allKeys().size(), 9);
        QCOMPARE(store->value("VideoQuality").toInt(), 2);
        QCOMPARE(store->value("AudioQuality").toInt(), 2);
        QCOMPARE(store->value("ComboOutputFormat").toInt(), 22);
        QCOMPARE(store->value("DropDownItems").toInt(), 40);
    }

    void WrongTypeStopsReading()
    {
        WriteAll(5, 0, 26, 0, 1, 1);
        // Text where an integer belongs stops the reading at the third value.
        Store()->setValue("Overwrite", "yes");
        TAppOptions options;
        TProfileLists lists;
        QVERIFY(!LoadSettings(*Store(), options, lists));
        // Format row 5, read before the stop, is kept; video quality keeps its default of 2
        // although the store held 1.
        QCOMPARE(lists.ComboOutputFormat.ItemIndex(), 5);
        QCOMPARE(lists.ComboVideoQuality.ItemIndex(), 2);
        // The rewrite puts back the fresh options' Overwrite value of 0.
        QCOMPARE(Store()->value("Overwrite").toInt(), 0);

        // A list where a text belongs.
        WriteAll(5, 0, 26, 0, 1, 1);
        // The folder is read first, so a string list there stops the reading at once, and the
        // rewrite stores an empty folder.
        Store()->setValue("Output Folder", QStringList {"a", "b"});
        TAppOptions other;
        QVERIFY(!LoadSettings(*Store(), other, lists));
        QCOMPARE(Store()->value("Output Folder").toString(), QString());
    }

    void OutOfRangeValues()
    {
        // Format -1, 100 rows, letterbox 7, and both qualities at row 2.
        WriteAll(-1, 0, 100, 7, 2, 2);
        TAppOptions options;
        TProfileLists lists;
        QVERIFY(LoadSettings(*Store(), options, lists));
        QCOMPARE(lists.ComboOutputFormat.ItemIndex(), 0); // -1 keeps item 0
        QCOMPARE(options.DropDownItems(), 47); // the spin edit's limit
        QCOMPARE(options.ComboLetterBox.ItemIndex(), -1); // beyond the list: nothing selected

        // The same options are reused; 3 rows fall back to 26.
        WriteAll(0, 0, 3, 0, 2, 2);
        QVERIFY(LoadSettings(*Store(), options, lists));
        QCOMPARE(options.DropDownItems(), 26);
    }

    // A settings file of an earlier version has the seven values only: it
    // loads whole, the processor choices keep their defaults (all cores, one
    // row at a time) and nothing is rewritten.
    void SettingsOfAnEarlierVersion()
    {
        WriteAll(9, 1, 30, 1, 0, 4);
        TAppOptions options;
        // Non-default processor choices are captured into the record, to show that ReadSettings
        // leaves them alone when their keys are absent: UseAllCores false and 2 conversions
        // remain.
        options.Threads = 1;
        options.SetSimultaneousConversions(2);
        TProfileLists lists;
        TStoredSettings values = CaptureSettings(options, lists);
        QVERIFY(ReadSettings(*Store(), values));
        QVERIFY(!values.UseAllCores); // what the record held
        QCOMPARE(values.SimultaneousConversions, 2);

        TAppOptions fresh;
        QVERIFY(LoadSettings(*Store(), fresh, lists));
        // Loaded into fresh options, all cores and one conversion remain, the seven values still
        // load, and the store keeps its seven keys.
        QCOMPARE(fresh.Threads, kThreadsAllCores);
        QCOMPARE(fresh.SimultaneousConversions(), 1);
        QCOMPARE(fresh.DropDownItems(), 30);
        QCOMPARE(Store()->allKeys().size(), 7);
    }

    // The processor choices: written after the seven, read back; a value of
    // another type or out of range keeps its default and the rest still loads.
    void ProcessorChoices_data()
    {
        // QVariant columns, so that values of the wrong type can be stored.
        QTest::addColumn<QVariant>("use_all_cores");
        QTest::addColumn<QVariant>("simultaneous");
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("jobs");
        QTest::newRow("one thread, two rows") << QVariant(0) << QVariant(2) << 1 << 2;
        QTest::newRow("all cores, one row") << QVariant(1) << QVariant(1) << 0 << 1;
        // A text and a string list both keep the defaults.
        QTest::newRow("unreadable") << QVariant("many") << QVariant(QStringList {"a", "b"}) << 0 << 1;
        // Zero rows keeps the default of 1.
        QTest::newRow("no rows") << QVariant(1) << QVariant(0) << 0 << 1;
        // 100000 is capped at the limit MaxSimultaneousConversions gives for this machine's thread
        // count.
        QTest::newRow("beyond the machine") << QVariant(1) << QVariant(100000) << 0
                                            << MaxSimultaneousConversions(QThread::idealThreadCount());
    }
    void ProcessorChoices()
    {
        QFETCH(QVariant, use_all_cores);
        QFETCH(QVariant, simultaneous);
        QFETCH(int, threads);
        QFETCH(int, jobs);
        WriteAll(9, 1, 30, 1, 0, 4);
        // Added after WriteAll, so the seven values are present and must still load.
        Store()->setValue("UseAllCores", use_all_cores);
        Store()->setValue("SimultaneousConversions", simultaneous);
        TAppOptions options;
        TProfileLists lists;
        QVERIFY(LoadSettings(*Store(), options, lists));
        QCOMPARE(options.Threads, threads);
        QCOMPARE(options.SimultaneousConversions(), jobs);
        // Audio quality row 4 shows that the seven values loaded alongside the processor keys.
        QCOMPARE(lists.ComboAudioQuality.ItemIndex(), 4);
    }

    void ProcessorChoicesRoundTrip()
    {
        TAppOptions options;
        TProfileLists lists;
        // UseAllCores off comes back from the store as a single thread.
        options.Threads = ThreadsForUseAllCores(false);
        options.SetSimultaneousConversions(2);
        SaveSettings(*Store(), options, lists);
        QCOMPARE(Store()->allKeys().size(), 9);
        QCOMPARE(Store()->value("UseAllCores").toInt(), 0);
        TAppOptions read;
        QVERIFY(LoadSettings(*Store(), read, lists));
        QCOMPARE(read.Threads, 1);
        QCOMPARE(read.SimultaneousConversions(), 2);
    }

    void SaveWritesInOrder()
    {
        TAppOptions options;
        TProfileLists lists;
        // A folder with a comma and a space must come back unchanged through the native format.
        options.OutputFolder = "/home/user/Videos, converted";
        options.Overwrite = true;
        options.SetDropDownItems(33);
        // The audio quality is moved off its default row 2, so the round trip shows it is saved
        // and read.
        lists.ComboAudioQuality.Select(0);
        SaveSettings(*Store(), options, lists);
        TAppOptions read;
        TProfileLists read_lists;
        QVERIFY(LoadSettings(*Store(), read, read_lists));
        QCOMPARE(read.OutputFolder, options.OutputFolder);
        QVERIFY(read.Overwrite);
        QCOMPARE(read.DropDownItems(), 33);
        QCOMPARE(read_lists.ComboAudioQuality.ItemIndex(), 0);
    }
};

QTEST_GUILESS_MAIN(TSettingsStoreTest)
#include "settings_store.moc"
