#pragma once
// frmSplash: the start-up window. It stands for five seconds over a black background, then loads
// and shows the main window and unloads itself. It offers no way to close it or skip it.

#include <functional>
#include <future>

#include <QImage>
#include <QWidget>

class Form1;
class QGroupBox;
class QLabel;
class QTimer;
namespace forms {
class PictureBox;
}

class frmSplash : public QWidget {
    Q_OBJECT
public:
    // Creates the window with its controls, hidden, and runs Form_Load, which shows it. Timer1
    // counts from here. The window deletes itself when Timer1_Timer unloads it.
    frmSplash();
    // The same with its logo (the stored ":/logo.jpg") decoded beforehand; beforeCaptions runs
    // once what shows no text is built, before the captions are (it may wait for fontconfig's
    // set-up, which the rest of the window does not need).
    explicit frmSplash(const QImage& logo, const std::function<void()>& beforeCaptions = {});

    // Starts fontconfig's set-up (its configuration files and font caches, which Qt reads on the
    // first text measured otherwise) on a thread of its own. It needs no QApplication, but beside
    // the QApplication's construction it slows that down as much as it saves. Wait for it before
    // any text is measured, so that Qt's set-up does not repeat it beside it.
    static std::future<void> setUpFonts();

    // Starts decoding the logo on a thread of its own, for the constructor above; once the
    // QApplication exists, through which Qt finds its image plugins. The future's get() throws
    // error 481 "Invalid picture" when the logo cannot be read.
    static std::future<QImage> decodeLogo();

signals:
    // The splash is gone and window, loaded and shown, is the program's from now on.
    void mainWindowShown(Form1* window);

protected:
    // Closing by the user (window manager, keyboard) is refused; only Timer1_Timer unloads it.
    void closeEvent(QCloseEvent* event) override;

private:
    void wireEvents();

    void Form_Load();
    // Loads Form1 (an error there is reported and ends the program), shows it, unloads the splash.
    void Timer1_Timer();

    QGroupBox* fraMainFrame = nullptr;
    forms::PictureBox* Picture1 = nullptr;
    QTimer* Timer1 = nullptr;
    QLabel* lblProductName = nullptr;
    QLabel* lblCompanyProduct = nullptr;
    QLabel* lblPlatform = nullptr;
    QLabel* lblVersion = nullptr;
    bool unloading_ = false;
};
