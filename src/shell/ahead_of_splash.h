#pragma once
// What the splash needs that nothing else is waited for, made on threads of its own while the UI
// thread builds the QApplication and asks the session bus: fontconfig's set-up (its configuration
// files and font caches, read on the first text measured otherwise: milliseconds) and the logo's
// decode (Qt's JPEG plugin found, loaded and run).

#include <future>

#include <QImage>

namespace shell {

class AheadOfSplash {
public:
    // Starts fontconfig's set-up, which needs no QApplication: before it, to run beside it.
    AheadOfSplash();
    // Waits for whatever is still running.
    ~AheadOfSplash();
    AheadOfSplash(const AheadOfSplash&) = delete;
    AheadOfSplash& operator=(const AheadOfSplash&) = delete;

    // Starts the logo's decode; once the QApplication exists, through which Qt finds its image
    // plugins.
    void decodeLogo();

    // Waits for fontconfig's set-up, so that Qt's, on the first text measured, finds it done
    // rather than doing it a second time beside it.
    void waitForFonts();

    // Waits for the logo's decode and gives the logo (decoded here when decodeLogo was not
    // called). Error 481 "Invalid picture" when it cannot be read. Once, on the UI thread.
    QImage logo();

private:
    std::future<void> fonts_;
    std::future<QImage> logo_;
};

}  // namespace shell
