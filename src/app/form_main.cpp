/*
 * Builds and drives the main window. The constructor first binds the media libraries into the
 * session and attaches this window as its front end. It then creates the file adder, preview
 * controller and sound helpers, and only after that the menus, tool bar, output row, file list,
 * lower panel, hidden lists and status bar. Requests to add, remove, convert, stop or close go
 * through Driver(), which can refuse them. The session reports back through methods such as
 * SetControlsEnabled, SetProgressBar, SetStatusText and ShowInformation. Locked is set by
 * SetControlsEnabled and read by UpdateControls and the list's context menu.
 */
#include "app/form_main.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QShortcut>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "app/combo_binding.h"
#include "app/form_about.h"
#include "app/form_options.h"
#include "app/format_combo.h"
#include "app/preview_view.h"
#include "app/product_links.h"
#include "shell/add_file_filter.h"
#include "shell/conversion_rules.h"
#include "shell/front_end_rules.h"

// The icon lives in the app library's resources, which a static library
// has to register itself.
static void InitAppResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, so it lives in this file-scope helper
    // that the constructor calls.
    Q_INIT_RESOURCE(trevalux);
}

namespace trevalux::app {

namespace {

// The designed size of the window; it may grow, never shrink below it.
constexpr int kDesignedWidth = 753;
constexpr int kDesignedHeight = 532;
// Hints stay up this long.
constexpr int kHintMilliseconds = 30000;
// Minimum widths of the three status panels. The third panel also gets the stretch in
// CreateStatusBar.
constexpr int kStatusPanelWidths[3] = {150, 300, 50};

// Makes a flat, bold, text-only button. CreateToolBar later switches these buttons to text beside
// an icon.
QToolButton* ToolButton(const char* AName, const QString& AText, QWidget* AParent)
{
    auto* button = new QToolButton(AParent);
    button->setObjectName(QString::fromLatin1(AName));
    button->setText(AText);
    button->setAutoRaise(true); // flat
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QFont bold = button->font();
    bold.setBold(true);
    button->setFont(bold);
    return button;
}

// Draws the file list's grid lines around each cell.
class TGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints the normal item first, then draws Midlight lines along the cell's right and bottom
    // edges. save() and restore() keep the pen change from leaking into later painting.
    void paint(
        QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        QStyledItemDelegate::paint(APainter, AOption, AIndex);
        APainter->save();
        APainter->setPen(AOption.palette.color(QPalette::Midlight));
        APainter->drawLine(AOption.rect.topRight(), AOption.rect.bottomRight());
        APainter->drawLine(AOption.rect.bottomLeft(), AOption.rect.bottomRight());
        APainter->restore();
    }
};

// The mnemonic in AText moves focus to ABuddy. For example, Alt+D on "Output Fol&der :" focuses
// the browse button.
QLabel* BuddyLabel(const QString& AText, QWidget* ABuddy, QWidget* AParent)
{
    auto* label = new QLabel(AText, AParent);
    label->setBuddy(ABuddy);
    return label;
}

} // namespace

// The order of steps matters. The adder and preview are built from the session's file list,
// options and profiles, so they need the bound libraries and the attached front end. The widgets
// built later (BindCombo, PanelVideo, BindPreview) in turn need the adder and preview.
TForm1::TForm1(const QString& ACommonFolder, QWidget* AParent)
    : QMainWindow(AParent)
{
    InitAppResources();
    setObjectName(QStringLiteral("Form1"));
    // Bind the media libraries first: without them there is nothing to show.
    FSession.BindLibraries(ACommonFolder.isEmpty() ? TSession::ProgramCommonFolder() : ACommonFolder);
    FSession.AttachFrontEnd(*this);
    FAdder = std::make_unique<TFileAdder>(FSession.FileList(), Driver(), FSession.Profiles());
    PreviewAudio = std::make_unique<TAudioSinkOutput>();
    // The lambda lets the preview ask the driver whether a conversion is running. The audio output
    // goes in as a raw pointer, while the form keeps ownership through PreviewAudio.
    FPreview = std::make_unique<TPreviewController>(
        FSession.FileList(), FSession.Options(), *this, [this] { return Driver().Converting(); },
        PreviewAudio.get());
    SnapSound = std::make_unique<TSnapSound>();

    setWindowTitle(QStringLiteral("Trevalux"));
    setWindowIcon(QIcon(QStringLiteral(":/trevalux/icon.svg")));
    setAcceptDrops(true);

    CreateMenus();
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("PanelMain"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 2, 6, 4);
    layout->setSpacing(4);
    layout->addWidget(CreateToolBar());
    layout->addWidget(CreateOutputRow());
    CreateFileList();
    layout->addWidget(ListView1, 1); // the list takes whatever room the window gains
    layout->addWidget(CreateLowerPanel());
    setCentralWidget(central);
    // Runs after the visible panels and before SetTabOrder and BindPreview, because those two read
    // widget pointers that must already be set.
    CreateHiddenLists();
    CreateStatusBar();
    SetTabOrder();
    BindPreview();

    // Any change to a profile list reruns UpdateControls, which recomputes each combo's enabled
    // state from its model.
    connect(&FSession.Profiles(), &TProfileController::listChanged, this, [this] { UpdateControls(); });
    connect(&FSession.Profiles(), &TProfileController::dropDownCountChanged, this,
        [this](int ARows) { ComboOutputFormat->setMaxVisibleItems(ARows); });
    // Sets the initial visible row count; dropDownCountChanged keeps it in step afterwards.
    ComboOutputFormat->setMaxVisibleItems(FSession.Profiles().DropDownCount());
    // The profile controller is told each time the format list is opened.
    connect(ComboOutputFormat, &TFormatCombo::dropDown, this,
        [this] { FSession.Profiles().ComboOutputFormatDropDown(); });
    // Rows appear as they are probed; the last one in is brought into view.
    connect(FAdder.get(), &TFileAdder::rowAdded, this, &TForm1::ScrollToRow);

    // The volume slider starts at 100%.
    TrackBar1->setValue(kVolumeDefaultPosition);
    // setValue emits nothing when the slider already sits at that position. The handler is
    // therefore called directly, so the label and VolumePosition are filled in either way.
    TrackBar1Change(kVolumeDefaultPosition);

    // resize comes before setMinimumSize. The window opens at 753x532 and cannot be shrunk below
    // that size.
    resize(kDesignedWidth, kDesignedHeight);
    setMinimumSize(kDesignedWidth, kDesignedHeight);
    // One pass over the enabled states once every widget exists.
    UpdateControls();
}

TForm1::~TForm1() = default;

// Either pointer may be null. About1Click, SetOptions1Click and FormClose check for that before
// use.
void TForm1::SetForms(TFormAbout* AAbout, TForm4* AOptions)
{
    FormAbout = AAbout;
    Form4 = AOptions;
}

void TForm1::SetDialogs(TAppDialogs* ADialogs)
{
    // A null argument falls back to DefaultDialogs, so after this call Dialogs is never null.
    Dialogs = ADialogs ? ADialogs : &DefaultDialogs;
}

void TForm1::LoadSettings()
{
    // The folder field is read-only, so it is refreshed here from the options just loaded.
    FSession.LoadSettings(FSettings);
    EditOutputFolder->setText(FSession.Options().OutputFolder);
}

// ---- layout -------------------------------------------------------------

void TForm1::CreateMenus()
{
    MenuFile = menuBar()->addMenu(QStringLiteral("&File"));
    MenuFile->setObjectName(QStringLiteral("File1"));
    QAction* add = MenuFile->addAction(QStringLiteral("&Add Files"), this, &TForm1::ButtonAddFileClick);
    add->setObjectName(QStringLiteral("AddFiles1"));
    // QKeySequence::Open is the platform's standard open shortcut.
    add->setShortcut(QKeySequence::Open);
    MenuFile->addSeparator();
    MenuFile->addAction(QStringLiteral("&Convert"), this, &TForm1::ButtonConvertClick)
        ->setObjectName(QStringLiteral("Convert1"));
    MenuFile->addSeparator();
    MenuFile->addAction(QStringLiteral("E&xit"), this, &TForm1::Exit1Click)
        ->setObjectName(QStringLiteral("Exit1"));

    MenuOptions = menuBar()->addMenu(QStringLiteral("&Options"));
    MenuOptions->setObjectName(QStringLiteral("Options1"));
    MenuOptions->addAction(QStringLiteral("&Set Options"), this, &TForm1::SetOptions1Click)
        ->setObjectName(QStringLiteral("SetOptions1"));

    MenuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    MenuHelp->setObjectName(QStringLiteral("Help1"));
    MenuHelp->addAction(QStringLiteral("&Open Help File"), this, &TForm1::OpenHelpFile1Click)
        ->setObjectName(QStringLiteral("OpenHelpFile1"));
    MenuHelp->addSeparator();
    MenuHelp->addAction(QStringLiteral("&Visit Quillon Software Website"), this, &TForm1::VisitWebsite1Click)
        ->setObjectName(QStringLiteral("VisitWebsite1"));
    MenuHelp->addSeparator();
    MenuHelp->addAction(QStringLiteral("A&bout"), this, &TForm1::About1Click)
        ->setObjectName(QStringLiteral("About1"));

    // During a run the menus are switched off without being greyed out.
    QPalette palette = menuBar()->palette();
    // For each of the three text roles, the Disabled colour is set to the Active one. For example,
    // disabled WindowText gets the active WindowText colour.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
    menuBar()->setPalette(palette);
}

QWidget* TForm1::CreateToolBar()
{
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    ButtonAddFile = ToolButton("ButtonAddFile", QStringLiteral("&Add File"), bar);
    ButtonRemove = ToolButton("ButtonRemove", QStringLiteral("&Remove File"), bar);
    ButtonClear = ToolButton("ButtonClear", QStringLiteral("C&lear All "), bar);
    ButtonStopConvert = ToolButton("ButtonStopConvert", QStringLiteral("S&top"), bar);
    ButtonConvert = ToolButton("ButtonConvert", QStringLiteral("&Start"), bar);
    // Each button is paired with a style icon, and the loop below switches it from text only to
    // text beside the icon.
    const std::pair<QToolButton*, QStyle::StandardPixmap> icons[] = {
        {ButtonAddFile, QStyle::SP_FileDialogNewFolder},
        {ButtonRemove, QStyle::SP_DialogDiscardButton},
        {ButtonClear, QStyle::SP_TrashIcon},
        {ButtonStopConvert, QStyle::SP_MediaStop},
        {ButtonConvert, QStyle::SP_MediaPlay},
    };
    for (const auto& [button, icon] : icons) {
        button->setIcon(style()->standardIcon(icon));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        layout->addWidget(button);
    }
    // The stretch keeps the buttons packed at the left edge.
    layout->addStretch(1);
    connect(ButtonAddFile, &QToolButton::clicked, this, &TForm1::ButtonAddFileClick);
    // The Remove button, the context menu item and the Delete shortcut all end in
    // DeleteSelectedItem1Click.
    connect(ButtonRemove, &QToolButton::clicked, this, &TForm1::DeleteSelectedItem1Click);
    connect(ButtonClear, &QToolButton::clicked, this, &TForm1::ClearAllItems1Click);
    connect(ButtonStopConvert, &QToolButton::clicked, this, &TForm1::ButtonStopConvertClick);
    connect(ButtonConvert, &QToolButton::clicked, this, &TForm1::ButtonConvertClick);
    return bar;
}

QWidget* TForm1::CreateOutputRow()
{
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("PanelOutput"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    EditOutputFolder = new QLineEdit(row);
    EditOutputFolder->setObjectName(QStringLiteral("EditOutputFolder"));
    EditOutputFolder->setReadOnly(true);
    EditOutputFolder->setEnabled(false); // filled by the folder button and the settings only
    ButtonBrowseForFolder = new QToolButton(row);
    ButtonBrowseForFolder->setObjectName(QStringLiteral("ButtonBrowseForFolder"));
    ButtonBrowseForFolder->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    ButtonBrowseForFolder->setToolTip(QStringLiteral("Choose the required output folder"));
    connect(ButtonBrowseForFolder, &QToolButton::clicked, this, &TForm1::ButtonBrowseForFolderClick);
    ComboOutputFormat = new TFormatCombo(row);
    ComboOutputFormat->setObjectName(QStringLiteral("ComboOutputFormat"));
    // AdjustToContents sizes the box to fit its longest entry.
    ComboOutputFormat->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Binding ties the box to the plOutputFormat list. Appending it to ProfileCombos puts its
    // enabled state under UpdateControls.
    BindCombo(ComboOutputFormat, FSession.Profiles(), plOutputFormat);
    ProfileCombos.append(ComboOutputFormat);

    // The buddy is the browse button, because the disabled edit cannot take focus.
    auto* folder_label = BuddyLabel(QStringLiteral("Output Fol&der :"), ButtonBrowseForFolder, row);
    auto* format_label = BuddyLabel(QStringLiteral("Set Out&put Format :"), ComboOutputFormat, row);
    layout->addWidget(folder_label);
    layout->addWidget(EditOutputFolder, 1);
    layout->addWidget(ButtonBrowseForFolder);
    layout->addSpacing(8);
    layout->addWidget(format_label);
    layout->addWidget(ComboOutputFormat);
    return row;
}

void TForm1::CreateFileList()
{
    ListView1 = new QTreeView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    // The view shows the session's file list model directly, and setModel does not give the view
    // ownership of it.
    ListView1->setModel(&FSession.FileList());
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Single selection means at most one selected row, which SelectedRow relies on.
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setItemDelegate(new TGridDelegate(ListView1));
    ListView1->setTextElideMode(Qt::ElideMiddle); // a long path keeps its file name in view
    QHeaderView* header = ListView1->header();
    header->setStretchLastSection(false);
    // Column widths come from kFileColumns. The last section does not stretch, so every width
    // stays as set.
    for (int column = 0; column < fcColumnCount; ++column)
        header->resizeSection(column, kFileColumns[static_cast<size_t>(column)].Width);

    PopupListView1 = new QMenu(this);
    PopupListView1->setObjectName(QStringLiteral("PopupListView1"));
    PopupListView1->addAction(QStringLiteral("Check All Items"), this, &TForm1::CheckAllItems1Click)
        ->setObjectName(QStringLiteral("CheckAllItems1"));
    PopupListView1->addAction(QStringLiteral("Uncheck All Items"), this, &TForm1::UncheckAllItems1Click)
        ->setObjectName(QStringLiteral("UncheckAllItems1"));
    PopupListView1->addSeparator();
    PopupListView1->addAction(QStringLiteral("Remove Selected Item"), this, &TForm1::DeleteSelectedItem1Click)
        ->setObjectName(QStringLiteral("DeleteSelectedItem1"));
    PopupListView1->addAction(QStringLiteral("Clear All Items"), this, &TForm1::ClearAllItems1Click)
        ->setObjectName(QStringLiteral("ClearAllItems1"));
    PopupListView1->addSeparator();
    PopupListView1->addAction(QStringLiteral("Play Selected File"), this, &TForm1::ButtonPlayClick)
        ->setObjectName(QStringLiteral("PlaySelectedFile1"));
    // A custom menu policy lets ShowListContextMenu refuse the menu while Locked is set.
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView1, &QWidget::customContextMenuRequested, this, &TForm1::ShowListContextMenu);

    // Delete acts exactly like "Remove File".
    auto* remove = new QShortcut(QKeySequence::Delete, ListView1, nullptr, nullptr, Qt::WidgetShortcut);
    // The WidgetShortcut context makes Delete act only while the list itself has focus.
    connect(remove, &QShortcut::activated, this, &TForm1::DeleteSelectedItem1Click);
}

// Creates, binds and registers a combo in one step. Each combo made here is in ProfileCombos and
// so is enabled or disabled by UpdateControls.
QComboBox* TForm1::BoundCombo(const char* AName, TProfileList AList, QWidget* AParent)
{
    auto* combo = new QComboBox(AParent);
    combo->setObjectName(QString::fromLatin1(AName));
    BindCombo(combo, FSession.Profiles(), AList);
    ProfileCombos.append(combo);
    return combo;
}

QWidget* TForm1::CreateLowerPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("PanelBottom"));

    auto* video = new QGroupBox(QStringLiteral(" Video Settings "), panel);
    video->setObjectName(QStringLiteral("GroupBoxVideo"));
    ComboVideoQuality = BoundCombo("ComboVideoQuality", plVideoQuality, video);
    ComboVideoSize = BoundCombo("ComboVideoSize", plVideoSize, video);
    ComboVideoFramerate = BoundCombo("ComboVideoFramerate", plVideoFramerate, video);
    auto* video_layout = new QFormLayout(video);
    video_layout->addRow(
        BuddyLabel(QStringLiteral("Video &Quality : "), ComboVideoQuality, video), ComboVideoQuality);
    video_layout->addRow(BuddyLabel(QStringLiteral("Video Si&ze : "), ComboVideoSize, video), ComboVideoSize);
    video_layout->addRow(
        BuddyLabel(QStringLiteral("Video Framerat&e : "), ComboVideoFramerate, video), ComboVideoFramerate);

    auto* audio = new QGroupBox(QStringLiteral(" Audio Settings "), panel);
    audio->setObjectName(QStringLiteral("GroupBoxAudio"));
    ComboAudioQuality = BoundCombo("ComboAudioQuality", plAudioQuality, audio);
    ComboAudioChannels = BoundCombo("ComboAudioChannels", plAudioChannels, audio);
    TrackBar1 = new QSlider(Qt::Horizontal, audio);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    // The slider covers kVolumeMinPosition to kVolumeMaxPosition. A page step and tick interval of
    // 1 make each click or key press move exactly one step.
    TrackBar1->setRange(kVolumeMinPosition, kVolumeMaxPosition);
    TrackBar1->setPageStep(1);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setTickInterval(1);
    connect(TrackBar1, &QSlider::valueChanged, this, &TForm1::TrackBar1Change);
    LabelVolume = new QLabel(audio);
    LabelVolume->setObjectName(QStringLiteral("LabelVolume"));
    // The label is at least as wide as "200%" plus 4 pixels, so captions up to that width do not
    // shift the row.
    LabelVolume->setMinimumWidth(LabelVolume->fontMetrics().horizontalAdvance(QStringLiteral("200%")) + 4);
    LabelVolume->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* volume_row = new QHBoxLayout;
    volume_row->addWidget(TrackBar1, 1);
    volume_row->addWidget(LabelVolume);
    auto* audio_layout = new QFormLayout(audio);
    audio_layout->addRow(
        BuddyLabel(QStringLiteral("A&udio Quality :"), ComboAudioQuality, audio), ComboAudioQuality);
    audio_layout->addRow(
        BuddyLabel(QStringLiteral("Audio &Channels :"), ComboAudioChannels, audio), ComboAudioChannels);
    audio_layout->addRow(BuddyLabel(QStringLiteral("Volu&me : "), TrackBar1, audio), volume_row);

    // Both quality lists keep their hints up for 30 seconds and pass their events through
    // eventFilter, which refreshes the hint text on Enter.
    for (QComboBox* quality : {ComboVideoQuality, ComboAudioQuality}) {
        quality->setToolTipDuration(kHintMilliseconds);
        quality->installEventFilter(this);
    }

    ProgressBar1 = new QProgressBar(panel);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // The 0..100 range matches the clamp in SetProgressBar.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ButtonStopSmall = new QToolButton(panel);
    ButtonStopSmall->setObjectName(QStringLiteral("ButtonStopSmall"));
    ButtonStopSmall->setText(QStringLiteral("Stop"));
    // The small Stop button does the same as the tool bar's Stop.
    connect(ButtonStopSmall, &QToolButton::clicked, this, &TForm1::ButtonStopConvertClick);
    auto* progress_row = new QHBoxLayout;
    progress_row->addWidget(ProgressBar1, 1);
    progress_row->addWidget(ButtonStopSmall);

    // The video and audio groups share one row, with stretch 1 each, above the progress row. The
    // preview panel sits to the right of all of it.
    auto* groups = new QHBoxLayout;
    groups->addWidget(video, 1);
    groups->addWidget(audio, 1);
    auto* left = new QVBoxLayout;
    left->addLayout(groups);
    left->addLayout(progress_row);

    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(left, 1);
    layout->addWidget(CreatePreviewPanel());
    return panel;
}

QWidget* TForm1::CreatePreviewPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("PanelPreview"));
    PanelVideo = new TPreviewScreen(*FPreview, panel);
    PanelVideo->setObjectName(QStringLiteral("PanelVideo"));
    PanelVideo->setFrameShape(QFrame::Panel);
    PanelVideo->setFrameShadow(QFrame::Sunken);
    // The picture area and the seek bar under it share the fixed width 174.
    PanelVideo->setFixedSize(174, 145);

    TrackBarSeek = new QSlider(Qt::Horizontal, panel);
    TrackBarSeek->setObjectName(QStringLiteral("TrackBarSeek"));
    TrackBarSeek->setTickPosition(QSlider::NoTicks);
    TrackBarSeek->setFixedWidth(174);
    // The range stays empty until durationChanged supplies the length in milliseconds.
    TrackBarSeek->setRange(0, 0);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    const struct {
        QToolButton** Button;
        const char* Name;
        const char* Hint;
        QStyle::StandardPixmap Icon;
    } kButtons[] = {
        {&ButtonPlay, "ButtonPlay", "Play", QStyle::SP_MediaPlay},
        {&ButtonPause, "ButtonPause", "Pause", QStyle::SP_MediaPause},
        {&ButtonStop, "ButtonStop", "Stop", QStyle::SP_MediaStop},
        {&ButtonVolume, "ButtonVolume", "Volume", QStyle::SP_MediaVolume},
        {&ButtonSnapshot, "ButtonSnapshot", "Snapshot", QStyle::SP_DialogSaveButton},
    };
    // Each button is stored through the member pointer in its table entry, so ButtonPlay through
    // ButtonSnapshot are all set when the loop ends.
    for (const auto& entry : kButtons) {
        auto* button = new QToolButton(panel);
        button->setObjectName(QString::fromLatin1(entry.Name));
        button->setAutoRaise(true);
        button->setIcon(style()->standardIcon(entry.Icon));
        button->setToolTip(QString::fromLatin1(entry.Hint));
        button->setToolTipDuration(kHintMilliseconds);
        button->setAccessibleName(QString::fromLatin1(entry.Hint));
        buttons->addWidget(button);
        *entry.Button = button;
    }
    PopupMenuSpeaker = new QMenu(panel);
    PopupMenuSpeaker->setObjectName(QStringLiteral("PopupMenuSpeaker"));
    const std::pair<TVolumeLevel, const char*> kItems[]
        = {{vlMute, "Mute1"}, {vlHalf, "HalfVolume1"}, {vlFull, "FullVolume1"}};
    // Each item captures its own level by value. Picking it asks the preview for that volume, and
    // the volumeChanged handler in BindPreview then changes the icon.
    for (const auto& [level, name] : kItems) {
        QAction* item = PopupMenuSpeaker->addAction(QString::fromLatin1(kVolumeLevels[level].Caption), this,
            [this, level = level] { FPreview->SetVolume(level); });
        item->setObjectName(QString::fromLatin1(name));
    }

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(PanelVideo);
    layout->addWidget(TrackBarSeek);
    layout->addLayout(buttons);
    layout->addStretch(1);
    return panel;
}

// Must run after CreateFileList and CreatePreviewPanel, because it connects to their widgets and
// to the list's selection model.
void TForm1::BindPreview()
{
    TPreviewController* preview = FPreview.get();
    connect(ButtonPlay, &QToolButton::clicked, this, &TForm1::ButtonPlayClick);
    // Pause and Stop go straight to the controller. Play goes through the form so that it can pass
    // the selected row.
    connect(ButtonPause, &QToolButton::clicked, preview, &TPreviewController::ButtonPauseClick);
    connect(ButtonStop, &QToolButton::clicked, preview, &TPreviewController::ButtonStopClick);
    connect(ButtonSnapshot, &QToolButton::clicked, preview, [preview] { preview->ButtonSnapshotClick(); });
    connect(ButtonVolume, &QToolButton::clicked, this, &TForm1::ButtonVolumeClick);
    // Each new picture schedules a repaint of the preview screen; qOverload picks the update()
    // that takes no arguments.
    connect(preview, &TPreviewController::pictureChanged, PanelVideo, qOverload<>(&QWidget::update));
    connect(preview, &TPreviewController::durationChanged, TrackBarSeek,
        [this](qint64 AMilliseconds) { TrackBarSeek->setRange(0, static_cast<int>(AMilliseconds)); });
    // The bar follows the position unless the user holds it.
    connect(preview, &TPreviewController::positionChanged, TrackBarSeek, [this](qint64 AMilliseconds) {
        if (!TrackBarSeek->isSliderDown())
            TrackBarSeek->setValue(static_cast<int>(AMilliseconds));
    });
    // A drag seeks only once, on release, to the final value.
    connect(TrackBarSeek, &QSlider::sliderReleased, preview,
        [this, preview] { preview->SeekTo(TrackBarSeek->value()); });
    // SliderMove is skipped because drags are handled on release. sliderPosition is read because
    // value() has not yet been updated when actionTriggered fires.
    connect(TrackBarSeek, &QSlider::actionTriggered, preview, [this, preview](int AAction) {
        // Clicks beside the handle and keys move the bar without a release.
        if (AAction != QAbstractSlider::SliderMove && AAction != QAbstractSlider::SliderNoAction)
            preview->SeekTo(TrackBarSeek->sliderPosition());
    });
    connect(preview, &TPreviewController::volumeChanged, ButtonVolume, [this](TVolumeLevel ALevel) {
        // The icon file is named after the Picture entry that kVolumeLevels holds for the new
        // level.
        ButtonVolume->setIcon(
            QIcon(QStringLiteral(":/trevalux/%1.svg").arg(QLatin1String(kVolumeLevels[ALevel].Picture))));
    });
    connect(preview, &TPreviewController::snapshotSaved, this, [this] { SnapSound->Play(); });
    // This is the starting icon, replaced on the first volumeChanged.
    ButtonVolume->setIcon(QIcon(QStringLiteral(":/trevalux/spkfull.svg")));
    // Moving the current row loads that file into the preview. An invalid current index, such as
    // after the list empties, is ignored.
    connect(ListView1->selectionModel(), &QItemSelectionModel::currentRowChanged, preview,
        [preview](const QModelIndex& ACurrent) {
            if (ACurrent.isValid())
                preview->ListView1SelectItem(ACurrent.row());
        });
}

void TForm1::CreateHiddenLists()
{
    // Lists that hold settings but are never seen: the profile code sets the
    // codecs and rates, the options dialog edits zoom and aspect ratio.
    PanelHidden = new QWidget(this);
    PanelHidden->setObjectName(QStringLiteral("PanelHidden"));
    PanelHidden->hide();
    auto* layout = new QFormLayout(PanelHidden);
    const std::pair<const char*, TProfileList> kHidden[] = {
        {"ComboLetterBox", plLetterBox},
        {"ComboAspectRatio", plAspectRatio},
        {"ComboAudioCodec", plAudioCodec},
        {"ComboSamplingRate", plSamplingRate},
        {"ComboVideoCodec", plVideoCodec},
        {"ComboAudioBitrate", plAudioBitrate},
        {"ComboVideoBitrate", plVideoBitrate},
    };
    for (const auto& [name, list] : kHidden) {
        QComboBox* combo = BoundCombo(name, list, PanelHidden);
        // Only the zoom and aspect lists get a caption; every other list is added as a row without
        // a label.
        if (list == plLetterBox)
            layout->addRow(QStringLiteral("Video Zoom : "), combo);
        else if (list == plAspectRatio)
            layout->addRow(QStringLiteral("Aspect Ratio : "), combo);
        else
            layout->addRow(combo);
    }
}

void TForm1::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(true);
    // Panels 0 and 1 keep their minimum widths, and panel 2 has stretch 1 and takes the rest.
    // Panel 0 shows "Ready", and SetStatusText writes panel 1.
    for (int panel = 0; panel < 3; ++panel) {
        StatusPanels[panel] = new QLabel(bar);
        StatusPanels[panel]->setObjectName(QStringLiteral("StatusPanel%1").arg(panel));
        StatusPanels[panel]->setFrameShape(QFrame::Panel);
        StatusPanels[panel]->setFrameShadow(QFrame::Sunken);
        StatusPanels[panel]->setMinimumWidth(kStatusPanelWidths[panel]);
        bar->addWidget(StatusPanels[panel], panel == 2 ? 1 : 0);
    }
    StatusPanels[0]->setText(QStringLiteral("Ready"));
}

void TForm1::SetTabOrder()
{
    QWidget* const order[] = {ButtonAddFile, ButtonRemove, ButtonClear, ButtonStopConvert, ButtonConvert,
        ButtonBrowseForFolder, ComboOutputFormat, ListView1, ComboVideoQuality, ComboVideoSize,
        ComboVideoFramerate, ComboAudioQuality, ComboAudioChannels, TrackBar1, ButtonStopSmall};
    // Chains each widget to the next one, giving a single tab path from the tool bar through the
    // list and settings to the small Stop button.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    // QToolButton defaults to TabFocus; StrongFocus also lets a click give the button focus.
    for (QToolButton* button : {ButtonAddFile, ButtonRemove, ButtonClear, ButtonStopConvert, ButtonConvert,
             ButtonBrowseForFolder, ButtonStopSmall})
        button->setFocusPolicy(Qt::StrongFocus);
}

// ---- window events -------------------------------------------------------

void TForm1::showEvent(QShowEvent* AEvent)
{
    QMainWindow::showEvent(AEvent);
    // showEvent arrives again each time the window is shown after being hidden. Shown limits
    // FormShow to the first one.
    if (!Shown) {
        Shown = true;
        FormShow();
    }
}

void TForm1::FormShow()
{
    // The profile controller gets its first-show call before the enabled states are refreshed.
    FSession.Profiles().FormShow();
    UpdateControls();
}

void TForm1::closeEvent(QCloseEvent* AEvent)
{
    // A refused query ignores the event, so the window stays open.
    if (!FormCloseQuery()) {
        AEvent->ignore();
        return;
    }
    FormClose();
    AEvent->accept();
}

bool TForm1::FormCloseQuery()
{
    // If the driver refuses, nothing is stopped and the close is cancelled.
    if (!Driver().CanClose())
        return false;
    // Between two rows of a run the engine is idle: the run ends here.
    Driver().TimerConvertAgain().stop();
    // The timer for the next row is stopped before the engine, so no new row starts after StopAll.
    FSession.Engine().StopAll();
    return true;
}

void TForm1::FormClose()
{
    FPreview->Deactivate(); // its decode thread ends here
    // Adding is cancelled and the settings are saved only after the close query has passed.
    FAdder->Cancel();
    FSession.SaveSettings(FSettings);
    // Form4 is null when SetForms was never given one.
    if (Form4)
        Form4->hide();
}

void TForm1::dragEnterEvent(QDragEnterEvent* AEvent)
{
    // Drags are refused unless they carry URLs and the driver allows adding. A drag that is
    // refused here never reaches dropEvent.
    if (AEvent->mimeData()->hasUrls() && Driver().CanAddFiles())
        AEvent->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* AEvent)
{
    QStringList paths;
    // Only local files are kept. If none are left, the drop is not accepted.
    for (const QUrl& url : AEvent->mimeData()->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    if (paths.isEmpty())
        return;
    AEvent->acceptProposedAction();
    // The paths go through ExpandDrop before the adder starts.
    AddDroppedPaths(paths);
}

// Always passes the event on. On Enter it only replaces the tooltip text, before the default
// handling can show it.
bool TForm1::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // The quality lists' hints show the bit rate the step means right now.
    if (AEvent->type() == QEvent::Enter) {
        if (AWatched == ComboVideoQuality)
            ComboVideoQuality->setToolTip(FSession.Profiles().VideoQualityHint());
        else if (AWatched == ComboAudioQuality)
            ComboAudioQuality->setToolTip(FSession.Profiles().AudioQualityHint());
    }
    return QMainWindow::eventFilter(AWatched, AEvent);
}

// ---- file list -------------------------------------------------------------

int TForm1::SelectedRow() const
{
    // Returns -1 when no row is selected.
    const QModelIndexList rows = ListView1->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void TForm1::ButtonAddFileClick()
{
    // The preview is stopped first, even when the driver then refuses to add files.
    StopPreview();
    if (!Driver().CanAddFiles())
        return;
    // An empty result means the dialog was cancelled, and the adder is then not started.
    const QStringList files = Dialogs->ChooseFiles(this, AddFileNameFilters());
    if (!files.isEmpty())
        FAdder->Start(files);
}

void TForm1::AddDroppedPaths(const QStringList& APaths)
{
    // As with the add button, the preview stops even if adding is refused.
    StopPreview();
    if (!Driver().CanAddFiles())
        return;
    FAdder->Start(ExpandDrop(APaths));
}

void TForm1::DeleteSelectedItem1Click()
{
    const int row = SelectedRow();
    // With nothing selected nothing is removed; otherwise the removal goes through the driver.
    if (row >= 0)
        Driver().RemoveRow(row);
}

void TForm1::ClearAllItems1Click()
{
    Driver().ClearAll();
}

void TForm1::CheckAllItems1Click()
{
    // The check state is set on the model directly, without asking the driver.
    FSession.FileList().SetAllChecked(true);
}

void TForm1::UncheckAllItems1Click()
{
    FSession.FileList().SetAllChecked(false);
}

void TForm1::ShowListContextMenu(const QPoint& APos)
{
    if (Locked)
        return; // no pop-up during a run
    // APos is in viewport coordinates, so it is mapped from the viewport and not from the view.
    PopupListView1->popup(ListView1->viewport()->mapToGlobal(APos));
}

// ---- conversion ----------------------------------------------------------

void TForm1::ButtonConvertClick()
{
    Driver().ButtonConvertClick();
}

void TForm1::ButtonStopConvertClick()
{
    Driver().ButtonStopConvertClick();
}

void TForm1::ButtonBrowseForFolderClick()
{
    // The output folder cannot be changed while a conversion runs.
    if (Driver().Converting())
        return;
    const QString folder = Dialogs->ChooseFolder(this, kFolderHeadline, FSession.Options().OutputFolder);
    if (folder.isEmpty())
        return;
    // The folder is stored with native separators and shown as stored. For example, C:/out becomes
    // C:\out on Windows.
    FSession.Options().OutputFolder = QDir::toNativeSeparators(folder);
    EditOutputFolder->setText(FSession.Options().OutputFolder);
}

void TForm1::TrackBar1Change(int APosition)
{
    // Stores the raw slider position; the caption comes from VolumeStep for that same position.
    FSession.Options().VolumePosition = APosition;
    LabelVolume->setText(QString::fromLatin1(VolumeStep(APosition).Caption));
}

// Only the all-completed message can trigger a desktop notification, and only when
// ShouldNotifyRunEnd agrees, given the run's result counts and whether this window is active.
void TForm1::ShowInformation(const QString& AText)
{
    // The end of a run the user is not watching also goes to the desktop.
    if (AText == kMsgAllCompleted
        && ShouldNotifyRunEnd(CountRunResults(FSession.FileList()), isActiveWindow()))
        Notifier.Notify(QStringLiteral("Trevalux"), AText);
    // The dialog is shown in every case, after any notification has been sent.
    Dialogs->Information(this, AText);
}

bool TForm1::ConfirmStop(const QString& AText)
{
    return Dialogs->Confirm(this, AText);
}

void TForm1::StopPreview()
{
    if (FPreview) // the driver may ask while the window is being torn down
        FPreview->Deactivate();
}

void TForm1::ButtonPlayClick()
{
    // SelectedRow may be -1, and it is passed to the controller unchanged.
    FPreview->ButtonPlayClick(SelectedRow());
}

void TForm1::ButtonVolumeClick()
{
    // The menu opens up and to the left of the button.
    PopupMenuSpeaker->popup(ButtonVolume->mapToGlobal(QPoint(-40, -40)));
}

void TForm1::SetControlsEnabled(bool AEnabled)
{
    // Locked is the opposite of AEnabled. Re-enabling calls ApplyIsAudio on the profiles first,
    // then UpdateControls recomputes every enabled state.
    Locked = !AEnabled;
    if (AEnabled)
        FSession.Profiles().ApplyIsAudio();
    UpdateControls();
}

void TForm1::SetProgressBar(int APosition)
{
    // Values outside the range are clamped; for example, 130 shows as 100 and -5 as 0.
    ProgressBar1->setValue(std::clamp(APosition, 0, 100));
}

void TForm1::SetStatusText(const QString& AText)
{
    StatusPanels[1]->setText(AText);
}

void TForm1::ScrollToRow(int ARow)
{
    // Brings the row into view without changing the selection.
    ListView1->scrollTo(FSession.FileList().index(ARow, 0), QAbstractItemView::EnsureVisible);
}

void TForm1::UpdateControls()
{
    const bool idle = !Locked;
    // The Stop buttons are not in this list, so UpdateControls never disables them.
    for (QToolButton* button : {ButtonAddFile, ButtonClear, ButtonRemove, ButtonConvert})
        button->setEnabled(idle);
    for (QComboBox* combo : ProfileCombos) {
        const auto* model = static_cast<const TChoiceListModel*>(combo->model());
        // A combo is enabled only when the form is idle and its list model allows it, so a list
        // the model disables stays off even when idle.
        combo->setEnabled(idle && model->Enabled());
    }
    TrackBar1->setEnabled(idle);
    // Disabling the menu actions blocks the menus, while the palette from CreateMenus keeps their
    // titles looking normal.
    for (QMenu* menu : {MenuFile, MenuOptions, MenuHelp})
        menu->menuAction()->setEnabled(idle);
}

// ---- menus -----------------------------------------------------------------

void TForm1::OpenHelpFile1Click()
{
    // Opens help/index.html from the folder of the executable with the desktop's handler.
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/help/index.html")));
}

void TForm1::VisitWebsite1Click()
{
    QDesktopServices::openUrl(QUrl(kWebsiteUrl));
}

void TForm1::About1Click()
{
    // Runs the about dialog modally; nothing happens when SetForms gave none.
    if (FormAbout)
        FormAbout->exec();
}

void TForm1::SetOptions1Click()
{
    if (!Form4)
        return;
    // The options window is shown without blocking and is brought to the front if it is already
    // open.
    Form4->show();
    Form4->raise();
}

void TForm1::Exit1Click()
{
    // Ends the program at once: no close query, and nothing is saved.
    QCoreApplication::exit(0);
}

} // namespace trevalux::app
