// TForm1: the main window. Tool bar, output folder and format, the file
// list, the video and audio settings, the progress bar, the preview panel
// and the status bar, with the main menu and the list's context menu.
//
// A thin skin over the shell: the file list is the shell's TFileListModel,
// every drop-down list shows a list of the profile controller, and the
// buttons call the conversion driver, which calls back through the
// TDriverFrontEnd this window implements. The window only decides what it
// draws: which controls are enabled, where the rows scroll, what a message
// box looks like.
//
// Every modal question goes through a TAppDialogs that tests may replace.
// UI thread only.
#pragma once

#include <memory>

#include <QMainWindow>

#include "app/app_dialogs.h"
#include "app/desktop_notifier.h"
#include "shell/conversion_driver.h"
#include "shell/file_adder.h"
#include "shell/preview_controller.h"
#include "shell/profile_controller.h"
#include "shell/session.h"
#include "shell/settings_store.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QSlider;
class QToolButton;
class QTreeView;

namespace trevalux::app {

class TFormatCombo;
class TFormAbout;
class TForm4;
class TAudioSinkOutput;
class TPreviewScreen;
class TSnapSound;

class TForm1 : public QMainWindow, public TDriverFrontEnd {
    Q_OBJECT

public:
    // FormCreate: binds the media libraries from the "Common" folder beside
    // the program (ACommonFolder when given) and fills the lists with their
    // defaults. Check Bound() before showing the window.
    explicit TForm1(const QString& ACommonFolder = QString(), QWidget* AParent = nullptr);
    ~TForm1() override;

    // False when the libraries could not be bound: the program tells the
    // user kMsgLibrariesMissing and ends.
    bool Bound() const { return FSession.Bound(); }

    // The about window and the options dialog, created after this window.
    void SetForms(TFormAbout* AAbout, TForm4* AOptions);
    // Restores the saved settings into the lists, the options and this
    // window's controls (the options dialog's creation calls it).
    void LoadSettings();
    // Tests put in dialogs that answer from a script; nullptr restores the
    // real ones. The window does not own them.
    void SetDialogs(TAppDialogs* ADialogs);

    TFileListModel& List() { return FSession.FileList(); }
    TAppOptions& Options() { return FSession.Options(); }
    TProfileController& Controller() { return FSession.Profiles(); }
    TConversionDriver& Driver() { return *FSession.Driver(); }
    TFileAdder& Adder() { return *FAdder; }
    TPreviewController& Preview() { return *FPreview; }

    // Handlers of the buttons, menus and lists.
    void ButtonAddFileClick();
    // What a drop does: the steps of "Add File" for APaths instead of the
    // dialog's choice.
    void AddDroppedPaths(const QStringList& APaths);
    void DeleteSelectedItem1Click();
    void ClearAllItems1Click();
    void CheckAllItems1Click();
    void UncheckAllItems1Click();
    void ButtonConvertClick();
    void ButtonStopConvertClick();
    void ButtonBrowseForFolderClick();
    void TrackBar1Change(int APosition);
    void OpenHelpFile1Click();
    void VisitWebsite1Click();
    void About1Click();
    void SetOptions1Click();
    void Exit1Click();
    // The preview panel (the controller holds the rules).
    void ButtonPlayClick();
    void ButtonVolumeClick();

    // TDriverFrontEnd
    void ShowInformation(const QString& AText) override;
    bool ConfirmStop(const QString& AText) override;
    void BrowseForFolder() override { ButtonBrowseForFolderClick(); }
    void StopPreview() override;
    void SetControlsEnabled(bool AEnabled) override;
    void SetProgressBar(int APosition) override;
    void SetStatusText(const QString& AText) override;
    void ScrollToRow(int ARow) override;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void dragEnterEvent(QDragEnterEvent* AEvent) override;
    void dropEvent(QDropEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void CreateMenus();
    QWidget* CreateToolBar();
    QWidget* CreateOutputRow();
    void CreateFileList();
    QWidget* CreateLowerPanel();
    QWidget* CreatePreviewPanel();
    void CreateHiddenLists();
    void CreateStatusBar();
    void SetTabOrder();
    QComboBox* BoundCombo(const char* AName, TProfileList AList, QWidget* AParent);

    // FormShow: the format selection for the restored entry, then the
    // quality presets.
    void FormShow();
    // FormCloseQuery: false while a row is being converted.
    bool FormCloseQuery();
    // FormClose: saves the settings.
    void FormClose();
    // Enabled states from the run lock and the lists' own flags.
    void UpdateControls();
    void ShowListContextMenu(const QPoint& APos);
    int SelectedRow() const;
    void BindPreview();

    TSession FSession;
    TSettings FSettings;
    // Probes off the UI thread; declared after the session so that its
    // workers are joined before the list they fill goes.
    std::unique_ptr<TFileAdder> FAdder;
    // The preview's sound output outlives the controller that writes to it.
    std::unique_ptr<TAudioSinkOutput> PreviewAudio;
    std::unique_ptr<TPreviewController> FPreview;
    std::unique_ptr<TSnapSound> SnapSound;
    bool Shown = false;
    bool Locked = false; // DisableControls ran and EnableControls not yet
    TAppDialogs DefaultDialogs;
    TAppDialogs* Dialogs = &DefaultDialogs;
    TDesktopNotifier Notifier;
    TFormAbout* FormAbout = nullptr;
    TForm4* Form4 = nullptr;

    // Tool bar and output row.
    QToolButton* ButtonAddFile = nullptr;
    QToolButton* ButtonRemove = nullptr;
    QToolButton* ButtonClear = nullptr;
    QToolButton* ButtonStopConvert = nullptr;
    QToolButton* ButtonConvert = nullptr;
    QLineEdit* EditOutputFolder = nullptr;
    QToolButton* ButtonBrowseForFolder = nullptr;
    TFormatCombo* ComboOutputFormat = nullptr;
    // File list and its context menu.
    QTreeView* ListView1 = nullptr;
    QMenu* PopupListView1 = nullptr;
    // Lower panel.
    QComboBox* ComboVideoQuality = nullptr;
    QComboBox* ComboVideoSize = nullptr;
    QComboBox* ComboVideoFramerate = nullptr;
    QComboBox* ComboAudioQuality = nullptr;
    QComboBox* ComboAudioChannels = nullptr;
    QSlider* TrackBar1 = nullptr;
    QLabel* LabelVolume = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QToolButton* ButtonStopSmall = nullptr;
    // Preview panel.
    TPreviewScreen* PanelVideo = nullptr;
    QSlider* TrackBarSeek = nullptr;
    QToolButton* ButtonPlay = nullptr;
    QToolButton* ButtonPause = nullptr;
    QToolButton* ButtonStop = nullptr;
    QToolButton* ButtonVolume = nullptr;
    QToolButton* ButtonSnapshot = nullptr;
    QMenu* PopupMenuSpeaker = nullptr;
    // Lists outside the visible area.
    QWidget* PanelHidden = nullptr;
    QList<QComboBox*> ProfileCombos; // every combo box bound to a controller list
    // Status bar panels.
    QLabel* StatusPanels[3] = {};
    // Main menu.
    QMenu* MenuFile = nullptr;
    QMenu* MenuOptions = nullptr;
    QMenu* MenuHelp = nullptr;
};

} // namespace trevalux::app
