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

    // Waits for both and gives the logo (decoded here when decodeLogo was not called), so that
    // the splash's first text finds fontconfig ready rather than setting it up a second time.
    // Error 481 "Invalid picture" when the logo cannot be read. Once, on the UI thread.
    QImage logo();

private:
    std::future<void> fonts_;
    std::future<QImage> logo_;
};

}  // namespace shell
