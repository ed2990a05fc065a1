// The displays that follow playback: the current time and the speaker picture.

#include <array>

#include <QLabel>

#include "automation/variant.h"
#include "forms/control_site.h"
#include "forms/picture.h"
#include "playback/media_control.h"
#include "shell/main_window.h"
#include "shell/stored_art.h"

namespace {

constexpr std::array<const char*, 5> kFrameFiles = {"snd0.bmp", "snd1.bmp", "snd2.bmp", "snd3.bmp", "snd4.bmp"};
// A speaker frame is a small picture, quick to decode: a file larger than these (in bytes,
// pixels or JPEG scans) is no frame, and would cost memory and time on every position change.
constexpr forms::PictureLimits kFrameLimits{5 * 1024 * 1024, QSize(1024, 1024), 100};

// Gives the speaker a frame, read from the working directory on every use so that a user's own
// frames beside the program take effect; the stored copy where that file is missing (its folder
// too), unreadable, too large, or no regular file. Read off the UI thread: the speaker gets it
// as soon as it is read, and the frames asked for in one event come in order.
void showFrame(forms::PictureBox& speaker, std::size_t frame)
{
    // The stored copies never change: each is made once, not on every position change.
    static std::array<QPixmap, kFrameFiles.size()> stored;
    if (stored[frame].isNull())
        stored[frame] = storedPicture(QStringLiteral(":/frames/") + QString::fromLatin1(kFrameFiles[frame]));
    speaker.loadPicture(kFrameFiles[frame], kFrameLimits, stored[frame]);
}

// What a screen reader hears of the speaker. Qt tells it of every description set, changed or
// not: set only a change, rather than four times a second while playing.
void describeSpeaker(QWidget& speaker, const QString& state)
{
    if (speaker.accessibleDescription() != state) speaker.setAccessibleDescription(state);
}

}  // namespace

void Form1::MciMidi_PositionChange()
{
    MediaControl media(*MciMidi);
    lbltime->setText(QString::fromStdString(automation::numberText(media.positionText() / 1000.0)));
    imganim();
}

void Form1::imganim()
{
    MediaControl media(*MciMidi);
    // Both tests are made on reads of their own, as the control reports them one after another.
    const std::int32_t first = media.position();
    const std::int32_t second = media.position();
    const std::int32_t length = media.length();
    // A file that ends before the length it stated (cut short, or shrinking as it played) is
    // as long as what it held: the control's length says so once play reaches its end, and the
    // total time follows it.
    lbltottime->setText(QString::fromStdString(automation::numberText(length / 1000.0)));
    if (first == 0 || second == length) {
        showFrame(*PicIcon, 0);
        describeSpeaker(*PicIcon, QStringLiteral("Idle"));
        return;
    }
    for (std::size_t frame = 1; frame < kFrameFiles.size(); ++frame) showFrame(*PicIcon, frame);
    // The frames show play between start and end; a screen reader hears whether it moves.
    const bool paused = media.mode() == mci::Mode::Paused;
    describeSpeaker(*PicIcon, paused ? QStringLiteral("Paused") : QStringLiteral("Playing"));
}
