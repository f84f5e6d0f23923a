// The output tracker against a compositor that announces outputs of every kind.
#include "wayland/outputs.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_compositor.hpp"
#include "wayland/connection.hpp"
#include "wayland/registry.hpp"

namespace duskloom::wayland {
namespace {

using testing::FakeCompositor;
using testing::FakeOutput;

// Writes down what the tracker reports, with the name the tracker knows at that moment.
class Recorder final : public OutputHandler {
  public:
    void new_output(wl_output* output) override { events.push_back("new " + name(output)); }
    void output_destroyed(wl_output* output) override { events.push_back("gone " + name(output)); }

    std::string name(wl_output* output) const {
        const auto info = tracker->info(output);
        if (!info)
            return "<no info>";
        return info->name ? *info->name : "<unnamed>";
    }

    OutputTracker* tracker = nullptr;
    std::vector<std::string> events;
};

// One client of the fake compositor with the toolkit set up as the program sets it up.
struct Client {
    explicit Client(FakeCompositor& compositor) : display(compositor.connect()) {
        auto made_queue = create_event_queue(display.get());
        EXPECT_TRUE(made_queue.has_value());
        queue = std::move(*made_queue);
        auto made_registry = Registry::create(display.get(), *queue);
        EXPECT_TRUE(made_registry.has_value());
        registry = std::move(*made_registry);
        tracker = std::make_unique<OutputTracker>();
        recorder.tracker = tracker.get();
        tracker->set_handler(&recorder);
        registry->set_listener(tracker.get());
        roundtrip_now();
    }

    void roundtrip_now() { ASSERT_TRUE(roundtrip(display.get(), queue->queue.get()).has_value()); }

    std::vector<std::string> names() const {
        std::vector<std::string> list;
        for (wl_output* output : tracker->outputs())
            list.push_back(recorder.name(output));
        return list;
    }

    Proxy<wl_display> display;
    std::unique_ptr<EventQueue> queue;
    std::unique_ptr<Registry> registry;
    std::unique_ptr<OutputTracker> tracker;
    Recorder recorder;
};

using Events = std::vector<std::string>;

TEST(OutputTracker, ListsOutputsInTheOrderLearnedWithTheirNames) {
    FakeCompositor compositor;
    compositor.add_output({.name = "DP-1"});
    compositor.add_output({.name = "HDMI-A-1"});
    compositor.add_output({.name = "DP-1"});
    Client client(compositor);
    EXPECT_EQ(client.names(), (Events{"DP-1", "HDMI-A-1", "DP-1"}));
    EXPECT_EQ(client.recorder.events, (Events{"new DP-1", "new HDMI-A-1", "new DP-1"}));
}

TEST(OutputTracker, TakesTheNameFromXdgOutputWhenTheOutputHasNone) {
    // Version 3 outputs have no name event; the xdg output names them, completed either by its
    // own done (manager before version 3) or by wl_output.done (version 3).
    for (std::uint32_t xdg_version : {2U, 3U}) {
        FakeCompositor compositor(xdg_version);
        compositor.add_output({.version = 3, .xdg_name = "eDP-1"});
        Client client(compositor);
        EXPECT_EQ(client.recorder.events, (Events{"new eDP-1"})) << "xdg-output " << xdg_version;
    }
}

TEST(OutputTracker, PrefersTheWlOutputName) {
    FakeCompositor compositor;
    compositor.add_output({.name = "DP-2", .xdg_name = "other"});
    Client client(compositor);
    EXPECT_EQ(client.recorder.events, (Events{"new DP-2"}));
}

TEST(OutputTracker, OutputsWithoutAnyNameAreStillReported) {
    // No xdg-output manager and an output too old to say its name; or a manager of version 1.
    for (std::uint32_t xdg_version : {0U, 1U}) {
        FakeCompositor compositor(xdg_version);
        compositor.add_output({.version = 3, .xdg_name = "unused"});
        Client client(compositor);
        EXPECT_EQ(client.recorder.events, (Events{"new <unnamed>"})) << xdg_version;
    }
}

TEST(OutputTracker, AnOutputIsNotReportedBeforeItsInformationIsComplete) {
    FakeCompositor compositor;
    compositor.add_output({.name = "DP-1", .send_done = false});
    compositor.add_output({.name = "DP-2"});
    Client client(compositor);
    EXPECT_EQ(client.recorder.events, (Events{"new DP-2"}));
    // Listed all the same, but without information.
    EXPECT_EQ(client.names(), (Events{"<no info>", "DP-2"}));
}

TEST(OutputTracker, ReportsOutputsAddedLater) {
    FakeCompositor compositor;
    compositor.add_output({.name = "DP-1"});
    Client client(compositor);
    compositor.add_output({.name = "DP-2"});
    // One roundtrip brings the global; what the output says about itself may come with it or
    // only with the next one, depending on how the replies are split between reads.
    client.roundtrip_now();
    client.roundtrip_now();
    EXPECT_EQ(client.recorder.events, (Events{"new DP-1", "new DP-2"}));
    EXPECT_EQ(client.names(), (Events{"DP-1", "DP-2"}));
}

TEST(OutputTracker, ReportsARemovedOutputBeforeReleasingIt) {
    struct Case {
        std::uint32_t version;
        int releases;
    };
    // wl_output.release exists from version 3 on; older outputs are only forgotten.
    for (const Case c : {Case{4, 1}, Case{3, 1}, Case{2, 0}}) {
        FakeCompositor compositor;
        compositor.add_output({.version = c.version, .name = "DP-1", .xdg_name = "DP-1"});
        const auto second = compositor.add_output({.version = c.version, .xdg_name = "DP-2"});
        Client client(compositor);
        compositor.remove_output(second);
        client.roundtrip_now();
        // The handler still saw the output's name: it is told before the output is forgotten.
        EXPECT_EQ(client.recorder.events, (Events{"new DP-1", "new DP-2", "gone DP-2"}))
            << c.version;
        EXPECT_EQ(client.names(), (Events{"DP-1"}));
        client.roundtrip_now();
        EXPECT_EQ(compositor.output_releases(), c.releases) << c.version;
        EXPECT_EQ(compositor.xdg_output_destroys(), 1) << c.version;
    }
}

TEST(OutputTracker, ReleasesEverythingWhenItGoes) {
    FakeCompositor compositor;
    compositor.add_output({.name = "DP-1"});
    compositor.add_output({.name = "DP-2"});
    Client client(compositor);
    client.registry.reset();
    client.tracker.reset();
    client.roundtrip_now();
    EXPECT_EQ(compositor.output_releases(), 2);
    EXPECT_EQ(compositor.xdg_output_destroys(), 2);
}

}  // namespace
}  // namespace duskloom::wayland
