// Shows the splash and the main window on the current platform (offscreen by default) and
// writes each to a PNG file in a folder, then walks the main window through a user's session
// and writes a picture at each step: mellorin-splash.png, mellorin-main.png, then
// mellorin-1-no-type.png, -2-all-types.png, -3-file-opened.png, -4-playing.png, -5-ended.png,
// then goes round the controls with the Tab key: mellorin-6-focus-<control>.png.
// Usage: app_screenshots [folder], default /tmp. The main window hosts the real media control
// from the build's controls folder; sound goes to the SDL driver SDL_AUDIODRIVER names.

#include <filesystem>
#include <iostream>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <sndfile.h>

#include "forms/control_site.h"
#include "forms/lists.h"
#include "hostfs/drives.h"
#include "shell/main_window.h"
#include "shell/splash_window.h"
#include "listed.h"
#include "sound_files.h"

namespace {

bool save(QWidget* window, const QString& file)
{
    QApplication::processEvents();
    const bool saved = window->grab().save(file);
    std::cout << (saved ? "wrote " : "could not write ") << file.toStdString() << '\n';
    return saved;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp");
    forms::ControlSite::addLibraryPath(MELLORIN_CONTROLS_BUILD_DIR);

    auto* splash = new frmSplash();
    bool saved = save(splash, folder + QStringLiteral("/mellorin-splash.png"));
    delete splash;

    Form1 form;
    form.show();
    saved = save(&form, folder + QStringLiteral("/mellorin-main.png")) && saved;

    // A session: a folder of sounds, every type, one file clicked and played to its end.
    testsupport::TempDir root;
    const auto sounds = root / "Sounds";
    std::filesystem::create_directories(sounds);
    testsupport::writeSound(sounds / "chime.wav", {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
                            testsupport::sine(44100 * 3 / 2, 2, 44100, 440));
    testsupport::writeSound(sounds / "bell.au", {SF_FORMAT_AU | SF_FORMAT_ULAW, 8000, 1},
                            testsupport::sine(8000, 1, 8000, 660));
    testsupport::writeText(sounds / "notes.txt", "not a sound");
    auto* dirs = form.findChild<forms::DirListBox*>(QStringLiteral("DirList"));
    auto* files = form.findChild<forms::FileListBox*>(QStringLiteral("Filelist"));
    dirs->setPath(hostfs::hostDrives().toDrivePath(sounds));
    if (!testsupport::listedTogether(*dirs, *files)) return 1;
    saved = save(&form, folder + QStringLiteral("/mellorin-1-no-type.png")) && saved;

    auto* combo = form.findChild<QComboBox*>(QStringLiteral("Combo1"));
    for (int i = 0; i < 4; ++i) QTest::keyClick(combo, Qt::Key_Down);
    if (!testsupport::listed(*files)) return 1;
    saved = save(&form, folder + QStringLiteral("/mellorin-2-all-types.png")) && saved;

    const auto chime = files->findItems(QStringLiteral("chime.wav"), Qt::MatchExactly);
    if (chime.size() != 1) return 1;
    QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualItemRect(chime[0]).center());
    // The control opens it on a worker; the labels follow its answer.
    auto* file = form.findChild<QLabel*>(QStringLiteral("lblfile"));
    if (!QTest::qWaitFor([&] { return file->text().endsWith(QStringLiteral("chime.wav")); }, 5000)) return 1;
    saved = save(&form, folder + QStringLiteral("/mellorin-3-file-opened.png")) && saved;

    for (auto* button : form.findChildren<QToolButton*>())
        if (button->accessibleName() == QStringLiteral("Play")) QTest::mouseClick(button, Qt::LeftButton);
    QTest::qWait(700);
    saved = save(&form, folder + QStringLiteral("/mellorin-4-playing.png")) && saved;

    auto* time = form.findChild<QLabel*>(QStringLiteral("lbltime"));
    const bool ended = QTest::qWaitFor([&] { return time->text() == QStringLiteral("1.5"); }, 5000);
    if (!ended) std::cout << "the sound did not reach its end within 5 s\n";
    saved = save(&form, folder + QStringLiteral("/mellorin-5-ended.png")) && saved && ended;

    form.activateWindow();
    QApplication::setActiveWindow(&form);
    // The media control's own buttons come one after another: one picture for the control.
    QStringList visited;
    for (int step = 0; step < 16 && QApplication::focusWidget(); ++step) {
        QWidget* control = QApplication::focusWidget();
        while (control->parentWidget() && control->parentWidget() != &form) control = control->parentWidget();
        if (!visited.contains(control->objectName())) {
            visited << control->objectName();
            saved = save(&form, folder + QStringLiteral("/mellorin-6-focus-") + control->objectName() +
                                    QStringLiteral(".png")) &&
                    saved;
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return saved ? 0 : 1;
}
