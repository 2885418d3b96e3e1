// TFormAbout: the about window. Names the product and its version and opens
// the maker's web site and a mail to its support with the desktop's own
// handlers. Created once at start-up, shown modally by "Help" -> "About".
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace trevalux::app {

class TFormAbout : public QDialog {
    Q_OBJECT

public:
    explicit TFormAbout(QWidget* AParent = nullptr);

    // "Visit Quillon Software Website" and "Contact Support Department".
    void Label2Click();
    void Label3Click();

private:
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* SpeedButton1 = nullptr;
};

} // namespace trevalux::app
