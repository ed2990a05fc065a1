#include "shell/display_options.h"

#include <QByteArray>
#include <QtGlobal>

void shell::chooseDisplayOptions()
{
    // The program repaints little and often: the current time and the trackbar, four times a
    // second while a file plays. Through shared memory, every repaint of a place drawn before
    // first waits for the X server to say it has read it (a round trip, and a wake-up of the
    // UI thread and of Qt's X event thread); the few kilobytes sent over the connection need no
    // answer. What shows is the same. Qt takes any value of the variable, a user's too, for
    // "no shared memory".
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", QByteArrayLiteral("1"));
}
