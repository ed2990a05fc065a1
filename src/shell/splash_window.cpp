#include "shell/splash_window.h"

#include <fontconfig/fontconfig.h>

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include "forms/error_boundary.h"
#include "forms/picture.h"
#include "forms/twips.h"
#include "forms/window_role.h"
#include "shell/look.h"
#include "shell/main_window.h"
#include "shell/stored_art.h"

using forms::twipsRect;

namespace {

// A caption's text and its font as designed, bold.
struct Caption {
    const char* text;
    const char* family;
    double points;
    bool italic;

    QFont font() const { return designFont(QString::fromLatin1(family), points, true, italic); }
};

constexpr Caption kProductName{"Mellorin", "Arial", 32.25, false};
constexpr Caption kCompanyProduct{"Brelmark", "Architech", 24, true};
constexpr Caption kPlatform{"For Windows 95", "Arial", 15.75, false};
constexpr Caption kVersion{"Version 1.0", "Arial", 12, false};

const QString kLogo = QStringLiteral(":/logo.jpg");

// A caption in red on black that sizes itself to its text, keeping its left and top.
QLabel* splashLabel(QWidget* parent, const char* name, const Caption& caption, QRect place, Qt::Alignment horizontal)
{
    auto* label = new QLabel(QString::fromUtf8(caption.text), parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setGeometry(place);
    label->setFont(caption.font());
    setColours(label, kDesignRed, kDesignBlack);
    label->setAlignment(horizontal | Qt::AlignTop);
    label->adjustSize();
    return label;
}

}  // namespace

// fontconfig is thread-safe, and Qt's set-up finds its configuration loaded.
std::future<void> frmSplash::setUpFonts()
{
    return std::async(std::launch::async, [] { FcInit(); });
}

std::future<QImage> frmSplash::decodeLogo()
{
    return std::async(std::launch::async, [] { return storedImage(kLogo); });
}

frmSplash::frmSplash() : frmSplash(storedImage(kLogo)) {}

frmSplash::frmSplash(const QImage& logo, const std::function<void()>& beforeCaptions)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    forms::presentWindowsAsWindows();
    setObjectName(QStringLiteral("frmSplash"));
    setAccessibleName(QStringLiteral("Mellorin"));
    // Places follow the screen's logical DPI, so that the window grows with its fonts.
    const int dpi = forms::logicalDpi(*this);
    setFixedSize(forms::twipsSize(7590, 4710, dpi));
    setColours(this, kDesignRed, kDesignBlack);

    fraMainFrame = new QGroupBox(this);
    fraMainFrame->setObjectName(QStringLiteral("fraMainFrame"));
    fraMainFrame->setGeometry(twipsRect(120, 0, 7380, 4590, dpi));
    setColours(fraMainFrame, kDesignRed, kDesignBlack);

    Picture1 = new forms::PictureBox(fraMainFrame);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setGeometry(twipsRect(480, 1080, 1620, 2460, dpi));
    Picture1->setAutoSize(true);
    Picture1->setPicture(QPixmap::fromImage(logo));
    Picture1->setAccessibleName(QStringLiteral("Mellorin logo"));

    Timer1 = new QTimer(fraMainFrame);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(5000);
    // A coarse timer may fire 5% early: the splash stands its full five seconds.
    Timer1->setTimerType(Qt::PreciseTimer);
    // Unloading stops it; single-shot as well, so that a nested event loop (an error report
    // while Form1 loads) cannot run Timer1_Timer a second time.
    Timer1->setSingleShot(true);
    Timer1->start();

    if (beforeCaptions) beforeCaptions();
    lblProductName =
        splashLabel(fraMainFrame, "lblProductName", kProductName, twipsRect(2640, 1440, 4125, 765, dpi), Qt::AlignLeft);
    lblCompanyProduct = splashLabel(fraMainFrame, "lblCompanyProduct", kCompanyProduct,
                                    twipsRect(2640, 840, 3120, 405, dpi), Qt::AlignLeft);
    lblPlatform =
        splashLabel(fraMainFrame, "lblPlatform", kPlatform, twipsRect(4605, 2880, 2430, 360, dpi), Qt::AlignRight);
    lblVersion =
        splashLabel(fraMainFrame, "lblVersion", kVersion, twipsRect(5760, 2520, 1275, 285, dpi), Qt::AlignRight);

    wireEvents();
    Form_Load();
}

void frmSplash::wireEvents()
{
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });
}

void frmSplash::Form_Load()
{
    // Centred on the screen, and wholly on its available area where the two disagree.
    const QRect screenArea = screen()->geometry();
    forms::placeWindow(*this, screenArea.center() - rect().center());
    setVisible(true);
}

void frmSplash::Timer1_Timer()
{
    // Form1 belongs to the forms run time from here on (main unloads it at the end).
    Form1* mainWindow = nullptr;
    forms::runOrExit([&] { mainWindow = new Form1(); });
    mainWindow->setVisible(true);

    unloading_ = true;
    Timer1->stop();
    close();
    deleteLater();
    emit mainWindowShown(mainWindow);
}

void frmSplash::closeEvent(QCloseEvent* event)
{
    if (unloading_)
        event->accept();
    else
        event->ignore();
}
