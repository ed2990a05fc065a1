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

QImage storedImage(const QString& name)
{
    registerStoredArt();
    QImage picture(name);
    if (picture.isNull())
        throw automation::RuntimeError::withDetail(automation::err::InvalidPicture, name.toStdString());
    return picture;
}

QPixmap storedPicture(const QString& name) { return QPixmap::fromImage(storedImage(name)); }
