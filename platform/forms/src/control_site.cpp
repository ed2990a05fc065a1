/*
 * Hosts one control, made by class name, inside a widget that adds a tool tip and event delivery.
 * Construction asks the registered creators first and only then the control libraries on disk, and
 * throws when no control results. Property reads and writes pass through to the control, except
 * the tool tip text, which the site keeps itself. Events come back from the control through the
 * indexed onEvent, which runs the connected handlers and then the outer sink. Creators and added
 * folders are shared by the whole process, so they must be in place before the sites that need
 * them are built.
 */
#include "forms/control_site.h"

#include <map>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QVBoxLayout>

#include "automation/runtime_error.h"
#include "forms/error_boundary.h"
#include "forms/plain_text.h"

namespace forms {

using automation::RuntimeError;

HostedControl::~HostedControl() = default;
ControlFactory::~ControlFactory() = default;
namespace err = automation::err;

namespace {

struct Registry {
    std::map<std::string, ControlSite::Creator> classes;
    QStringList folders;
};

Registry& registry()
{
    // Built on first use, so that registering a class works even from another source file's static
    // initialisation.
    static Registry instance;
    return instance;
}

// Where control libraries are looked for, in order: the folders added by the process, the
// controls folder beside the program (the build tree), then the installed library folder.
QStringList libraryFolders()
{
    const QString program = QCoreApplication::applicationDirPath();
    // A copy: the standard folders appended below never enter the registry.
    QStringList folders = registry().folders;
    folders << program + QStringLiteral("/controls") << program + QStringLiteral("/../" MELLORIN_CONTROLS_INSTALL_DIR)
            << program + QStringLiteral("/../lib/" MELLORIN_LIBRARY_ARCHITECTURE "/mellorin/controls")
            << program + QStringLiteral("/../lib/mellorin/controls");
    // With the program in /opt/app/bin, the last folder becomes /opt/app/lib/mellorin/controls.
    // Cleaned paths let two spellings of one folder compare equal, and the first keeps its place.
    for (QString& folder : folders) folder = QDir::cleanPath(folder);
    folders.removeDuplicates();
    return folders;
}

// Loads only the library whose metadata lists className. why collects the reasons libraries
// that list it could not provide it.
HostedControl* createFromLibraries(const QString& className, QWidget* parent, QStringList& why)
{
    for (const QString& folder : libraryFolders()) {
        const QDir dir(folder);
        for (const QFileInfo& file : dir.entryInfoList(QDir::Files, QDir::Name)) {
            if (!QLibrary::isLibrary(file.fileName())) continue;
            // The metadata is read without loading the library; instance() below loads it. The
            // loader's destructor does not unload it, so the control's code stays in memory after
            // the return.
            QPluginLoader loader(file.absoluteFilePath());
            const QJsonObject meta = loader.metaData();
            if (meta.value(QStringLiteral("IID")).toString() != QStringLiteral(MELLORIN_CONTROL_FACTORY_IID)) continue;
            const QJsonArray classes =
                meta.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("classes")).toArray();
            if (!classes.contains(className)) continue;
            auto* factory = qobject_cast<ControlFactory*>(loader.instance());
            if (!factory) {
                why << loader.errorString();
                continue;
            }
            // The first factory to return a control wins, by folder order and then by file name; a
            // null moves the search on.
            if (HostedControl* control = factory->create(className, parent)) return control;
            why << file.fileName() + QStringLiteral(" declined to create it");
        }
    }
    return nullptr;
}

}  // namespace

struct ControlSite::Impl {
    std::string toolTip;
    using Handler = std::function<void(std::span<const automation::Variant>)>;
    // Shared, so that each handler keeps one address, by which the error boundary knows it.
    std::map<int, std::vector<std::shared_ptr<const Handler>>> handlers;
    automation::EventSink* sink = nullptr;
};

ControlSite::ControlSite(const std::string& className, QWidget* parent)
    : QWidget(parent), impl_(std::make_unique<Impl>())
{
    QStringList why;
    bool searched = false;
    // A registered class hides the libraries: if its creator returns null, no search follows and
    // the error carries the bare class name.
    if (const auto known = registry().classes.find(className); known != registry().classes.end()) {
        control_ = known->second(this);
    } else {
        control_ = createFromLibraries(QString::fromStdString(className), this, why);
        searched = true;
    }
    if (!control_) {
        std::string detail = className;
        if (!why.isEmpty())
            detail += " (" + why.join(QStringLiteral("; ")).toStdString() + ")";
        else if (searched)
            detail += " (no control library providing it was found in " +
                      libraryFolders().join(QStringLiteral(", ")).toStdString() + ")";
        throw RuntimeError::withDetail(err::CantCreateObject, detail);
    }
    control_->setParent(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(control_);
    control_->advise(this);
}

ControlSite::~ControlSite()
{
    // The control goes first, while the site that hears its events is still whole.
    control_->advise(nullptr);
    // Deleting it here also takes it out of the site's children, so the QWidget destructor does
    // not delete it again.
    delete control_;
}

automation::Variant ControlSite::get(automation::DispId id)
{
    if (id == kToolTipTextId) return impl_->toolTip;
    return control_->get(id);
}

void ControlSite::put(automation::DispId id, const automation::Variant& value)
{
    if (id != kToolTipTextId) return control_->put(id, value);
    impl_->toolTip = automation::toText(value);
    const QString tip = QString::fromUtf8(impl_->toolTip);
    // The tip is what the control reports, often a file's name: shown as it is.
    for (QWidget* shown : {static_cast<QWidget*>(control_), static_cast<QWidget*>(this)}) {
        shown->setToolTip(tip);
        showToolTipAsPlainText(shown);
    }
}

void ControlSite::advise(automation::EventSink* sink) { impl_->sink = sink; }

void ControlSite::onEvent(int index, std::function<void(std::span<const automation::Variant>)> handler)
{
    impl_->handlers[index].push_back(std::make_shared<const Impl::Handler>(std::move(handler)));
}

// Each handler runs in its own error boundary, so an error thrown by one does not keep the later
// handlers or the sink from hearing the event.
void ControlSite::onEvent(int index, std::span<const automation::Variant> args)
{
    if (const auto found = impl_->handlers.find(index); found != impl_->handlers.end()) {
        // A copy, so that a handler may connect further handlers.
        const auto handlers = found->second;
        for (const auto& handler : handlers) runEventProcedure(handler.get(), [&] { (*handler)(args); });
    }
    // Read after the handlers, so a sink that one of them sets or clears counts for this very
    // event.
    if (impl_->sink) runEventProcedure(impl_->sink, [&] { impl_->sink->onEvent(index, args); });
}

void ControlSite::registerClass(const std::string& className, Creator creator)
{
    // A second registration under the same name replaces the first; sites already built keep their
    // control.
    registry().classes[className] = std::move(creator);
}

void ControlSite::addLibraryPath(const std::string& folder) { registry().folders << QString::fromStdString(folder); }

}  // namespace forms
