// TFormatCombo: the output format list. It tells the window just before its
// list opens (ComboOutputFormatDropDown sets the row count then), and it
// always opens as a plain list that honours maxVisibleItems: some widget
// styles open a drop-down list as a menu-like pop-up that ignores the row
// count, and the count must hold whatever style the desktop uses.
#pragma once

#include <QComboBox>

namespace trevalux::app {

class TFormatCombo : public QComboBox {
    Q_OBJECT

public:
    explicit TFormatCombo(QWidget* AParent = nullptr);

    void showPopup() override;

signals:
    // Just before the list opens.
    void dropDown();
};

} // namespace trevalux::app
