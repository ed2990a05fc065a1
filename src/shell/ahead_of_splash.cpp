/*
 * Two std::async tasks leave their results in futures; get() empties a future, so valid() tells
 * whether one is still to be collected.
 */
#include "shell/ahead_of_splash.h"

#include <fontconfig/fontconfig.h>

#include "shell/stored_art.h"

namespace shell {
namespace {

const QString kLogo = QStringLiteral(":/logo.jpg");

}  // namespace

// fontconfig is thread-safe; Qt's own FcInit later finds the configuration loaded.
AheadOfSplash::AheadOfSplash() : fonts_(std::async(std::launch::async, [] { FcInit(); })) {}

AheadOfSplash::~AheadOfSplash()
{
    if (fonts_.valid()) fonts_.wait();
    if (logo_.valid()) logo_.wait();
}

void AheadOfSplash::decodeLogo() { logo_ = std::async(std::launch::async, [] { return storedImage(kLogo); }); }

void AheadOfSplash::waitForFonts()
{
    // A second call finds the future empty and returns at once.
    if (fonts_.valid()) fonts_.get();
}

QImage AheadOfSplash::logo()
{
    // get() rethrows here whatever the decode threw on its thread.
    return logo_.valid() ? logo_.get() : storedImage(kLogo);
}

}  // namespace shell
