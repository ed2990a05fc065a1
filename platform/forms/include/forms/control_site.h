#pragma once
// The site that hosts an automation control on a window. The control is created by class name
// from the control libraries (plugins in the controls folder beside the program or in the
// installed library folder) or from classes registered in-process; the site places it, forwards
// dispatch calls to it and owns the extender properties, such as ToolTipText.

#include <functional>
#include <memory>
#include <span>
#include <string>

#include <QWidget>
#include <QtPlugin>

#include "automation/dispatch.h"

#include "platform_export.h"

namespace forms {

// What a control library provides for each of its classes: a widget that is also the
// control's dispatch interface.
class PLATFORM_EXPORT HostedControl : public QWidget, public automation::Dispatch {
public:
    using QWidget::QWidget;
    ~HostedControl() override;
};

// The interface a control library's plugin object implements.
class PLATFORM_EXPORT ControlFactory {
public:
    virtual ~ControlFactory();
    // nullptr for a class this library does not provide.
    virtual HostedControl* create(const QString& className, QWidget* parent) = 0;
};

// Extender property: the tip shown when the pointer rests on the control (text).
inline constexpr automation::DispId kToolTipTextId = 0x8001004A;

class PLATFORM_EXPORT ControlSite : public QWidget, public automation::Dispatch, private automation::EventSink {
    Q_OBJECT
public:
    // Error 429 "ActiveX component can't create object" when no library provides className.
    ControlSite(const std::string& className, QWidget* parent);
    ~ControlSite() override;

    automation::Variant get(automation::DispId id) override;
    void put(automation::DispId id, const automation::Variant& value) override;
    // The site is the control's own sink. This installs one more sink, the host's, which
    // receives every event after the handlers connected with onEvent, inside the error boundary
    // as they are; nullptr removes it.
    void advise(automation::EventSink* sink) override;

    // Runs handler inside the error boundary whenever the control raises event index.
    void onEvent(int index, std::function<void(std::span<const automation::Variant>)> handler);

    HostedControl& control() { return *control_; }

    // Classes of the process's own, looked up before the libraries; for tests and embedding.
    using Creator = std::function<HostedControl*(QWidget* parent)>;
    static void registerClass(const std::string& className, Creator creator);
    // Another folder to look for control libraries in, before the default ones.
    static void addLibraryPath(const std::string& folder);

private:
    void onEvent(int index, std::span<const automation::Variant> args) override;

    struct Impl;
    std::unique_ptr<Impl> impl_;
    HostedControl* control_ = nullptr;
};

}  // namespace forms

#define MELLORIN_CONTROL_FACTORY_IID "org.brelmark.Mellorin.ControlFactory/1.0"
Q_DECLARE_INTERFACE(forms::ControlFactory, MELLORIN_CONTROL_FACTORY_IID)
