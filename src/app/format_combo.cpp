#include "app/format_combo.h"

namespace trevalux::app {

TFormatCombo::TFormatCombo(QWidget* AParent)
    : QComboBox(AParent)
{
    // The style-sheet property that makes every style open the plain list
    // whose height follows maxVisibleItems.
    setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
}

void TFormatCombo::showPopup()
{
    emit dropDown();
    QComboBox::showPopup();
}

} // namespace trevalux::app
