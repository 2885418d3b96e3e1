// TForm4: the options dialog, "Additional Options". Overwriting of existing
// outputs, the rows the open format list shows, whether conversions use all
// processor cores and how many rows convert at once, the video zoom and the
// aspect ratio. Not modal and kept above the main window; every change takes
// effect at once (there is no cancel), "Done" hides it.
//
// Its two lists show the same controller lists as the main window's hidden
// "Video Zoom" and "Aspect Ratio" lists, which the conversion reads.
//
// Created once at start-up after the about window; its creation loads the
// saved settings into both windows. UI thread only.
#pragma once

#include <functional>

#include <QDialog>

#include "shell/profile_controller.h"
#include "shell/settings_store.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

namespace trevalux::app {

class TForm4 : public QDialog {
    Q_OBJECT

public:
    // ALoadSettings restores the saved settings into the options and the
    // controller (and the main window's controls); it runs before this
    // dialog takes over the values.
    TForm4(TProfileController& AController, TAppOptions& AOptions, const std::function<void()>& ALoadSettings,
        QWidget* AParent = nullptr);

    void Button1Click();
    void SpinEdit1Change(int AValue);

private:
    TProfileController& Controller;
    TAppOptions& Options;
    QCheckBox* CheckBoxOverWrite = nullptr;
    QSpinBox* SpinEdit1 = nullptr;
    QCheckBox* CheckBoxAllCores = nullptr; // "Use all processor cores"
    QSpinBox* SpinSimultaneous = nullptr; // "Simultaneous conversions"
    QComboBox* ComboLetterBox = nullptr;
    QComboBox* ComboAspectRatio = nullptr;
    QPushButton* Button1 = nullptr;
};

} // namespace trevalux::app
