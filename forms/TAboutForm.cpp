/*
 * Builds the About window in code at fixed pixel positions and handles its two actions. The
 * constructor creates the widgets as children of the dialog, which therefore frees them. The OK
 * button closes the window, and a double click on the icon, caught through an event filter, shows
 * a personal message. Both actions run inside TApplication::Guard, because exceptions must not
 * travel through Qt's event dispatch.
 */
#include "TAboutForm.h"

#include "Dialogs.h"
#include "Forms.h"
#include "TApplication.h"
#include "TEscapeOnRelease.h"
#include "TWynURLLabel.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

// Starts as null; the constructor does not set it.
TAboutForm* AboutForm = nullptr;

namespace {

const QString MakerAddress = QStringLiteral("corvanta@example.org");
const QString HomePage = QStringLiteral("https://corvanta.example.org");
// Only marked for translation here, since no translator is loaded yet when namespace-scope
// constants are initialised; tr() looks the text up when it is shown. The context has to stay
// equal to the class name for that lookup to match.
const char* const PersonalMessage =
    QT_TRANSLATE_NOOP("TAboutForm", "Thank you for using Corvanta.\nMay your mailbox bring you only good news.");

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text, const QRect& place)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(place);
    return label;
}

// The caption and the target are separate, so an e-mail link can show the bare address while its
// target carries "mailto:".
TWynURLLabel* NewLink(QWidget* parent, const char* name, const QString& text, const QString& target, const QRect& place)
{
    auto* link = new TWynURLLabel(parent);
    link->setObjectName(QLatin1String(name));
    QFont face(QStringLiteral("MS Sans Serif"));
    // The hint steers Qt to a similar face where the named family is not installed.
    face.setStyleHint(QFont::SansSerif);
    // Set in pixels like the geometry, so the text keeps fitting its rectangle whatever the
    // screen's DPI.
    face.setPixelSize(11);
    face.setUnderline(true);
    link->setFont(face);
    link->SetCaption(text);
    link->SetURLTarget(target);
    link->setGeometry(place);
    return link;
}

} // namespace

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(tr("About Corvanta"));
    // Escape closes the window on its release.
    new TEscapeOnRelease(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The positions below are absolute and no layout is used, so a change of this size also means
    // moving the button and the frame.
    setFixedSize(298, 304);
    UseFormFont(this);

    imgIcon = new QLabel(this);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setGeometry(8, 8, 32, 32);
    imgIcon->setPixmap(QIcon(QStringLiteral(":/icons/corvanta.png")).pixmap(32, 32));
    // QLabel has no double-click signal, so the dialog watches the label's events itself.
    imgIcon->installEventFilter(this);

    Label1 = NewLabel(this, "Label1", QStringLiteral("Corvanta"), QRect(52, 4, 238, 28));
    QFont heading(QStringLiteral("Times New Roman"));
    heading.setStyleHint(QFont::Serif);
    heading.setItalic(true);
    heading.setPixelSize(21);
    Label1->setFont(heading);
    Label2 = NewLabel(this, "Label2", tr("E-mail notification program."), QRect(52, 34, 238, 16));
    Label7 = NewLabel(this, "Label7", tr("Version: %1").arg(QStringLiteral(CORVANTA_VERSION)), QRect(52, 50, 238, 16));

    // Created before the labels that lie inside it: later siblings are stacked on top, so the
    // frame does not cover them or take the links' clicks.
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(8, 70, 283, 198);

    Label3 = NewLabel(this, "Label3", tr("Written by the Corvanta project."), QRect(20, 92, 260, 18));
    Label4 = NewLabel(this, "Label4", tr("Copyright \u00A9 the Corvanta developers."), QRect(20, 110, 260, 18));

    Label5 = NewLabel(this, "Label5", tr("E-mail:"), QRect(20, 214, 80, 18));
    WynURLLabel1 =
        NewLink(this, "WynURLLabel1", MakerAddress, QStringLiteral("mailto:") + MakerAddress, QRect(94, 214, 186, 18));
    Label6 = NewLabel(this, "Label6", tr("Home Page:"), QRect(20, 234, 80, 18));
    WynURLLabel2 = NewLink(this, "WynURLLabel2", HomePage, HomePage, QRect(94, 234, 186, 18));

    btnOK = new QPushButton(tr("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // Keeps a margin of 8 pixels at the right and bottom: x = 298 - 8 - 75 = 215 and y = 304 - 8 -
    // 25 = 271, just below the frame's end at 70 + 198 = 268.
    btnOK->setGeometry(298 - 8 - 75, 304 - 8 - 25, 75, 25);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, [this] { TApplication::Guard([this] { btnOKClick(); }); });

    // Centred on the screen: the owner is the hidden main form, which has no place to centre on.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TAboutForm::btnOKClick()
{
    close();
}

void TAboutForm::imgIconDblClick()
{
    ShowMessage(tr(PersonalMessage));
}

bool TAboutForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == imgIcon && event->type() == QEvent::MouseButtonDblClick) {
        TApplication::Guard([this] { imgIconDblClick(); });
        // True marks the event as handled, so the label does not receive the double click as well.
        return true;
    }
    // Everything else goes to the base class, so other events pass through unchanged.
    return QDialog::eventFilter(watched, event);
}
