// The preview panel of the main window on real files: a picture at its
// display aspect, the seek bar, the volume menu, snapshots, files it cannot
// play, and the calls of the other parts (a conversion's start, closing the
// window). The tests run without a sound device, as the program must.
#include <QAction>
#include <QDir>
#include <QMenu>
#include <QSlider>
#include <QToolButton>
#include <QTreeView>

#include "app/preview_view.h"
#include "app_test_support.h"

using namespace trevalux;
using namespace trevalux::apptest;

namespace {

constexpr int kRunTimeout = 120000;

} // namespace

class TPreviewPanelTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir Media;
    QString Wide; // MPEG-2 program stream, 352x288 with 16:11 pixels (16:9)
    QString NotMedia;
    QString Output;

    void AddAndSelect(TWindows& AWindows, const QStringList& AFiles, int ARow)
    {
        AWindows.Dialogs.Files = AFiles;
        AWindows.Button("ButtonAddFile")->click();
        QTRY_COMPARE(AWindows.Form1.List().Count(), AFiles.size());
        auto* list = AWindows.Find<QTreeView>("ListView1");
        list->setCurrentIndex(AWindows.Form1.List().index(ARow, 0));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Media.isValid());
        testmedia::MediaSpec spec;
        spec.duration = 2.0;
        spec.video.codec = "mpeg2video";
        spec.video.width = 352;
        spec.video.height = 288;
        spec.video.sample_aspect = {16, 11};
        spec.audio.codec = "mp2";
        Wide = Media.filePath(QStringLiteral("wide clip – été.mpg"));
        QVERIFY(Generate(spec, Wide));
        NotMedia = Media.filePath(QStringLiteral("notes.txt"));
        QVERIFY(WriteText(NotMedia, "not a media file\n"));
        Output = Media.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(Output));
    }

    void playShowsThePictureAndSavesIt()
    {
        TWindows w;
        QVERIFY(w.Show());
        AddAndSelect(w, {Wide}, 0);
        TPreviewController& preview = w.Form1.Preview();
        auto* screen = w.Find<TPreviewScreen>("PanelVideo");
        auto* seek = w.Find<QSlider>("TrackBarSeek");
        QCOMPARE(seek->maximum(), 0);

        w.Button("ButtonPlay")->click();
        QVERIFY(preview.Loaded());
        QTRY_VERIFY(preview.Picture().Width > 0);
        QVERIFY(w.Dialogs.Messages.isEmpty());
        QCOMPARE(seek->maximum(), int(preview.DurationMs()));
        QVERIFY(std::abs(seek->maximum() - 2000) < 100);
        // 16:9 in the 174 x 145 panel: the full width, a band in the middle.
        const QRect shown = screen->PictureRect();
        QVERIFY2(std::abs(double(shown.width()) / shown.height() - 16.0 / 9) < 0.03,
            qPrintable(QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height())));
        QVERIFY(shown.width() >= 168);
        const QImage drawn = screen->grab().toImage();
        QVERIFY(drawn.pixelColor(shown.center()) != QColor(Qt::black));
        QCOMPARE(drawn.pixelColor(shown.center().x(), shown.top() - 3), QColor(Qt::black));
        // The bar follows the position.
        QTRY_VERIFY(seek->value() > 200);

        // Dragging the bar seeks when it is let go, and the picture follows
        // even while paused.
        w.Button("ButtonPause")->click();
        seek->setSliderDown(true);
        seek->setSliderPosition(1500);
        QVERIFY(preview.PositionUs() < 1400000); // nothing seeks while the bar is held
        seek->setSliderDown(false);
        QCOMPARE(preview.PositionUs(), qint64(1500000));
        QTRY_VERIFY(std::abs(preview.Picture().Time - 1500000) < 40000);
        QCOMPARE(seek->value(), 1500);

        w.Dialogs.Folder = Output;
        w.Button("ButtonBrowseForFolder")->click();
        w.Button("ButtonSnapshot")->click();
        QVERIFY(QFile::exists(QDir(Output).filePath(QStringLiteral("wide clip – été.bmp"))));
        QVERIFY(w.Dialogs.Messages.isEmpty());

        // Closing the window ends the player and its thread.
        QVERIFY(w.Form1.close());
        QVERIFY(!preview.Loaded());
    }

    void volumeMenu()
    {
        TWindows w;
        QVERIFY(w.Show());
        auto* button = w.Find<QToolButton>("ButtonVolume");
        auto* menu = w.Find<QMenu>("PopupMenuSpeaker");
        QStringList captions;
        for (QAction* item : menu->actions())
            captions.append(item->text());
        QCOMPARE(captions, (QStringList {"Mute", "Half Volume", "Full Volume"}));
        const qint64 full = button->icon().cacheKey();
        button->click();
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->pos(), button->mapToGlobal(QPoint(-40, -40)));
        menu->actions().at(0)->trigger();
        menu->hide();
        QCOMPARE(w.Form1.Preview().Volume(), vlMute);
        QVERIFY(button->icon().cacheKey() != full);
        menu->actions().at(1)->trigger();
        QCOMPARE(w.Form1.Preview().Volume(), vlHalf);
    }

    void fileThatCannotPlay()
    {
        TWindows w;
        QVERIFY(w.Show());
        AddAndSelect(w, {NotMedia}, 0);
        // "Play Selected File" does what Play does.
        auto* play = w.Find<QAction>("PlaySelectedFile1");
        play->trigger();
        QCOMPARE(w.Dialogs.Messages, QStringList {QStringLiteral("No Video Codec To Play This File!")});
        QVERIFY(!w.Form1.Preview().Loaded());
    }

    void conversionStopsThePreview()
    {
        TWindows w;
        QVERIFY(w.Show());
        AddAndSelect(w, {Wide}, 0);
        w.Dialogs.Folder = Output;
        w.Button("ButtonBrowseForFolder")->click();
        w.Button("ButtonPlay")->click();
        QVERIFY(w.Form1.Preview().Loaded());
        w.Button("ButtonConvert")->click();
        QVERIFY(w.Form1.Driver().Converting());
        QVERIFY(!w.Form1.Preview().Loaded());
        // Idle while it runs.
        w.Button("ButtonPlay")->click();
        QVERIFY(!w.Form1.Preview().Loaded());
        QTRY_VERIFY_WITH_TIMEOUT(
            w.Dialogs.Messages.contains(QStringLiteral("All Conversions Completed")), kRunTimeout);
        w.Button("ButtonPlay")->click();
        QVERIFY(w.Form1.Preview().Loaded());
    }
};

TRX_APP_TEST_MAIN(TPreviewPanelTest)
#include "preview_panel.moc"
