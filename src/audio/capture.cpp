/*
 * Keeps a PipeWire capture stream alive on a loop the caller drives, and leaves its samples in a
 * ring for latest(). connect() builds the context, the core connection and the registry, then
 * start_stream() adds the stream. The callbacks share one State: on_process() fills the ring, the
 * others record format, links and state. A callback that notices a loss only marks it with
 * mark_lost(); settle() must therefore follow whatever may run a callback or start a stream, and
 * it tears everything down and arms the timer whose on_retry() calls connect() again.
 */
#include "audio/capture.hpp"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "audio/sample_ring.hpp"
#include "base/error.hpp"
#include "log/log.hpp"

namespace duskloom::audio {

namespace {

constexpr std::string_view target = log::audio;
constexpr std::uint32_t default_rate = 48000;
// How long to wait before connecting again after a failure or a loss.
constexpr std::chrono::seconds retry_delay{2};
// How long an active stream may wait for something to capture before that is said.
constexpr std::chrono::seconds device_wait{3};

void init_pipewire() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

struct LoopDestroy {
    void operator()(pw_loop* loop) const { pw_loop_destroy(loop); }
};
struct ContextDestroy {
    void operator()(pw_context* context) const { pw_context_destroy(context); }
};
struct CoreDisconnect {
    void operator()(pw_core* core) const { pw_core_disconnect(core); }
};
struct RegistryDestroy {
    void operator()(pw_registry* registry) const {
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    }
};
struct StreamDestroy {
    void operator()(pw_stream* stream) const { pw_stream_destroy(stream); }
};

// A listener on an object's events; it must go before the object does (declare it after).
class Listener {
  public:
    Listener() = default;
    // Not copyable, and so not movable either: PipeWire links the hook into a list by its address,
    // so a listener has to stay where it was registered.
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener() {
        if (added_)
            spa_hook_remove(&hook_);
    }
    // The hook to register; from then on it is removed here.
    spa_hook* add() {
        added_ = true;
        return &hook_;
    }

  private:
    spa_hook hook_{};
    bool added_ = false;
};

// A one-shot timer on the loop.
class Timer {
  public:
    Timer(pw_loop* loop, void (*fire)(void* data, std::uint64_t expirations), void* data)
        : loop_(loop), source_(pw_loop_add_timer(loop, fire, data)) {}
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer() {
        if (source_)
            pw_loop_destroy_source(loop_, source_);
    }

    void arm(std::chrono::nanoseconds after) {
        if (!source_)
            return;
        // Splits the delay into whole seconds and the rest: 2.5 s becomes 2 s and 500000000 ns,
        // because tv_nsec has to stay below one second.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(after);
        timespec value{static_cast<time_t>(seconds.count()),
                       static_cast<long>((after - seconds).count())};
        // A zero interval makes it fire once; the false below makes the delay count from now
        // rather than name an absolute time.
        timespec interval{0, 0};
        pw_loop_update_timer(loop_, source_, &value, &interval, false);
    }
    void disarm() {
        if (source_)
            pw_loop_update_timer(loop_, source_, nullptr, nullptr, false);
    }

  private:
    pw_loop* loop_;
    spa_source* source_;
};

// Members go in reverse order: the registry's listener, the registry, the core's listener, and the
// core last. Keep the order, since disconnecting the core takes its proxies with it.
struct Connection {
    std::unique_ptr<pw_core, CoreDisconnect> core;
    Listener listener;
    // The graph's links, to tell whether the stream is linked to something: a passive stream on
    // an idle device is linked but does not run.
    std::unique_ptr<pw_registry, RegistryDestroy> registry;
    Listener registry_listener;
    std::unordered_map<std::uint32_t, std::uint32_t> link_input_nodes;  // link id -> node id
};

// The listener goes first, so destroying the stream does not call on_state_changed(); otherwise a
// deliberate drop would be marked as a loss.
struct Stream {
    std::unique_ptr<pw_stream, StreamDestroy> stream;
    Listener listener;
};

}  // namespace

// The stream hangs on the connection, the connection on the context, the context and the timers on
// the loop. Destruction runs from the last member up, so the loop has to stay declared ahead of
// them. Callbacks hold this object's address, so it must not move while they are registered.
struct Capture::State {
    Device device = Device::Output;
    std::unique_ptr<pw_loop, LoopDestroy> loop;
    std::optional<Timer> retry;
    std::optional<Timer> device_watch;
    std::unique_ptr<pw_context, ContextDestroy> context;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<Stream> stream;
    SampleRing ring;

    bool active = true;
    // Set by the callbacks when the server or the stream is gone; acted on after the loop's
    // iteration, never inside a callback of what it destroys. A stream that fails (no node to
    // link it to) is told as nothing to capture, not as a lost server.
    bool lost = false;
    bool stream_failed = false;
    std::string lost_reason;
    // What has been said, so that each is said once until things change.
    bool warned_unreachable = false;
    bool warned_nothing = false;
    bool connected_before = false;

    pw_stream_state stream_state = PW_STREAM_STATE_UNCONNECTED;
    std::uint32_t rate = default_rate;
    std::uint32_t channels = 2;
};

namespace {

using State = Capture::State;

std::string_view device_name(Device device) {
    return device == Device::Output ? "output" : "input";
}

// The first reason wins: an error followed by a disconnect before settle() runs keeps the error's
// text and its stream_failed.
void mark_lost(State& s, std::string reason, bool stream_failed = false) {
    if (!s.lost) {
        s.lost = true;
        s.stream_failed = stream_failed;
        s.lost_reason = std::move(reason);
    }
}

// The state is set by hand because the stream's listener is gone before the stream is, so no
// callback reports the change. Works without a stream too.
void drop_stream(State& s) {
    s.stream.reset();
    s.stream_state = PW_STREAM_STATE_UNCONNECTED;
    s.ring.clear();
    if (s.device_watch)
        s.device_watch->disarm();
}

// --- the stream's events ---------------------------------------------------------------------

void on_state_changed(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto& s = *static_cast<State*>(data);
    s.stream_state = state;
    if (state != PW_STREAM_STATE_STREAMING)
        s.ring.clear();  // paused: silence, not the last sound frozen
    switch (state) {
        case PW_STREAM_STATE_STREAMING:
            if (s.device_watch)
                s.device_watch->disarm();
            if (s.warned_nothing) {
                log::info(target, "sound: capturing the default {}", device_name(s.device));
                s.warned_nothing = false;
            }
            break;
        case PW_STREAM_STATE_ERROR:
            mark_lost(s, error ? error : "stream error", true);
            break;
        case PW_STREAM_STATE_UNCONNECTED:
            mark_lost(s, "the stream was disconnected", true);
            break;
        default:
            break;
    }
}

void on_param_changed(void* data, std::uint32_t id, const spa_pod* param) {
    auto& s = *static_cast<State*>(data);
    if (!param || id != SPA_PARAM_Format)
        return;
    spa_audio_info info{};
    if (spa_format_parse(param, &info.media_type, &info.media_subtype) < 0 ||
        info.media_type != SPA_MEDIA_TYPE_audio || info.media_subtype != SPA_MEDIA_SUBTYPE_raw)
        return;
    if (spa_format_audio_raw_parse(param, &info.info.raw) < 0)
        return;
    // A rate or channel count of 0 is ignored, so push() never gets 0 channels from here and
    // rate() never gives 0.
    if (info.info.raw.rate > 0)
        s.rate = info.info.raw.rate;
    if (info.info.raw.channels > 0)
        s.channels = info.info.raw.channels;
    log::debug(target, "sound: {} Hz, {} channel(s)", s.rate, s.channels);
}

// Runs on the loop, since start_stream() does not ask for PW_STREAM_FLAG_RT_PROCESS, so the ring
// is filled without a lock.
void on_process(void* data) {
    auto& s = *static_cast<State*>(data);
    if (!s.stream)
        return;
    pw_stream* stream = s.stream->stream.get();
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream);
    if (!buffer)
        return;
    const spa_buffer* b = buffer->buffer;
    // A buffer without usable data is skipped but still queued again below: one that is kept is
    // lost to the stream, which would run out of them.
    if (b && b->n_datas > 0 && b->datas[0].data && b->datas[0].chunk) {
        const spa_data& d = b->datas[0];
        // Clamped to the mapped area, the offset first so that the subtraction cannot wrap: with
        // maxsize 4096, offset 1024 and size 8192, the size becomes 3072, which is 768 floats or
        // 384 stereo frames.
        const std::uint32_t offset = std::min(d.chunk->offset, d.maxsize);
        const std::uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
        const auto* samples =
            reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(d.data) + offset);
        s.ring.push({samples, size / sizeof(float)}, s.channels);
    }
    pw_stream_queue_buffer(stream, buffer);
}

pw_stream_events make_stream_events() {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = on_state_changed;
    events.param_changed = on_param_changed;
    events.process = on_process;
    return events;
}
// PipeWire keeps a pointer to this table, so it must outlive each stream that listens with it.
const pw_stream_events stream_events = make_stream_events();

// --- the core's events -----------------------------------------------------------------------

void on_core_error(void* data, std::uint32_t id, int, int res, const char* message) {
    auto& s = *static_cast<State*>(data);
    // Only a broken pipe on the core itself means the server is gone; other errors are logged and
    // the connection stays. res is a negative errno, so it is negated for errno_text().
    if (id == PW_ID_CORE && res == -EPIPE)
        mark_lost(s, message ? message : "connection closed");
    else
        log::debug(target, "sound: PipeWire error on object {}: {} ({})", id,
                   message ? message : "", errno_text(-res));
}

pw_core_events make_core_events() {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = on_core_error;
    return events;
}
const pw_core_events core_events = make_core_events();

// --- the registry's events: links ---------------------------------------------------------

bool linked(const State& s) {
    if (!s.stream || !s.connection)
        return false;
    // The capture stream is the receiving end of a link, so its node is searched among the input
    // nodes. The id is SPA_ID_INVALID until the stream has a node.
    const std::uint32_t node = pw_stream_get_node_id(s.stream->stream.get());
    return node != SPA_ID_INVALID &&
           std::ranges::any_of(s.connection->link_input_nodes,
                               [node](const auto& link) { return link.second == node; });
}

void on_global(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
               const spa_dict* props) {
    auto& s = *static_cast<State*>(data);
    if (!s.connection || !type || std::string_view(type) != PW_TYPE_INTERFACE_Link || !props)
        return;
    const char* input = spa_dict_lookup(props, PW_KEY_LINK_INPUT_NODE);
    if (!input)
        return;
    std::uint32_t node = 0;
    const std::string_view text(input);
    if (std::from_chars(text.data(), text.data() + text.size(), node).ec != std::errc())
        return;
    s.connection->link_input_nodes[id] = node;
    // A link is enough to take the warning back: a passive stream may be linked long before it
    // runs.
    if (s.warned_nothing && linked(s)) {
        log::info(target, "sound: found the default {}", device_name(s.device));
        s.warned_nothing = false;
    }
}

void on_global_remove(void* data, std::uint32_t id) {
    auto& s = *static_cast<State*>(data);
    if (s.connection)
        s.connection->link_input_nodes.erase(id);
}

pw_registry_events make_registry_events() {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = on_global;
    events.global_remove = on_global_remove;
    return events;
}
const pw_registry_events registry_events = make_registry_events();

// --- connecting ------------------------------------------------------------------------------

void start_stream(State& s) {
    // Both callers make sure of s.connection first. Failures here are only marked, and settle()
    // acts on them later.
    pw_properties* props =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                          PW_KEY_MEDIA_ROLE, "Music", PW_KEY_NODE_NAME, "duskloom", nullptr);
    if (s.device == Device::Output) {
        // The output's monitor, passively: what plays keeps the device running, never we. (A
        // passive input would hear the microphone only while another program records.)
        pw_properties_set(props, PW_KEY_STREAM_CAPTURE_SINK, "true");
        pw_properties_set(props, PW_KEY_NODE_PASSIVE, "true");
    }

    auto stream = std::make_unique<Stream>();
    // The stream takes the properties, also when it fails.
    stream->stream.reset(pw_stream_new(s.connection->core.get(), "duskloom", props));
    if (!stream->stream) {
        mark_lost(s, fmt::format("cannot make a stream: {}", errno_text(errno)));
        return;
    }
    pw_stream_add_listener(stream->stream.get(), stream->listener.add(), &stream_events, &s);

    // F32 stereo at whatever rate the graph runs.
    std::uint8_t pod[512];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, pod, sizeof pod);
    // The rate stays 0, which leaves it out of the offered format; on_param_changed() learns the
    // real one.
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.channels = 2;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};

    s.stream = std::move(stream);
    s.channels = 2;
    // MAP_BUFFERS makes datas[0].data readable in on_process(); AUTOCONNECT with PW_ID_ANY leaves
    // the choice of the device to the session manager.
    const int res = pw_stream_connect(
        s.stream->stream.get(), PW_DIRECTION_INPUT, PW_ID_ANY,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
        params, 1);
    if (res < 0) {
        mark_lost(s, fmt::format("cannot connect the stream: {}", errno_text(-res)));
        return;
    }
    // Streaming or a drop disarms the watch; otherwise it fires after 3 s and on_device_watch()
    // looks for a link.
    if (s.device_watch)
        s.device_watch->arm(device_wait);
}

// Each failed attempt leaves s.connection null and arms the retry, so attempts go on every 2 s
// while the warning comes once. Needs the loop and s.retry, which open() makes first.
void connect(State& s) {
    // A context that outlived a failed connection attempt is used again; settle() is what drops
    // it.
    if (!s.context) {
        s.context.reset(pw_context_new(s.loop.get(), nullptr, 0));
        if (!s.context) {
            if (!s.warned_unreachable)
                log::warn(target,
                          "sound: cannot start PipeWire's client ({}); sound inputs read silence",
                          errno_text(errno));
            s.warned_unreachable = true;
            s.retry->arm(retry_delay);
            return;
        }
    }
    // Local until it is complete: on_retry() and set_active() take a non-null s.connection as
    // ready for a stream.
    auto connection = std::make_unique<Connection>();
    connection->core.reset(pw_context_connect(s.context.get(), nullptr, 0));
    if (!connection->core) {
        if (!s.warned_unreachable)
            log::warn(target, "sound: cannot connect to PipeWire ({}); sound inputs read silence",
                      errno_text(errno));
        s.warned_unreachable = true;
        s.retry->arm(retry_delay);
        return;
    }
    pw_core_add_listener(connection->core.get(), connection->listener.add(), &core_events, &s);
    connection->registry.reset(
        pw_core_get_registry(connection->core.get(), PW_VERSION_REGISTRY, 0));
    if (connection->registry)
        pw_registry_add_listener(connection->registry.get(), connection->registry_listener.add(),
                                 &registry_events, &s);
    s.connection = std::move(connection);
    if (s.warned_unreachable)
        log::info(target, "{}",
                  s.connected_before ? "sound: reconnected" : "sound: connected to PipeWire");
    else
        log::debug(target, "sound: connected to PipeWire");
    s.warned_unreachable = false;
    s.connected_before = true;
    if (s.active)
        start_stream(s);
}

void on_retry(void* data, std::uint64_t) {
    auto& s = *static_cast<State*>(data);
    if (!s.connection)
        connect(s);
}

void on_device_watch(void* data, std::uint64_t) {
    auto& s = *static_cast<State*>(data);
    // A linked stream that does not run is an idle device, not a missing one, so it gets no
    // warning.
    if (!s.stream || !s.active || s.stream_state == PW_STREAM_STATE_STREAMING || linked(s) ||
        s.warned_nothing)
        return;
    log::warn(target,
              "sound: nothing to capture from the default {} (nothing linked); sound inputs read "
              "silence",
              device_name(s.device));
    s.warned_nothing = true;
}

// After the callbacks: a loss drops everything and connects again later.
void settle(State& s) {
    if (!s.lost)
        return;
    s.lost = false;
    // The stream uses the core and the core belongs to the context, so they go in this order. The
    // context goes as well, so the next attempt starts with a new one.
    drop_stream(s);
    s.connection.reset();
    s.context.reset();
    if (s.stream_failed) {
        if (!s.warned_nothing && !s.warned_unreachable)
            log::warn(target,
                      "sound: nothing to capture from the default {} ({}); sound inputs read "
                      "silence",
                      device_name(s.device), s.lost_reason);
        // warned_unreachable is not set here, so connect() logs the reconnect after this at debug,
        // not as a server come back.
        s.warned_nothing = true;
    } else {
        if (!s.warned_unreachable)
            log::warn(target,
                      "sound: lost PipeWire ({}); sound inputs read silence until it is back",
                      s.lost_reason);
        s.warned_unreachable = true;
    }
    s.retry->arm(retry_delay);
}

}  // namespace

Capture::Capture(std::unique_ptr<State> state) : state_(std::move(state)) {}
Capture::~Capture() = default;

// Never returns null: without a loop, fd() gives -1, dispatch() does nothing and latest() reads
// zeros.
std::unique_ptr<Capture> Capture::open(Device device) {
    init_pipewire();
    auto s = std::make_unique<State>();
    s->device = device;
    s->loop.reset(pw_loop_new(nullptr));
    if (!s->loop) {
        log::warn(target, "sound: cannot make PipeWire's loop ({}); sound inputs read silence",
                  errno_text(errno));
        return std::unique_ptr<Capture>(new Capture(std::move(s)));
    }
    // The raw pointer stays valid when s moves into the Capture: the unique_ptr moves, the State
    // does not.
    s->retry.emplace(s->loop.get(), on_retry, s.get());
    s->device_watch.emplace(s->loop.get(), on_device_watch, s.get());
    connect(*s);
    // start_stream() may have marked a failure already, before dispatch() ever runs.
    settle(*s);
    return std::unique_ptr<Capture>(new Capture(std::move(s)));
}

// The loop is made once and survives reconnects, so the descriptor does not change. poll() ignores
// a negative descriptor, so -1 can be passed on.
int Capture::fd() const {
    return state_->loop ? pw_loop_get_fd(state_->loop.get()) : -1;
}

void Capture::dispatch() {
    State& s = *state_;
    if (!s.loop)
        return;
    pw_loop_enter(s.loop.get());
    pw_loop_iterate(s.loop.get(), 0);
    pw_loop_leave(s.loop.get());
    settle(s);
}

void Capture::set_active(bool active) {
    State& s = *state_;
    // Without this, a second set_active(true) would replace the running stream with a new one.
    if (active == s.active)
        return;
    s.active = active;
    if (!active) {
        drop_stream(s);
        s.warned_nothing = false;
    } else if (s.connection) {
        // Without a connection the pending retry does this, since connect() looks at active.
        start_stream(s);
    }
    settle(s);
}

bool Capture::active() const {
    return state_->active;
}

void Capture::latest(std::span<float> out) const {
    state_->ring.latest(out);
}

std::uint32_t Capture::rate() const {
    return state_->rate;
}

bool Capture::streaming() const {
    return state_->stream_state == PW_STREAM_STATE_STREAMING;
}

}  // namespace duskloom::audio
