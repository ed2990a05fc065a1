#pragma once
// A late-bound interface: properties read and written by dispatch id, events delivered by their
// index in the object's event set. Every call is made on the user-interface thread. The
// destructors are out of line so that each interface's identity lives in the platform library
// alone, whichever control library implements it.

#include <cstdint>
#include <span>

#include "automation/variant.h"

#include "platform_export.h"

namespace automation {

using DispId = std::uint32_t;

class PLATFORM_EXPORT EventSink {
public:
    virtual ~EventSink();
    // index counts from 0 in the source's event set. May throw RuntimeError; the source lets it
    // pass back to whoever made it raise the event.
    virtual void onEvent(int index, std::span<const Variant> args) = 0;
};

class PLATFORM_EXPORT Dispatch {
public:
    virtual ~Dispatch();
    // Unknown ids are error 438 "Object doesn't support this property or method".
    virtual Variant get(DispId id) = 0;
    virtual void put(DispId id, const Variant& value) = 0;
    // One sink at a time; nullptr stops delivery. The sink must outlive its connection.
    virtual void advise(EventSink* sink) = 0;
};

}  // namespace automation
