/*
 * Checks how a ControlSite stands between its owner and the control it hosts: properties go
 * through it to the control, events come back through it to handlers and an outer sink, and errors
 * thrown by handlers stop there. Most tests host a small CounterControl, registered once for the
 * suite, in which a put raises an event. The last test finds its control in a library folder
 * instead. Registered classes and added folders belong to ControlSite itself and not to one site,
 * so they outlast the test that adds them.
 */
#include <gtest/gtest.h>

#include <QLayout>

#include "automation/runtime_error.h"
#include "forms/control_site.h"
#include "recording_reporter.h"
#include "sound_files.h"
#include "error_of.h"

using automation::RuntimeError;
using automation::Variant;

namespace {

constexpr automation::DispId kValueId = 1;
constexpr automation::DispId kFireId = 2;  // put raises event 1 with the value

// A control of the test's own: one property, and an event raised on every change of it.
class CounterControl : public forms::HostedControl {
public:
    using HostedControl::HostedControl;

    // Only kValueId can be read. Other ids, kFireId among them, throw NotSupported, which the
    // tests see as error 438.
    Variant get(automation::DispId id) override
    {
        if (id != kValueId) throw RuntimeError(automation::err::NotSupported);
        return value_;
    }

    void put(automation::DispId id, const Variant& value) override
    {
        // The value is converted and stored before the event goes out, so a handler that reads it
        // back gets the new one. If the conversion throws, the old value stays and no event is
        // raised. Putting an equal value raises the event again.
        if (id == kValueId) {
            value_ = automation::toInt32(value);
            raise(0, {Variant(value_)});
        } else if (id == kFireId) {
            // Passed on unconverted and not stored, so a string arrives at the sink as a string.
            raise(1, {value});
        } else {
            throw RuntimeError(automation::err::NotSupported);
        }
    }

    // Holds one sink, not owned: a new one replaces the last, and null silences the control.
    void advise(automation::EventSink* sink) override { sink_ = sink; }
    automation::EventSink* sink() const { return sink_; }

private:
    void raise(int index, std::vector<Variant> args)
    {
        if (sink_) sink_->onEvent(index, args);
    }

    std::int32_t value_ = 0;
    automation::EventSink* sink_ = nullptr;
};

class Events : public automation::EventSink {
public:
    void onEvent(int index, std::span<const Variant> args) override
    {
        // The span is only borrowed for the length of the call, so the arguments are copied.
        seen.push_back({index, std::vector<Variant>(args.begin(), args.end())});
    }
    std::vector<std::pair<int, std::vector<Variant>>> seen;
};

class ControlSiteTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        forms::ControlSite::registerClass("Test.Counter", [](QWidget* parent) { return new CounterControl(parent); });
    }
    // The sites are locals of the tests with this as their parent. They are destroyed first and
    // leave its list of children, so the window doesn't delete them a second time.
    QWidget window;
};

}  // namespace

TEST_F(ControlSiteTest, ForwardsPropertiesToTheControl)
{
    forms::ControlSite site("Test.Counter", &window);
    auto& control = dynamic_cast<CounterControl&>(site.control());
    EXPECT_EQ(control.parentWidget(), &site);

    site.put(kValueId, Variant(std::string("41")));
    // The text "41" was converted by the control, and both ways of reading give the number.
    EXPECT_EQ(control.get(kValueId), Variant(41));
    EXPECT_EQ(site.get(kValueId), Variant(41));
    // An id unknown to the control: its error passes through the site unchanged.
    EXPECT_EQ(errorOf([&] { site.get(77); }), 438);
    EXPECT_EQ(errorOf([&] { site.put(77, Variant(1)); }), 438);
}

TEST_F(ControlSiteTest, OwnsTheToolTipText)
{
    forms::ControlSite site("Test.Counter", &window);
    EXPECT_EQ(site.get(forms::kToolTipTextId), Variant(std::string()));
    // The control itself knows no such property: a forwarded put would be error 438.
    site.put(forms::kToolTipTextId, Variant(std::string("LOUD.WAV")));
    EXPECT_EQ(site.get(forms::kToolTipTextId), Variant(std::string("LOUD.WAV")));
    EXPECT_EQ(site.toolTip(), QStringLiteral("LOUD.WAV"));
    EXPECT_EQ(site.control().toolTip(), QStringLiteral("LOUD.WAV"));
    // A number is turned into text before it becomes the tooltip.
    site.put(forms::kToolTipTextId, Variant(2.5));
    EXPECT_EQ(site.control().toolTip(), QStringLiteral("2.5"));
}

TEST_F(ControlSiteTest, RunsHandlersInsideTheErrorBoundary)
{
    RecordingReporter reporter;
    forms::ControlSite site("Test.Counter", &window);
    std::vector<std::string> calls;
    site.onEvent(0, [&](std::span<const Variant> args) {
        calls.push_back("first " + automation::toText(args[0]));
        throw RuntimeError(53);
    });
    // A second handler for the same event, to show that the first one's error doesn't keep it from
    // running.
    site.onEvent(0, [&](std::span<const Variant> args) { calls.push_back("second " + automation::toText(args[0])); });
    Events outer;
    // The outer sink is set on the site, not on the control, and receives events besides the
    // handlers.
    site.advise(&outer);

    // The error stays in the boundary: the put that raised the event returns normally.
    site.put(kValueId, Variant(7));
    EXPECT_EQ(calls, (std::vector<std::string>{"first 7", "second 7"}));
    EXPECT_EQ(reporter.numbers(), std::vector<int>{53});
    ASSERT_EQ(outer.seen.size(), 1u);
    EXPECT_EQ(outer.seen[0].first, 0);

    // An event without handlers reaches only the sink.
    site.put(kFireId, Variant(std::string("x")));
    // Still the two calls of event 0, since both handlers were added for that index only.
    EXPECT_EQ(calls.size(), 2u);
    ASSERT_EQ(outer.seen.size(), 2u);
    EXPECT_EQ(outer.seen[1], (std::pair<int, std::vector<Variant>>{1, {Variant(std::string("x"))}}));
}

TEST_F(ControlSiteTest, ControlFillsTheSite)
{
    forms::ControlSite site("Test.Counter", &window);
    site.resize(161, 25);
    window.show();
    // Lays the control out now; otherwise the layout could wait for the event loop, which this
    // test doesn't run.
    site.layout()->activate();
    EXPECT_EQ(site.control().geometry(), QRect(0, 0, 161, 25));
}

TEST_F(ControlSiteTest, UnknownClassIs429NamingTheClass)
{
    try {
        forms::ControlSite site("Nobody.Knows", &window);
        FAIL() << "created a control of an unknown class";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), 429);
        EXPECT_NE(e.description().find("ActiveX component can't create object"), std::string::npos);
        EXPECT_NE(e.description().find("Nobody.Knows"), std::string::npos);
    }
    // The constructor threw, so unwinding must have taken the half-made site out of its parent.
    EXPECT_TRUE(window.findChildren<forms::ControlSite*>().isEmpty());
}

TEST_F(ControlSiteTest, FindsControlLibrariesInAddedFolders)
{
    // A folder with a file that only looks like a library comes first; the search goes past it.
    testsupport::TempDir junk;
    testsupport::writeText(junk / "libjunk.so", "not a library");
    forms::ControlSite::addLibraryPath(junk.path().string());
    // A file that can't be loaded ends in the same 429 as a class found nowhere, not in an error
    // of its own.
    EXPECT_EQ(errorOf([&] { forms::ControlSite site("Test.Echo", &window); }), 429);

    forms::ControlSite::addLibraryPath(TEST_CONTROLS_DIR);
    forms::ControlSite site("Test.Echo", &window);
    std::vector<std::vector<Variant>> echoes;
    // Test.Echo answers a put with event 0, carrying the property id and the value.
    site.onEvent(0, [&](std::span<const Variant> args) { echoes.emplace_back(args.begin(), args.end()); });
    site.put(9, Variant(std::string("hello")));
    EXPECT_EQ(site.get(9), Variant(std::string("hello")));
    EXPECT_EQ(echoes, (std::vector<std::vector<Variant>>{{Variant(9), Variant(std::string("hello"))}}));

    // The library lists only Test.Echo.
    EXPECT_EQ(errorOf([&] { forms::ControlSite other("Test.Other", &window); }), 429);
}
