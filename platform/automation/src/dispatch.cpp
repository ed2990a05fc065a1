/*
 * Gives both interfaces' destructors their one definition, in the platform library.
 */
#include "automation/dispatch.h"

namespace automation {

EventSink::~EventSink() = default;
Dispatch::~Dispatch() = default;

}  // namespace automation
