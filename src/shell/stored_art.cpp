#include "shell/stored_art.h"

#include "automation/runtime_error.h"

// Registers the resource data; referencing it here also keeps the linker from dropping it when
// the data sits in a static library that nothing else refers to. Q_INIT_RESOURCE declares a
// global function, so this may not sit in a namespace.
static void registerStoredArt()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)registered;
}

namespace {

// Error 481, naming the picture.
automation::RuntimeError invalidPicture(const QString& name)
{
    return automation::RuntimeError(
        automation::err::InvalidPicture,
        automation::standardDescription(automation::err::InvalidPicture) + ": " + name.toStdString());
}

}  // namespace

QPixmap storedPicture(const QString& name)
{
    registerStoredArt();
    QPixmap picture(name);
    if (picture.isNull()) throw invalidPicture(name);
    return picture;
}

QImage storedImage(const QString& name)
{
    registerStoredArt();
    QImage picture(name);
    if (picture.isNull()) throw invalidPicture(name);
    return picture;
}
