// Binds a drop-down list of a window to one list of the profile controller.
//
// The combo box shows the controller's list model and follows its selection;
// a pick (or, for a list that accepts typed text, an edit) goes back through
// the controller, which runs whatever the pick means (format selection,
// quality presets) and publishes the result to every combo box bound to the
// same list. The enabled state is left to the window, which combines the
// list's own flag with the run state.
#pragma once

#include "shell/profile_controller.h"

class QComboBox;

namespace trevalux::app {

void BindCombo(QComboBox* ACombo, TProfileController& AController, TProfileList AList);

} // namespace trevalux::app
