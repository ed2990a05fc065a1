#pragma once
// A call from the bus is outside input, run outside the window's own event procedures: its
// answer is all that may leave it. Nothing thrown reaches Qt D-Bus's dispatch or Qt's event
// loop, and nothing a call runs waits for the user (a report's box) before it is answered.

#include <functional>
#include <string>

#include <QDBusMessage>

namespace desktop {

// The program's own connection to the session bus, on which the calls come and are answered.
inline constexpr const char* kBusConnectionName = "mellorin";

// Runs work for the call. What it throws (a RuntimeError as it is, anything else as error 51)
// becomes the call's error reply, org.freedesktop.DBus.Error.Failed with the report's text, and
// is reported in the window once the call has been answered, as the error boundary reports an
// event procedure's (the first of those that fail before it is shown). UI thread only.
void answerCall(const QDBusMessage& call, const std::function<void()>& work);

// Answers a call whose input is refused (a URI handedUri refused) with an error naming why
// (InvalidArgs), so that the sender hears it and the running program shows nothing.
void refuseCall(const QDBusMessage& call, const std::string& why);

// A property read for the bus: read's value, or fallback where it throws. Never reports and
// never waits: a client polls properties, and nothing the user sees may come of it.
template <typename T>
T readForBus(T fallback, const std::function<T()>& read) noexcept
{
    try {
        return read();
    } catch (...) {
        return fallback;
    }
}

}  // namespace desktop
