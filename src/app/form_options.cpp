/*
 * The options dialog, a non-modal window kept above others, whose controls write into the shared
 * TAppOptions or the profile controller as soon as they change, so there is no apply or cancel
 * step. The constructor runs the load callback before it builds any control, so every control
 * starts from the restored values. Done only hides the window, and the same object and its
 * bindings are reused the next time it is shown.
 */
#include "app/form_options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

#include "app/combo_binding.h"
#include "shell/parallel_rules.h"

namespace trevalux::app {

TForm4::TForm4(TProfileController& AController, TAppOptions& AOptions,
    const std::function<void()>& ALoadSettings, QWidget* AParent)
    : QDialog(AParent, Qt::Dialog | Qt::WindowStaysOnTopHint)
    , Controller(AController)
    , Options(AOptions)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Additional Options"));
    setModal(false);

    // The saved settings first; any failure there is the store's own affair.
    if (ALoadSettings)
        ALoadSettings();

    auto* general = new QGroupBox(QStringLiteral(" Additional Options "), this);
    general->setObjectName(QStringLiteral("GroupBox1"));
    CheckBoxOverWrite = new QCheckBox(QStringLiteral("Overwrite Existing File With The Same Name"), general);
    CheckBoxOverWrite->setObjectName(QStringLiteral("CheckBoxOverWrite"));
    CheckBoxOverWrite->setChecked(Options.Overwrite);
    // The signal is connected after setChecked, so the initial value does not write itself back
    // into the options; the spin boxes and the cores check box follow the same order.
    connect(CheckBoxOverWrite, &QCheckBox::toggled, this, [this](bool AOn) { Options.Overwrite = AOn; });

    SpinEdit1 = new QSpinBox(general);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    // QSpinBox clamps setValue into this range, so a stored count outside it is shown clamped.
    // Because the connect comes after it, the clamped value reaches the controller only when the
    // user changes the spin box.
    SpinEdit1->setRange(kDropDownItemsMin, kDropDownItemsMax);
    SpinEdit1->setValue(Options.DropDownItems());
    connect(SpinEdit1, &QSpinBox::valueChanged, this, &TForm4::SpinEdit1Change);
    auto* spin_label = new QLabel(QStringLiteral("Drop Down Items in Output Format List"), general);
    spin_label->setBuddy(SpinEdit1);
    auto* spin_row = new QHBoxLayout;
    spin_row->addWidget(SpinEdit1);
    spin_row->addWidget(spin_label, 1);

    CheckBoxAllCores = new QCheckBox(QStringLiteral("Use all processor cores"), general);
    CheckBoxAllCores->setObjectName(QStringLiteral("CheckBoxAllCores"));
    // The check box state is derived from the stored thread count. A toggle replaces
    // Options.Threads with whatever ThreadsForUseAllCores returns for the new state.
    CheckBoxAllCores->setChecked(UseAllCoresFor(Options.Threads));
    connect(CheckBoxAllCores, &QCheckBox::toggled, this,
        [this](bool AOn) { Options.Threads = ThreadsForUseAllCores(AOn); });

    SpinSimultaneous = new QSpinBox(general);
    SpinSimultaneous->setObjectName(QStringLiteral("SpinSimultaneous"));
    // The upper bound follows the machine's ideal thread count. A saved value above that bound is
    // shown clamped but stays unchanged in the options until the user edits it.
    SpinSimultaneous->setRange(1, MaxSimultaneousConversions(QThread::idealThreadCount()));
    SpinSimultaneous->setValue(Options.SimultaneousConversions());
    connect(SpinSimultaneous, &QSpinBox::valueChanged, this,
        [this](int AValue) { Options.SetSimultaneousConversions(AValue); });
    auto* simultaneous_label = new QLabel(QStringLiteral("Simultaneous conversions"), general);
    simultaneous_label->setBuddy(SpinSimultaneous);
    auto* simultaneous_row = new QHBoxLayout;
    simultaneous_row->addWidget(SpinSimultaneous);
    simultaneous_row->addWidget(simultaneous_label, 1);

    auto* general_layout = new QVBoxLayout(general);
    general_layout->addWidget(CheckBoxOverWrite);
    general_layout->addLayout(spin_row);
    general_layout->addWidget(CheckBoxAllCores);
    general_layout->addLayout(simultaneous_row);

    auto* video = new QGroupBox(QStringLiteral(" General Video Settings "), this);
    video->setObjectName(QStringLiteral("GroupBox2"));
    ComboLetterBox = new QComboBox(video);
    ComboLetterBox->setObjectName(QStringLiteral("ComboLetterBox"));
    // Editable with NoInsert, so the user can type a value, but pressing Enter does not add the
    // typed text as a new item in the bound list.
    ComboLetterBox->setEditable(true);
    ComboLetterBox->setInsertPolicy(QComboBox::NoInsert);
    // Fills the box from the controller's plLetterBox list and ties the box to that list.
    BindCombo(ComboLetterBox, Controller, plLetterBox);
    ComboAspectRatio = new QComboBox(video);
    ComboAspectRatio->setObjectName(QStringLiteral("ComboAspectRatio"));
    ComboAspectRatio->setEditable(true);
    ComboAspectRatio->setInsertPolicy(QComboBox::NoInsert);
    BindCombo(ComboAspectRatio, Controller, plAspectRatio);
    auto* video_layout = new QFormLayout(video);
    video_layout->addRow(QStringLiteral("Video Zoom : "), ComboLetterBox);
    video_layout->addRow(QStringLiteral("Video Aspect Ratio : "), ComboAspectRatio);

    Button1 = new QPushButton(QStringLiteral("Done"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // Makes Enter anywhere in the dialog press Done.
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(general);
    layout->addWidget(video);
    layout->addStretch(1);
    layout->addLayout(buttons);

    setMinimumSize(390, 351);
    resize(390, 351);
}

void TForm4::Button1Click()
{
    // Hiding rather than closing keeps the dialog object and its bindings alive for the next time
    // it is shown.
    hide();
}

void TForm4::SpinEdit1Change(int AValue)
{
    // The count goes through the controller rather than straight into Options.
    Controller.SetDropDownItems(AValue);
}

} // namespace trevalux::app
