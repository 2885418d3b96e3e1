/*
 * Builds the about dialog in code: a row with the icon, name and version, a sunken separator, two
 * link labels and an OK button, stacked vertically. Each link's linkActivated signal runs a click
 * handler that hands a fixed URL to QDesktopServices, and OK accepts the dialog.
 */
#include "app/form_about.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/product_links.h"

namespace trevalux::app {

namespace {

// Wraps the escaped text in an anchor with a dummy href. Clicking it only emits linkActivated,
// which the caller connects to its own handler, so the href itself is never opened.
QLabel* LinkLabel(const QString& AName, const QString& AText, QWidget* AParent)
{
    auto* label = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(AText.toHtmlEscaped()), AParent);
    label->setObjectName(AName);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

} // namespace

// The window stays on top and gets a fixed-size frame hint. setSizeGripEnabled(false) below also
// removes the resize grip.
TFormAbout::TFormAbout(QWidget* AParent)
    : QDialog(AParent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("About"));
    setModal(true);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("Image1"));
    // The SVG resource is rendered at 32x32, and the label is fixed to that same size.
    icon->setPixmap(QIcon(QStringLiteral(":/trevalux/icon.svg")).pixmap(32, 32));
    icon->setFixedSize(32, 32);

    auto* name = new QLabel(QStringLiteral("Trevalux"), this);
    name->setObjectName(QStringLiteral("LabelProduct"));
    // This bold copy of the label font is reused for the OK button.
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto* version = new QLabel(kProductVersionText, this);
    version->setObjectName(QStringLiteral("LabelVersion"));

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("Bevel1"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    Label2 = LinkLabel(QStringLiteral("Label2"), QStringLiteral("Visit Quillon Software Website"), this);
    Label3 = LinkLabel(QStringLiteral("Label3"), QStringLiteral("Contact Support Department"), this);
    // The lambdas ignore the dummy href that linkActivated passes.
    connect(Label2, &QLabel::linkActivated, this, [this] { Label2Click(); });
    connect(Label3, &QLabel::linkActivated, this, [this] { Label3Click(); });

    SpeedButton1 = new QPushButton(QStringLiteral("OK"), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setFont(bold);
    // As the default button, OK also answers Enter and closes the dialog with accept.
    SpeedButton1->setDefault(true);
    connect(SpeedButton1, &QPushButton::clicked, this, &QDialog::accept);

    auto* head = new QHBoxLayout;
    head->addWidget(icon, 0, Qt::AlignTop);
    head->addSpacing(12);
    auto* names = new QVBoxLayout;
    names->addWidget(name);
    names->addWidget(version);
    head->addLayout(names, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(SpeedButton1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->addLayout(head);
    layout->addSpacing(8);
    layout->addWidget(line);
    layout->addSpacing(8);
    layout->addWidget(Label2);
    layout->addWidget(Label3);
    layout->addStretch(1);
    layout->addLayout(buttons);

    // The designed client area, larger only where the desktop font needs it.
    setMinimumSize(359, 244);
    resize(359, 244);
    setSizeGripEnabled(false);
}

void TFormAbout::Label2Click()
{
    QDesktopServices::openUrl(QUrl(kWebsiteUrl));
}

void TFormAbout::Label3Click()
{
    QDesktopServices::openUrl(QUrl(kSupportMailUrl));
}

} // namespace trevalux::app
