// The main window, driven as a user drives it: its layout and texts, the
// format list, adding files, the checks of Start, a real conversion (one
// row at a time and two at once), Stop, closing, the settings across two
// starts and the options dialog.
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include "app/product_links.h"
#include "app_test_support.h"
#include "profiles/format_catalogue.h"
#include "shell/front_end_rules.h"
#include <QMessageBox>

using namespace trevalux;
using namespace trevalux::apptest;

namespace {

constexpr int kRunTimeout = 120000; // a safety net, not a measure

// The MP3 entry's text as the format list shows it; formatChanges and settingsAcrossStarts turn it
// into a position with FormatPosition.
const QString kMp3 = QStringLiteral("MP3 - Mpeg Layer3 Audio (*.mp3)");

// Linear search of FormatListEntries. Each entry is built from its data and explicit size, and the
// first whose Latin-1 text equals AText wins. Returns -1 when no entry matches.
int FormatPosition(const QString& AText)
{
    for (int i = 0; i < kFormatListEntryCount; ++i) {
        if (QString::fromLatin1(FormatListEntries[static_cast<size_t>(i)].data(),
                static_cast<int>(FormatListEntries[static_cast<size_t>(i)].size()))
            == AText)
            return i;
    }
    return -1;
}

// Every text a label or button shows fits in it.
QStringList ClippedTexts(QWidget* AWindow)
{
    QStringList clipped;
    for (QLabel* label : AWindow->findChildren<QLabel*>()) {
        // Hidden labels, empty ones and rich-text labels are skipped, because measuring markup
        // would count its tags as drawn text.
        if (!label->isVisibleTo(AWindow) || label->text().isEmpty() || label->textFormat() == Qt::RichText)
            continue;
        // Every '&' is removed before measuring because the mnemonic marker is not drawn.
        const int needed = label->fontMetrics().horizontalAdvance(label->text().remove(QLatin1Char('&')));
        if (needed > label->contentsRect().width())
            clipped << QStringLiteral("label \"%1\": %2 > %3")
                           .arg(label->text())
                           .arg(needed)
                           .arg(label->contentsRect().width());
    }
    for (QAbstractButton* button : AWindow->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(AWindow) || button->text().isEmpty())
            continue;
        // Buttons are checked against their size hint in both directions; combo boxes below are
        // checked for height only.
        if (button->sizeHint().width() > button->width() || button->sizeHint().height() > button->height())
            clipped << QStringLiteral("button \"%1\"").arg(button->text());
    }
    for (QComboBox* combo : AWindow->findChildren<QComboBox*>()) {
        if (!combo->isVisibleTo(AWindow) || combo->currentText().isEmpty())
            continue;
        if (combo->minimumSizeHint().height() > combo->height())
            clipped << QStringLiteral("combo %1").arg(combo->objectName());
    }
    return clipped;
}

// Drags APaths over AWindow and drops them there; true when the window
// took the drag.
bool Drop(QWidget* AWindow, const QStringList& APaths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : APaths)
        urls.append(QUrl::fromLocalFile(path));
    mime.setUrls(urls);
    const QPoint at(200, 200);
    // A real drag first offers the data. The window must accept the enter event, or the drop is
    // never sent and the function reports false.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(AWindow, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(AWindow, &drop);
    // True means only that the enter was accepted; whether the drop itself was taken is not
    // checked.
    return true;
}

// Takes the URLs the program hands to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT

public slots:
    // Must stay a slot named Open, since QDesktopServices::setUrlHandler calls it by that name.
    void Open(const QUrl& AUrl) { Urls.append(AUrl); }

public:
    QList<QUrl> Urls;
};

} // namespace

// The cases share the files made once in initTestCase, and each case starts from an empty settings
// store because of init.
class TMainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(Media.isValid());
        Clip = Media.filePath(QStringLiteral("clip.avi"));
        // Two separate one-second clips, so two rows can convert at once and give two distinct
        // output names.
        QVERIFY(Generate(SmallClip(1.0), Clip));
        Clip2 = Media.filePath(QStringLiteral("clip2.avi"));
        QVERIFY(Generate(SmallClip(1.0), Clip2));
        NotMedia = Media.filePath(QStringLiteral("notes.txt"));
        QVERIFY(WriteText(NotMedia, "not a media file\n"));
        QVERIFY(QDir().mkpath(Media.filePath(QStringLiteral("out"))));
        // Created once here; conversionToDone empties it again before each run.
        Output = Media.filePath(QStringLiteral("out"));
    }

    // Removes the organization folder under the private config folder set by TRX_APP_TEST_MAIN.
    // LoadSettings then finds no values, and each TWindows starts from the first-run defaults.
    void init()
    {
        // Every case starts from a first run.
        QDir(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Quillon")).removeRecursively();
    }

    void layoutAndTexts()
    {
        TWindows w;
        QVERIFY(w.Form1.Bound());
        QVERIFY(w.Show());
        QCOMPARE(w.Form1.windowTitle(), QStringLiteral("Trevalux"));
        // The window opens at its designed size, which is also its minimum.
        QCOMPARE(w.Form1.size(), QSize(753, 532));
        QCOMPARE(w.Form1.minimumSize(), QSize(753, 532));

        const std::pair<const char*, const char*> buttons[]
            = {{"ButtonAddFile", "Add File"}, {"ButtonRemove", "Remove File"}, {"ButtonClear", "Clear All "},
                {"ButtonStopConvert", "Stop"}, {"ButtonConvert", "Start"}, {"ButtonStopSmall", "Stop"}};
        for (const auto& [name, text] : buttons) {
            QAbstractButton* button = w.Button(name);
            QVERIFY2(button, name);
            QCOMPARE(Caption(button), QString::fromLatin1(text));
        }
        QVERIFY(w.Button("ButtonAddFile")->font().bold());

        auto* list = w.Find<QTreeView>("ListView1");
        QVERIFY(list);
        // Each column's caption and width come from kFileColumns, the same table the list is built
        // from.
        for (int column = 0; column < fcColumnCount; ++column) {
            QCOMPARE(list->model()->headerData(column, Qt::Horizontal).toString(),
                QString::fromLatin1(kFileColumns[static_cast<size_t>(column)].Caption));
            QCOMPARE(list->header()->sectionSize(column), kFileColumns[static_cast<size_t>(column)].Width);
        }

        QCOMPARE(w.Find<QLabel>("StatusPanel0")->text(), QStringLiteral("Ready"));
        QCOMPARE(w.Find<QLabel>("StatusPanel0")->width(), 150);
        QCOMPARE(w.Find<QLabel>("StatusPanel1")->width(), 300);
        QCOMPARE(w.Find<QLabel>("LabelVolume")->text(), QStringLiteral("100%"));
        QCOMPARE(w.Find<QSlider>("TrackBar1")->value(), 5);
        QCOMPARE(w.Find<QProgressBar>("ProgressBar1")->maximum(), 100);
        auto* folder = w.Find<QLineEdit>("EditOutputFolder");
        QVERIFY(folder->isReadOnly());
        // The folder field can be neither typed into nor focused; only ButtonBrowseForFolder fills
        // it.
        QVERIFY(!folder->isEnabled());

        QComboBox* format = w.Combo("ComboOutputFormat");
        QCOMPARE(format->count(), kFormatListEntryCount);
        QCOMPARE(format->currentText(), QStringLiteral("iPhone (*.mp4)"));
        QCOMPARE(w.Combo("ComboVideoQuality")->currentText(), QStringLiteral("Normal"));
        QCOMPARE(w.Combo("ComboAudioChannels")->currentText(), QStringLiteral("Stereo"));
        QCOMPARE(w.Combo("ComboAspectRatio")->itemText(1), QStringLiteral("4:3 (Standard"));
        QVERIFY(!w.Combo("ComboAspectRatio")->isVisibleTo(&w.Form1));
        QVERIFY(!w.Combo("ComboVideoBitrate")->isVisibleTo(&w.Form1));

        // The menus with their items and separators.
        QStringList menus;
        // Flattens each menu into "Title: item|-|item" so the whole bar compares as one list;
        // separators become "-".
        for (QAction* action : w.Form1.menuBar()->actions()) {
            QStringList items;
            for (QAction* item : action->menu()->actions())
                items << (item->isSeparator() ? QStringLiteral("-") : item->text().remove(QLatin1Char('&')));
            menus << action->text().remove(QLatin1Char('&')) + QStringLiteral(": ")
                    + items.join(QLatin1Char('|'));
        }
        QCOMPARE(menus,
            QStringList(
                {QStringLiteral("File: Add Files|-|Convert|-|Exit"), QStringLiteral("Options: Set Options"),
                    QStringLiteral("Help: Open Help File|-|Visit Quillon Software Website|-|About")}));

        // Nothing is cut off at the designed size, with the desktop's font.
        QCOMPARE(w.Form1.font().family(), QApplication::font().family());
        QCOMPARE(ClippedTexts(&w.Form1), QStringList());
        // The options dialog and About are shown so their widgets are laid out and visible before
        // their texts are measured.
        w.Form4->show();
        w.About->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.About.get()));
        QCOMPARE(ClippedTexts(w.Form4.get()), QStringList());
        QCOMPARE(ClippedTexts(w.About.get()), QStringList());
        w.About->hide();
        w.Form4->hide();

        // Tab walks the controls from the tool bar down.
        QStringList chain;
        QWidget* focus = w.Button("ButtonAddFile");
        // Collects nine Tab stops starting at ButtonAddFile, stepping past widgets that take no
        // focus or are hidden, as Tab does.
        for (int i = 0; i < 9; ++i) {
            chain << focus->objectName();
            focus = focus->nextInFocusChain();
            while (focus->focusPolicy() == Qt::NoFocus || !focus->isVisibleTo(&w.Form1))
                focus = focus->nextInFocusChain();
        }
        QCOMPARE(chain,
            QStringList({"ButtonAddFile", "ButtonRemove", "ButtonClear", "ButtonStopConvert", "ButtonConvert",
                "ButtonBrowseForFolder", "ComboOutputFormat", "ListView1", "ComboVideoQuality"}));
        // Alt and a letter reach one control or menu each.
        QMap<QKeySequence, QStringList> mnemonics;
        // Groups every visible caption by the Alt key its '&' gives; a caption with no '&' lands
        // under the empty key sequence.
        for (QAction* menu : w.Form1.menuBar()->actions())
            mnemonics[QKeySequence::mnemonic(menu->text())] << menu->text();
        for (QLabel* label : w.Form1.findChildren<QLabel*>()) {
            if (label->isVisibleTo(&w.Form1) && label->buddy())
                mnemonics[QKeySequence::mnemonic(label->text())] << label->text();
        }
        for (QAbstractButton* button : w.Form1.findChildren<QAbstractButton*>()) {
            if (button->isVisibleTo(&w.Form1) && !button->text().isEmpty())
                mnemonics[QKeySequence::mnemonic(button->text())] << button->text();
        }
        // Only the small Stop button has no mnemonic, so it alone sits under the empty key.
        QCOMPARE(mnemonics.value(QKeySequence()), QStringList({QStringLiteral("Stop")})); // the small one
        // Every real mnemonic key must map to a single caption, or Alt with that letter would be
        // ambiguous.
        for (auto it = mnemonics.cbegin(); it != mnemonics.cend(); ++it)
            QVERIFY2(
                it.key().isEmpty() || it.value().size() == 1, qPrintable(it.value().join(QLatin1Char(','))));

        // The list takes the room a larger window gains.
        const int list_height = list->height();
        // From 753x532 to 900x700 the window gains 168 pixels of height, and the list must take at
        // least 150 of them.
        w.Form1.resize(900, 700);
        QTRY_VERIFY(list->height() >= list_height + 150);
    }

    // The open format list shows every entry without scrolling, in every
    // style, with the row count the options give.
    void dropDownRowCount()
    {
        TWindows w;
        QVERIFY(w.Show());
        QComboBox* format = w.Combo("ComboOutputFormat");
        QCOMPARE(format->maxVisibleItems(), 26); // the options' default, read by the first selection
        // The spin box in the options dialog reaches the main window's format list at once,
        // without closing the dialog.
        w.Form4->findChild<QSpinBox*>(QStringLiteral("SpinEdit1"))->setValue(40);
        QCOMPARE(format->maxVisibleItems(), 40);

        const QString original = QApplication::style()->name();
        // Every installed style is tried, and the original style is restored afterwards so later
        // cases see the usual look.
        for (const QString& style : QStyleFactory::keys()) {
            QApplication::setStyle(style);
            format->showPopup();
            auto* view = format->view();
            QTRY_VERIFY(view->isVisible());
            const QRect last = view->visualRect(view->model()->index(format->count() - 1, 0));
            // The popup must show no scroll bar, and the last entry's rectangle must fit inside
            // the viewport.
            QVERIFY2(!view->verticalScrollBar()->isVisible(), qPrintable(style));
            QVERIFY2(view->viewport()->rect().contains(last), qPrintable(style));
            format->hidePopup();
        }
        QApplication::setStyle(original);
    }

    void formatChanges()
    {
        TWindows w;
        QVERIFY(w.Show());
        w.Dialogs.Files = {Clip};
        w.Button("ButtonAddFile")->click();
        // QTRY is needed because files are probed off the UI thread, so rows arrive later.
        QTRY_COMPARE(w.Form1.List().Count(), 1);
        QCOMPARE(w.Form1.List().Text(0, fcOutput), QStringLiteral("MP4"));

        QComboBox* format = w.Combo("ComboOutputFormat");
        const int wmv = FormatPosition(QStringLiteral("WMV - Windows Media Video (*.wmv)"));
        Pick(format, wmv);
        QCOMPARE(w.Form1.List().Text(0, fcOutput), QStringLiteral("WMV"));
        const QString size = w.Combo("ComboVideoSize")->currentText();

        // A separator puts the previous entry back and changes nothing else.
        const int separator = FormatPosition(QString::fromLatin1(kFormatListSeparator.data()));
        Pick(format, separator);
        QCOMPARE(format->currentIndex(), wmv);
        QCOMPARE(w.Form1.List().Text(0, fcOutput), QStringLiteral("WMV"));
        QCOMPARE(w.Combo("ComboVideoSize")->currentText(), size);

        // An audio format turns the video lists off, and only them.
        Pick(format, FormatPosition(kMp3));
        QCOMPARE(w.Form1.List().Text(0, fcOutput), QStringLiteral("MP3"));
        for (const char* name : {"ComboVideoQuality", "ComboVideoSize", "ComboVideoFramerate"})
            QVERIFY2(!w.Combo(name)->isEnabled(), name);
        for (const char* name : {"ComboAudioQuality", "ComboAudioChannels", "ComboOutputFormat"})
            QVERIFY2(w.Combo(name)->isEnabled(), name);
        // Position 0 is a video entry, so the video lists come back on.
        Pick(format, 0);
        QVERIFY(w.Combo("ComboVideoSize")->isEnabled());

        // The quality hint is the bit rate the step means.
        QComboBox* quality = w.Combo("ComboVideoQuality");
        // The hint is filled in when the pointer enters, so an Enter event is sent before the tool
        // tip is read.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(quality, &enter);
        QCOMPARE(quality->toolTip(), w.Combo("ComboVideoBitrate")->currentText());
        QVERIFY(!quality->toolTip().isEmpty());
    }

    void addingFiles()
    {
        TWindows w;
        QVERIFY(w.Show());
        // The dialog's path: the chosen files in order, an unreadable one
        // marked "Error".
        w.Dialogs.Files = {Clip, NotMedia};
        w.Button("ButtonAddFile")->click();
        QTRY_COMPARE(w.Form1.List().Count(), 2);
        QCOMPARE(w.Dialogs.FileDialogs, 1);
        QVERIFY(!w.Dialogs.FileFilters.isEmpty());
        QCOMPARE(w.Form1.List().Caption(0), Clip);
        QCOMPARE(w.Form1.List().Text(0, fcVideoSize), QStringLiteral("320x240"));
        QCOMPARE(w.Form1.List().Text(1, fcProgress), QStringLiteral("Error"));
        // The row that could not be read still comes in checked, like the others.
        QVERIFY(w.Form1.List().Checked(1));

        // A drop adds like the dialog: a file whatever its name, a folder's
        // media files (any letter case) in name order, sub-folders included.
        QVERIFY(Drop(&w.Form1, {Clip2}));
        QTRY_COMPARE(w.Form1.List().Count(), 3);
        QCOMPARE(w.Form1.List().Caption(2), Clip2);
        QTemporaryDir dropped;
        QVERIFY(QDir(dropped.path()).mkdir(QStringLiteral("sub")));
        // Mixed-case names check that media files are found regardless of letter case. The
        // expected order a.Mp4, B.AVI, sub/c.avi ignores case, and notes.TXT is left out.
        for (const char* name : {"B.AVI", "a.Mp4", "sub/c.avi"})
            QVERIFY(QFile::copy(Clip, dropped.filePath(QString::fromLatin1(name))));
        QVERIFY(WriteText(dropped.filePath(QStringLiteral("notes.TXT")), "text\n"));
        QVERIFY(Drop(&w.Form1, {dropped.path()}));
        QTRY_COMPARE(w.Form1.List().Count(), 6);
        QCOMPARE(w.Form1.List().Caption(3), dropped.filePath(QStringLiteral("a.Mp4")));
        QCOMPARE(w.Form1.List().Caption(4), dropped.filePath(QStringLiteral("B.AVI")));
        QCOMPARE(w.Form1.List().Caption(5), dropped.filePath(QStringLiteral("sub/c.avi")));
        // The three dropped rows are removed again, leaving Clip, NotMedia and Clip2.
        while (w.Form1.List().Count() > 3)
            w.Form1.List().RemoveRow(3);

        // Delete removes the selected row like "Remove File".
        auto* list = w.Find<QTreeView>("ListView1");
        // Deleting row 1, the NotMedia row, moves Clip2 up to position 1.
        list->setCurrentIndex(w.Form1.List().index(1, 0));
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(w.Form1.List().Count(), 2);
        QCOMPARE(w.Form1.List().Caption(1), Clip2);

        // Ctrl+O opens the dialog.
        w.Dialogs.Files.clear();
        // Files is empty, so the dialog opens a second time but adds nothing.
        QTest::keyClick(&w.Form1, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(w.Dialogs.FileDialogs, 2);
    }

    // 500 files are probed off the UI thread: the window keeps handling
    // events, rows come in order, a second "Add File" is refused and closing
    // the window ends the adding.
    void addingStaysResponsive()
    {
        TWindows w;
        QVERIFY(w.Show());
        QStringList files;
        // Alternating the two clips makes every odd row Clip2, which is checked at row 9.
        for (int i = 0; i < 500; ++i)
            files << (i % 2 ? Clip2 : Clip);
        w.Dialogs.Files = files;
        int ticks = 0;
        QTimer heartbeat;
        connect(&heartbeat, &QTimer::timeout, this, [&ticks] { ++ticks; });
        // The 1 ms timer can only tick if the event loop keeps running while files are probed.
        heartbeat.start(1);
        w.Button("ButtonAddFile")->click();
        // Adding is still under way right after the click, so the work runs in the background.
        QVERIFY(w.Form1.Adder().Adding());
        QTRY_VERIFY(w.Form1.List().Count() >= 10);
        QVERIFY(w.Form1.Adder().Adding());
        QVERIFY(ticks > 0);
        QCOMPARE(w.Form1.List().Caption(9), Clip2);
        // The second click opens no dialog: FileDialogs stays 1.
        w.Button("ButtonAddFile")->click();
        QCOMPARE(w.Dialogs.FileDialogs, 1);
        // Start is either disabled during adding or, if pressed, the driver answers srBusy.
        QVERIFY(!w.Button("ButtonConvert")->isEnabled()
            || w.Form1.Driver().ButtonConvertClick() == TConversionDriver::TStartResult::srBusy);

        // Closing is allowed during adding and ends it; some of the 500 rows may never arrive.
        QVERIFY(w.Form1.close());
        QVERIFY(!w.Form1.Adder().Adding());
        QVERIFY(w.Form1.List().Count() <= 500);
    }

    void startRefusals()
    {
        TWindows w;
        QVERIFY(w.Show());
        QAbstractButton* start = w.Button("ButtonConvert");
        // The checks run in order: no files is reported first, before the folder is looked at.
        start->click();
        QCOMPARE(w.Dialogs.Messages, QStringList({QStringLiteral("Please Add Files To Convert!")}));

        w.Dialogs.Files = {Clip};
        w.Button("ButtonAddFile")->click();
        QTRY_COMPARE(w.Form1.List().Count(), 1);
        w.Dialogs.Messages.clear();
        start->click();
        // With no folder set, Start also opens the folder dialog, and its headline is recorded.
        QCOMPARE(w.Dialogs.Messages, QStringList({QStringLiteral("Please select an output folder!")}));
        QCOMPARE(w.Dialogs.FolderHeadlines,
            QStringList({QStringLiteral("Choose the required output folder below :")}));

        // A folder that is gone: three lines, no carriage return left over.
        const QString gone = Media.filePath(QStringLiteral("gone"));
        w.Dialogs.Folder = gone;
        // Browsing takes the path as given, even though the folder does not exist.
        w.Button("ButtonBrowseForFolder")->click();
        QCOMPARE(w.Find<QLineEdit>("EditOutputFolder")->text(), gone);
        w.Dialogs.Messages.clear();
        w.Dialogs.Folder.clear();
        start->click();
        QCOMPARE(w.Dialogs.Messages.size(), 1);
        // The message is normalized with PlainLineBreaks before comparing, so only '\n' separates
        // its three lines.
        const QString shown = PlainLineBreaks(w.Dialogs.Messages.front());
        QCOMPARE(shown,
            QStringLiteral(
                "The output folder \"%1\"\ndoes not exist or has been deleted!\nPlease choose a new "
                "output folder.")
                .arg(gone));
        // A refused Start leaves nothing running, and the add button stays usable.
        QVERIFY(!w.Form1.Driver().Converting());
        QVERIFY(w.Button("ButtonAddFile")->isEnabled());
    }

    // One row at a time, and two at once ("Simultaneous conversions").
    void conversionToDone_data()
    {
        QTest::addColumn<int>("jobs");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("two at once") << 2;
    }
    void conversionToDone()
    {
        QFETCH(int, jobs);
        // The output folder is emptied first, so the file list compared at the end holds only this
        // run's outputs.
        QVERIFY(QDir(Output).removeRecursively() && QDir().mkpath(Output));
        TWindows w;
        QVERIFY(w.Show());
        // Setting the spin box passes straight through to the options that Start reads.
        w.Form4->findChild<QSpinBox*>(QStringLiteral("SpinSimultaneous"))->setValue(jobs);
        QCOMPARE(w.Form1.Options().SimultaneousConversions(), jobs);
        w.Dialogs.Files = {Clip, NotMedia, Clip2};
        w.Button("ButtonAddFile")->click();
        QTRY_COMPARE(w.Form1.List().Count(), 3);
        w.Dialogs.Folder = Output;
        w.Button("ButtonBrowseForFolder")->click();

        QList<int> bar;
        // Every value the progress bar takes is recorded, so both its movement and its final reset
        // can be checked.
        connect(w.Find<QProgressBar>("ProgressBar1"), &QProgressBar::valueChanged, this,
            [&bar](int AValue) { bar.append(AValue); });
        QStringList status;
        QLabel* panel = w.Find<QLabel>("StatusPanel1");
        QTimer watch;
        // Samples the status panel every 5 ms and records each change, because the file-size text
        // can appear between two checks.
        connect(&watch, &QTimer::timeout, this, [&] {
            if (status.isEmpty() || status.back() != panel->text())
                status.append(panel->text());
        });
        watch.start(5);

        w.Button("ButtonConvert")->click();
        QVERIFY(w.Form1.Driver().Converting());
        if (jobs > 1) // the row that cannot be opened gives its place to the next
            QCOMPARE(w.Form1.Driver().RunningRows(), (QList<int> {0, 2}));
        // Locked while it runs: the buttons, the lists, the slider, the menus.
        for (const char* name : {"ButtonAddFile", "ButtonRemove", "ButtonClear", "ButtonConvert"})
            QVERIFY2(!w.Button(name)->isEnabled(), name);
        QVERIFY(w.Button("ButtonStopConvert")->isEnabled());
        QVERIFY(!w.Combo("ComboOutputFormat")->isEnabled());
        QVERIFY(!w.Find<QSlider>("TrackBar1")->isEnabled());
        // Every menu-bar menu is disabled while the run lasts.
        for (QAction* menu : w.Form1.menuBar()->actions())
            QVERIFY(!menu->isEnabled());
        // Nothing can be dropped on it either.
        QVERIFY(!Drop(&w.Form1, {Clip}));
        QCOMPARE(w.Form1.List().Count(), 3);
        // The list's context menu does not open during a run.
        auto* popup = w.Find<QMenu>("PopupListView1");
        emit w.Find<QTreeView>("ListView1")->customContextMenuRequested(QPoint(5, 5));
        QVERIFY(!popup->isVisible());
        // Closing is refused while a row converts.
        QVERIFY(!w.Form1.close());
        QVERIFY(w.Form1.isVisible());

        QTRY_VERIFY_WITH_TIMEOUT(
            w.Dialogs.Messages.contains(QStringLiteral("All Conversions Completed")), kRunTimeout);
        // The completion message appears exactly once, even when two rows finish.
        QCOMPARE(w.Dialogs.Messages.count(QStringLiteral("All Conversions Completed")), 1);
        QCOMPARE(w.Form1.List().Text(0, fcProgress), QStringLiteral("Done"));
        QCOMPARE(w.Form1.List().Text(1, fcProgress), QStringLiteral("Fail"));
        QCOMPARE(w.Form1.List().Text(2, fcProgress), QStringLiteral("Done"));
        // The engine's reason shows when the pointer rests on the failed row.
        auto* list = w.Find<QTreeView>("ListView1");
        // The failed row's tool tip names the file on every column; a row that converted has no
        // tip.
        for (int column = 0; column < fcColumnCount; ++column) {
            const QString tip = list->model()->index(1, column).data(Qt::ToolTipRole).toString();
            QVERIFY2(tip.contains(QStringLiteral("notes.txt")), qPrintable(tip));
        }
        QVERIFY(list->model()->index(0, 0).data(Qt::ToolTipRole).toString().isEmpty());
        // Only the two clips produced files; QDir::Hidden also catches any leftover hidden file.
        QCOMPARE(QDir(Output).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            (QStringList {QStringLiteral("clip.mp4"), QStringLiteral("clip2.mp4")}));
        QVERIFY2(std::any_of(bar.begin(), bar.end(), [](int AValue) { return AValue > 0; }),
            "progress bar never moved");
        // The bar ends at 0 after the run.
        QCOMPARE(bar.back(), 0);
        QVERIFY2(std::any_of(status.begin(), status.end(),
                     [](const QString& AText) { return AText.startsWith(QStringLiteral("File Size : ")); }),
            qPrintable(status.join(QLatin1Char('|'))));
        for (const char* name : {"ButtonAddFile", "ButtonRemove", "ButtonClear", "ButtonConvert"})
            QVERIFY2(w.Button(name)->isEnabled(), name);
        for (QAction* menu : w.Form1.menuBar()->actions())
            QVERIFY(menu->isEnabled());
        // Once the run is over, the list's context menu opens again.
        emit w.Find<QTreeView>("ListView1")->customContextMenuRequested(QPoint(5, 5));
        QTRY_VERIFY(popup->isVisible());
        popup->hide();
    }

    void stopNoThenYes()
    {
        TWindows w;
        QVERIFY(w.Show());
        const QString longer = Media.filePath(QStringLiteral("long.avi"));
        // A 30-second clip keeps the run going long enough for both questions to be asked.
        QVERIFY(Generate(SmallClip(30.0), longer));
        w.Dialogs.Files = {longer};
        w.Button("ButtonAddFile")->click();
        QTRY_COMPARE(w.Form1.List().Count(), 1);
        w.Dialogs.Folder = Output;
        w.Button("ButtonBrowseForFolder")->click();
        w.Button("ButtonConvert")->click();
        // A percentage in the progress column shows the conversion has started.
        QTRY_VERIFY_WITH_TIMEOUT(w.Form1.List().Text(0, fcProgress).endsWith(QLatin1Char('%')), kRunTimeout);

        // The scripted No keeps the run going, and Start stays disabled.
        w.Dialogs.Answers = {false};
        w.Button("ButtonStopConvert")->click();
        QCOMPARE(w.Dialogs.Questions, QStringList({QStringLiteral("Stop all conversions?")}));
        QVERIFY(w.Form1.Driver().Converting());
        QVERIFY(!w.Button("ButtonConvert")->isEnabled());

        w.Dialogs.Answers = {true};
        // The small Stop button asks the same question; answering yes aborts the row without the
        // completion message.
        w.Button("ButtonStopSmall")->click();
        QCOMPARE(w.Dialogs.Questions.size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(w.Form1.List().Text(0, fcProgress), QStringLiteral("Abort"), kRunTimeout);
        QVERIFY(w.Button("ButtonConvert")->isEnabled());
        QVERIFY(!w.Dialogs.Messages.contains(QStringLiteral("All Conversions Completed")));
        QVERIFY(w.Form1.close());
    }

    // What a closed window saves comes back at the next start; "Exit"
    // saves nothing.
    void settingsAcrossStarts()
    {
        // Three windows are made in turn on the same private store: the first saves on close, the
        // second checks what came back and then leaves through Exit, and the third shows that Exit
        // saved nothing.
        const int mp3 = FormatPosition(kMp3);
        {
            TWindows w;
            QVERIFY(w.Show());
            w.Dialogs.Folder = Output;
            w.Button("ButtonBrowseForFolder")->click();
            Pick(w.Combo("ComboOutputFormat"), mp3);
            Pick(w.Combo("ComboAudioQuality"), 0);
            w.Form4->findChild<QCheckBox*>(QStringLiteral("CheckBoxOverWrite"))->setChecked(true);
            w.Form4->findChild<QSpinBox*>(QStringLiteral("SpinEdit1"))->setValue(33);
            Pick(w.Form4->findChild<QComboBox*>(QStringLiteral("ComboLetterBox")), 1);
            w.Form4->findChild<QCheckBox*>(QStringLiteral("CheckBoxAllCores"))->setChecked(false);
            w.Form4->findChild<QSpinBox*>(QStringLiteral("SpinSimultaneous"))->setValue(2);
            // Closing the main window is what writes the settings.
            QVERIFY(w.Form1.close());
        }
        {
            TWindows w;
            QVERIFY(w.Show());
            QCOMPARE(w.Find<QLineEdit>("EditOutputFolder")->text(), Output);
            QCOMPARE(w.Combo("ComboOutputFormat")->currentIndex(), mp3);
            QVERIFY(!w.Combo("ComboVideoSize")->isEnabled()); // the format ran at show
            // Audio-quality position 0 is shown as "Highest".
            QCOMPARE(w.Combo("ComboAudioQuality")->currentText(), QStringLiteral("Highest"));
            QVERIFY(w.Form4->findChild<QCheckBox*>(QStringLiteral("CheckBoxOverWrite"))->isChecked());
            QCOMPARE(w.Form4->findChild<QSpinBox*>(QStringLiteral("SpinEdit1"))->value(), 33);
            QCOMPARE(w.Combo("ComboLetterBox")->currentIndex(), 1);
            QVERIFY(!w.Form4->findChild<QCheckBox*>(QStringLiteral("CheckBoxAllCores"))->isChecked());
            QCOMPARE(w.Form4->findChild<QSpinBox*>(QStringLiteral("SpinSimultaneous"))->value(), 2);
            // Unchecking "Use all processor cores" comes back as one thread per conversion.
            QCOMPARE(w.Form1.Options().Threads, 1);
            QCOMPARE(w.Form1.Options().SimultaneousConversions(), 2);

            // Changed, then left through "Exit": nothing of it is stored.
            Pick(w.Combo("ComboOutputFormat"), 0);
            // Exit ends the program's event loop at once.
            QTimer::singleShot(0, &w.Form1, &TForm1::Exit1Click);
            // exec runs the queued Exit1Click, which ends the event loop with code 0 and skips the
            // save done on close.
            QCOMPARE(QApplication::exec(), 0);
        }
        TWindows w;
        QVERIFY(w.Show());
        // Still MP3: picking position 0 before Exit was never stored.
        QCOMPARE(w.Combo("ComboOutputFormat")->currentIndex(), mp3);
    }

    void optionsDialogDrivesMainLists()
    {
        TWindows w;
        QVERIFY(w.Show());
        w.Form1.SetOptions1Click();
        QVERIFY(QTest::qWaitForWindowExposed(w.Form4.get()));
        // The dialog is modeless and stays above the main window.
        QVERIFY(!w.Form4->isModal());
        QVERIFY(w.Form4->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(w.Form4->windowTitle(), QStringLiteral("Additional Options"));

        auto* aspect = w.Form4->findChild<QComboBox*>(QStringLiteral("ComboAspectRatio"));
        QCOMPARE(aspect->currentText(), QStringLiteral("Original"));
        // A pick in the dialog is mirrored in the main window's hidden aspect list.
        Pick(aspect, 2);
        QCOMPARE(w.Combo("ComboAspectRatio")->currentIndex(), 2);
        // Typed text that names no entry leaves the main list without one.
        aspect->lineEdit()->selectAll();
        QTest::keyClicks(aspect->lineEdit(), QStringLiteral("5:4"));
        // The dialog's list is editable; "5:4" matches no entry, so the main list's index becomes
        // -1 while the dialog keeps the typed text.
        QCOMPARE(w.Combo("ComboAspectRatio")->currentIndex(), -1);
        QCOMPARE(aspect->currentText(), QStringLiteral("5:4"));

        auto* zoom = w.Form4->findChild<QComboBox*>(QStringLiteral("ComboLetterBox"));
        Pick(zoom, 1);
        QCOMPARE(w.Combo("ComboLetterBox")->currentText(), QStringLiteral("LetterBox"));

        // The processor choices: all cores and one row at a time for a new
        // user; each change reaches the options a run reads at Start.
        auto* cores = w.Form4->findChild<QCheckBox*>(QStringLiteral("CheckBoxAllCores"));
        auto* simultaneous = w.Form4->findChild<QSpinBox*>(QStringLiteral("SpinSimultaneous"));
        QCOMPARE(cores->text(), QStringLiteral("Use all processor cores"));
        QVERIFY(cores->isChecked());
        // Threads 0 means all cores, and unchecking the box sets it to 1.
        QCOMPARE(w.Form1.Options().Threads, 0);
        cores->setChecked(false);
        QCOMPARE(w.Form1.Options().Threads, 1);
        QCOMPARE(simultaneous->value(), 1);
        QCOMPARE(simultaneous->minimum(), 1);
        // The spin box allows up to twice this machine's ideal thread count.
        QCOMPARE(simultaneous->maximum(), 2 * QThread::idealThreadCount());
        // QSpinBox clamps the value to its maximum, and that clamped value is what reaches the
        // options.
        simultaneous->setValue(simultaneous->maximum() + 5);
        QCOMPARE(w.Form1.Options().SimultaneousConversions(), simultaneous->maximum());
        QStringList labels;
        for (QLabel* label : w.Form4->findChildren<QLabel*>())
            labels << label->text();
        QVERIFY(labels.contains(QStringLiteral("Simultaneous conversions")));

        // Button1 hides the dialog.
        w.Form4->findChild<QAbstractButton*>(QStringLiteral("Button1"))->click();
        QVERIFY(!w.Form4->isVisible());
    }

    void aboutWindow()
    {
        // The About window is built with the others, so its texts can be read without showing it.
        TWindows w;
        QCOMPARE(w.About->windowTitle(), QStringLiteral("About"));
        QStringList texts;
        for (QLabel* label : w.About->findChildren<QLabel*>())
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("Trevalux")));
        QVERIFY(texts.contains(QStringLiteral("Version 2.0")));
        // The icon is drawn from the program's own SVG.
        QVERIFY(!w.About->findChild<QLabel*>(QStringLiteral("Image1"))->pixmap().isNull());
        QVERIFY(!w.Form1.windowIcon().pixmap(32, 32).isNull());
        QVERIFY(texts.join(QLatin1Char('|')).contains(QStringLiteral("Visit Quillon Software Website")));
        QVERIFY(texts.join(QLatin1Char('|')).contains(QStringLiteral("Contact Support Department")));

        // The links go to the desktop's handlers.
        UrlCatcher catcher;
        // Redirects the three URL schemes to the catcher, so no browser, mail client or viewer is
        // launched.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "Open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
        w.About->Label2Click();
        w.About->Label3Click();
        w.Form1.VisitWebsite1Click();
        w.Form1.OpenHelpFile1Click();
        // The handlers are removed before any check, because a failing QCOMPARE returns at once
        // and would leave them installed.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // The URLs arrive in call order: website, support mail, website from the menu, then the
        // local help file.
        QCOMPARE(catcher.Urls.size(), 4);
        QCOMPARE(catcher.Urls[0], QUrl(kWebsiteUrl));
        QCOMPARE(catcher.Urls[1], QUrl(kSupportMailUrl));
        QCOMPARE(catcher.Urls[2], QUrl(kWebsiteUrl));
        QVERIFY(catcher.Urls[3].toLocalFile().endsWith(QStringLiteral("/help/index.html")));
        QVERIFY(QFileInfo::exists(catcher.Urls[3].toLocalFile()));
    }

    // The real boxes: caption, icon, buttons and the text on its lines.
    void messageBoxes()
    {
        // Records the last box the poll timer saw.
        struct TSeen {
            QString Caption;
            QString Text;
            QMessageBox::Icon Icon = QMessageBox::NoIcon;
            QMessageBox::StandardButtons Buttons;
        } seen;
        // Answers the box once it is up, as a user would.
        QTimer poll;
        QMessageBox::StandardButton pressed = QMessageBox::NoButton;
        // The boxes are modal, so this timer runs inside each box's own loop. It finds the visible
        // QMessageBox, records it and clicks the chosen button.
        connect(&poll, &QTimer::timeout, this, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(window);
                if (!box || !box->isVisible())
                    continue;
                seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
                box->button(pressed)->click();
            }
        });
        poll.start(10);
        // Sets the button that the next box will be answered with.
        const auto answer = [&pressed](QMessageBox::StandardButton AButton) { pressed = AButton; };
        // The real TAppDialogs are used, unlike the scripted dialogs in the other cases, so actual
        // message boxes appear.
        TAppDialogs dialogs;
        answer(QMessageBox::Ok);
        dialogs.Information(nullptr, FolderMissingMessage(QStringLiteral("/media/gone")));
        QCOMPARE(seen.Caption, QStringLiteral("Information"));
        QCOMPARE(seen.Icon, QMessageBox::Information);
        QCOMPARE(seen.Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(seen.Text,
            QStringLiteral(
                "The output folder \"/media/gone\"\ndoes not exist or has been deleted!\nPlease choose a "
                "new output folder."));

        // Yes must make Confirm return true, and No must make it return false.
        for (const auto& [button, expected] :
            {std::pair {QMessageBox::Yes, true}, std::pair {QMessageBox::No, false}}) {
            answer(button);
            QCOMPARE(dialogs.Confirm(nullptr, QStringLiteral("Stop all conversions?")), expected);
            QCOMPARE(seen.Caption, QStringLiteral("Confirmation"));
            QCOMPARE(seen.Icon, QMessageBox::Question);
            QCOMPARE(seen.Buttons, QMessageBox::Yes | QMessageBox::No);
            QCOMPARE(seen.Text, QStringLiteral("Stop all conversions?"));
        }
    }

private:
    // Lives as long as the test object, so the media made in initTestCase serve every case.
    QTemporaryDir Media;
    QString Clip;
    QString Clip2;
    QString NotMedia;
    QString Output;
};

// Supplies main(): a private settings folder is set before the QApplication exists, then the cases
// run.
TRX_APP_TEST_MAIN(TMainWindowTest)

#include "main_window.moc"
