// The exported entry points: a registry of servers by handle, the loop threads and the live feed.
#include "qvlive555.h"

#include "ClientAdmission.h"
#include "MediaMountPoints.h"
#include "MediaPath.h"
#include "RtspAuth.h"

#include <gst/app/app.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

namespace qvlive {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kNoPts = INT64_MIN;
// How far a stream may run ahead of its time stamps' schedule before the schedule is restarted (a jump).
constexpr auto kMaxPaceAhead = std::chrono::seconds(3);
// How long a stopping loop waits for its clients to go.
constexpr auto kDrainTime = std::chrono::milliseconds(500);
// How long an ending live stream lets its viewers take the end of the stream and leave on their own (a player
// pauses and tears its session down once it has played the last picture) before their connections close.
constexpr auto kEndGrace = std::chrono::seconds(1);
// Threads that answer clients' requests; further clients share them in turn.
constexpr int kClientThreads = 16;

struct Server {
    bool live = false;

    // Set up by init, read-only afterwards; released by Teardown.
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GstRTSPServer* server = nullptr;
    GstRTSPServer* tunnel = nullptr;
    GstRTSPMountPoints* mounts = nullptr;
    GstRTSPAuth* auth = nullptr;
    GstRTSPSessionPool* pool = nullptr;
    GstRTSPMediaFactory* liveFactory = nullptr;
    // Listening sockets' sources (references); destroyed when the server stops.
    GSource* listenSource = nullptr;
    GSource* tunnelListenSource = nullptr;
    std::string url;
    int tunnelPort = -1;
    // Connected clients of both listening servers; shared with the signal handlers, which may outlive the
    // server by a client that closes late.
    std::shared_ptr<std::atomic<int>> clients = std::make_shared<std::atomic<int>>(0);

    // Loop state, guarded by loopMutex.
    std::mutex loopMutex;
    std::condition_variable loopCond;
    bool running = false;
    bool stopRequested = false;
    // Loop thread only.
    const volatile char* stopFlag = nullptr;
    // A stopping server first ends (no new connections; a live stream's viewers have been sent its end and
    // may still pause and tear down), then drains (every client and session removed).
    enum class StopPhase { Running, Ending, Draining };
    StopPhase phase = StopPhase::Running;
    Clock::time_point phaseStart;

    // Live feed, guarded by feedMutex.
    std::mutex feedMutex;
    std::condition_variable feedCond;
    bool feedStopped = false;
    bool feedEnded = false;
    int inFlight = 0;
    LiveEncoderCallback* callback = nullptr;
    int mask = 0;
    GstRTSPMedia* media = nullptr;
    GstElement* videoSrc = nullptr;
    GstElement* audioSrc = nullptr;
    // Maps packet time stamps to the running time of the current media's pipeline; reset per media.
    bool stampSet = false;
    std::int64_t stampPts0 = 0;
    GstClockTime stampRunning0 = 0;
    bool paceSet = false;
    std::int64_t pacePts0 = 0;
    Clock::time_point paceStart;
};

std::mutex& RegistryMutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::map<uintptr_t, std::shared_ptr<Server>>& Registry() {
    static auto* r = new std::map<uintptr_t, std::shared_ptr<Server>>;
    return *r;
}

uintptr_t Register(std::shared_ptr<Server> s) {
    static uintptr_t next = 0;
    std::lock_guard lock(RegistryMutex());
    uintptr_t handle = ++next;
    Registry()[handle] = std::move(s);
    return handle;
}

std::shared_ptr<Server> Find(uintptr_t handle) {
    std::lock_guard lock(RegistryMutex());
    auto it = Registry().find(handle);
    return it == Registry().end() ? nullptr : it->second;
}

std::shared_ptr<Server> Take(uintptr_t handle) {
    std::lock_guard lock(RegistryMutex());
    auto it = Registry().find(handle);
    if (it == Registry().end()) {
        return nullptr;
    }
    auto s = it->second;
    Registry().erase(it);
    return s;
}

bool InitGStreamer() {
    static bool ok = [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            g_printerr("live555: GStreamer could not start: %s\n", error ? error->message : "unknown error");
            g_clear_error(&error);
            return false;
        }
        return true;
    }();
    return ok;
}

// The address the servers listen on, and the host their URLs name.
std::string BindAddress() {
    // Read when a server starts; nothing in the process writes the environment then.
    const char* env = std::getenv("QV_RTSP_ADDRESS"); // NOLINT(concurrency-mt-unsafe)
    return env && *env ? env : "0.0.0.0";
}

std::string UrlHost(const std::string& bind) {
    if (bind != "0.0.0.0") {
        return bind.find(':') != std::string::npos ? "[" + bind + "]" : bind;
    }
    std::string host = "127.0.0.1";
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a; a = a->ifa_next) {
            if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET) {
                auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
                char text[INET_ADDRSTRLEN] = {};
                if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) &&
                    std::strncmp(text, "127.", 4) != 0) {
                    host = text;
                    break;
                }
            }
        }
        freeifaddrs(list);
    }
    return host;
}

// Opens a listening server on port (0 = any free port). Returns the bound port or -1.
int Listen(GstRTSPServer* server, GMainContext* context, int port, GSource** source) {
    gst_rtsp_server_set_address(server, BindAddress().c_str());
    gst_rtsp_server_set_service(server, std::to_string(port).c_str());
    LimitRequests(server);
    GError* error = nullptr;
    int bound = -1;
    *source = CreateListenSource(server, MaxClients(), &bound, &error);
    if (!*source) {
        g_printerr("live555: can not listen on port %d: %s\n", port,
                   error ? error->message : "unknown error");
        g_clear_error(&error);
        return -1;
    }
    g_source_attach(*source, context);
    return bound;
}

GstRTSPFilterResult RemoveClient(GstRTSPServer*, GstRTSPClient*, gpointer) {
    return GST_RTSP_FILTER_REMOVE;
}

GstRTSPFilterResult RemoveSession(GstRTSPSessionPool*, GstRTSPSession*, gpointer) {
    return GST_RTSP_FILTER_REMOVE;
}

int ClientCount(GstRTSPServer* server) {
    if (!server) {
        return 0;
    }
    GList* clients = gst_rtsp_server_client_filter(server, nullptr, nullptr);
    int n = static_cast<int>(g_list_length(clients));
    g_list_free_full(clients, g_object_unref);
    return n;
}

// Client counting: a client is counted once when it connects and uncounted once when it closes (a tunnelled
// client's second HTTP connection is merged into the first and closes as a client of its own).
GQuark CountedQuark() {
    static const GQuark quark = g_quark_from_static_string("qvlive-counted");
    return quark;
}

using ClientCounter = std::shared_ptr<std::atomic<int>>;

void DeleteCounter(gpointer data, GClosure*) {
    delete static_cast<ClientCounter*>(data);
}

void OnClientClosed(GstRTSPClient* client, gpointer data) {
    if (g_object_steal_qdata(G_OBJECT(client), CountedQuark()) != nullptr) {
        (*static_cast<ClientCounter*>(data))->fetch_sub(1);
    }
}

void OnClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer data) {
    const ClientCounter& counter = *static_cast<ClientCounter*>(data);
    if (g_object_get_qdata(G_OBJECT(client), CountedQuark()) != nullptr) {
        return;
    }
    g_object_set_qdata(G_OBJECT(client), CountedQuark(), GINT_TO_POINTER(1));
    counter->fetch_add(1);
    g_signal_connect_data(client, "closed", G_CALLBACK(OnClientClosed), new ClientCounter(counter),
                          DeleteCounter, GConnectFlags(0));
}

void CountClients(Server& s, GstRTSPServer* server) {
    g_signal_connect_data(server, "client-connected", G_CALLBACK(OnClientConnected),
                          new ClientCounter(s.clients), DeleteCounter, GConnectFlags(0));
}

// Built with everything a server needs; nullptr (and nothing left behind) on failure.
std::shared_ptr<Server> NewServer(bool live, bool requireAuth, const std::string& root) {
    if (!InitGStreamer()) {
        return nullptr;
    }
    auto s = std::make_shared<Server>();
    s->live = live;
    s->context = g_main_context_new();
    s->loop = g_main_loop_new(s->context, FALSE);
    s->mounts = live ? gst_rtsp_mount_points_new() : NewMediaMountPoints();
    s->auth = NewRtspAuth(requireAuth, root, s->mounts);
    s->pool = gst_rtsp_session_pool_new();
    s->server = gst_rtsp_server_new();
    // Each client's requests run on a thread of a small pool rather than all on the server's loop, so a file
    // that is slow to prepare holds up only the clients that share its thread.
    GstRTSPThreadPool* threads = gst_rtsp_server_get_thread_pool(s->server);
    gst_rtsp_thread_pool_set_max_threads(threads, kClientThreads);
    g_object_unref(threads);
    gst_rtsp_server_set_mount_points(s->server, s->mounts);
    gst_rtsp_server_set_auth(s->server, s->auth);
    gst_rtsp_server_set_session_pool(s->server, s->pool);
    CountClients(*s, s->server);
    return s;
}

void CloseListeners(Server& s);

void Teardown(Server& s) {
    {
        std::lock_guard lock(s.feedMutex);
        if (s.media) {
            g_signal_handlers_disconnect_by_data(s.media, &s);
            g_object_unref(s.media);
            s.media = nullptr;
        }
        if (s.videoSrc) {
            gst_object_unref(s.videoSrc);
            s.videoSrc = nullptr;
        }
        if (s.audioSrc) {
            gst_object_unref(s.audioSrc);
            s.audioSrc = nullptr;
        }
    }
    if (s.liveFactory) {
        g_signal_handlers_disconnect_by_data(s.liveFactory, &s);
        g_object_unref(s.liveFactory);
        s.liveFactory = nullptr;
    }
    if (s.pool) {
        gst_rtsp_session_pool_filter(s.pool, RemoveSession, nullptr);
    }
    CloseListeners(s);
    for (GstRTSPServer** server : {&s.server, &s.tunnel}) {
        if (*server) {
            g_object_unref(*server);
            *server = nullptr;
        }
    }
    if (s.pool) {
        g_object_unref(s.pool);
        s.pool = nullptr;
    }
    if (s.auth) {
        g_object_unref(s.auth);
        s.auth = nullptr;
    }
    if (s.mounts) {
        g_object_unref(s.mounts);
        s.mounts = nullptr;
    }
    if (s.loop) {
        g_main_loop_unref(s.loop);
        s.loop = nullptr;
    }
    if (s.context) {
        g_main_context_unref(s.context);
        s.context = nullptr;
    }
}

void CloseListeners(Server& s) {
    for (GSource** source : {&s.listenSource, &s.tunnelListenSource}) {
        if (*source) {
            g_source_destroy(*source);
            g_source_unref(*source);
            *source = nullptr;
        }
    }
}

// Starts the server's shutdown inside its loop: no new connections, every client and session removed;
// the loop ends once the clients are gone or after kDrainTime.
gboolean WatchStop(gpointer data) {
    auto* s = static_cast<Server*>(data);
    bool stop = false;
    {
        std::lock_guard lock(s->loopMutex);
        stop = s->stopRequested;
    }
    if (s->stopFlag && __atomic_load_n(const_cast<const char*>(s->stopFlag), __ATOMIC_ACQUIRE) != 0) {
        stop = true;
    }
    if (!stop) {
        return G_SOURCE_CONTINUE;
    }
    const int clients = ClientCount(s->server) + ClientCount(s->tunnel);
    const auto now = Clock::now();
    if (s->phase == Server::StopPhase::Running) {
        CloseListeners(*s);
        s->phase = Server::StopPhase::Ending;
        s->phaseStart = now;
    }
    if (s->phase == Server::StopPhase::Ending) {
        // Stored media has no common end to wait for; a live stream's viewers get the time to leave.
        if (s->live && clients > 0 && now - s->phaseStart < kEndGrace) {
            return G_SOURCE_CONTINUE;
        }
        s->phase = Server::StopPhase::Draining;
        s->phaseStart = now;
        for (GstRTSPServer* server : {s->server, s->tunnel}) {
            if (server) {
                gst_rtsp_server_client_filter(server, RemoveClient, nullptr);
            }
        }
        gst_rtsp_session_pool_filter(s->pool, RemoveSession, nullptr);
        return G_SOURCE_CONTINUE;
    }
    if (clients == 0 || now - s->phaseStart > kDrainTime) {
        g_main_loop_quit(s->loop);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

gboolean KeepWatching(GstRTSPSessionPool*, gpointer) {
    return G_SOURCE_CONTINUE;
}

void RunLoop(Server& s, const volatile char* stopFlag) {
    {
        std::lock_guard lock(s.loopMutex);
        if (s.stopRequested || s.running || !s.loop) {
            return;
        }
        s.running = true;
    }
    s.stopFlag = stopFlag;
    g_main_context_push_thread_default(s.context);
    GSource* watch = g_timeout_source_new(20);
    g_source_set_callback(watch, WatchStop, &s, nullptr);
    g_source_attach(watch, s.context);
    GSource* sessions = gst_rtsp_session_pool_create_watch(s.pool);
    g_source_set_callback(sessions,
                          reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&KeepWatching)), nullptr,
                          nullptr);
    g_source_attach(sessions, s.context);
    g_main_loop_run(s.loop);
    g_source_destroy(sessions);
    g_source_unref(sessions);
    g_source_destroy(watch);
    g_source_unref(watch);
    // Let the removed clients finish their last messages.
    while (g_main_context_iteration(s.context, FALSE)) {
    }
    g_main_context_pop_thread_default(s.context);
    std::lock_guard lock(s.loopMutex);
    s.running = false;
    s.loopCond.notify_all();
}

// Takes no more frames (waiting for any being taken) and sends the live stream's end to its viewers (an RTCP
// BYE), so that they finish playing and leave rather than lose the connection in the middle of a request.
// Once only.
void EndFeed(Server& s) {
    std::unique_lock lock(s.feedMutex);
    s.feedStopped = true;
    s.feedCond.notify_all();
    s.feedCond.wait(lock, [&] { return s.inFlight == 0; });
    if (s.feedEnded) {
        return;
    }
    s.feedEnded = true;
    for (GstElement* src : {s.videoSrc, s.audioSrc}) {
        if (src) {
            gst_app_src_end_of_stream(GST_APP_SRC(src));
        }
    }
}

void StopAndRelease(uintptr_t handle) {
    std::shared_ptr<Server> s = Take(handle);
    if (!s) {
        return;
    }
    EndFeed(*s);
    {
        std::unique_lock lock(s->loopMutex);
        s->stopRequested = true;
        s->loopCond.wait(lock, [&] { return !s->running; });
    }
    Teardown(*s);
}

void CopyText(const std::string& text, char* buffer, int32_t size) {
    if (!buffer || size <= 0) {
        return;
    }
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

void AddUser(uintptr_t handle, const char* user, const char* password) {
    std::shared_ptr<Server> s = Find(handle);
    if (!s || !user || !password || !s->auth) {
        return;
    }
    GstRTSPToken* token = gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, user, nullptr);
    gst_rtsp_auth_add_digest(s->auth, user, password, token);
    gst_rtsp_token_unref(token);
}

// Both listening servers; false when the RTSP port cannot be opened.
bool OpenPorts(Server& s, int port, int tunnelPort, std::string& hostPort) {
    int bound = Listen(s.server, s.context, port, &s.listenSource);
    if (bound < 0) {
        return false;
    }
    // A second server shares mounts, access check and sessions, for clients that tunnel over HTTP on
    // the tunnel port (the RTSP port accepts tunnelled clients too). Failing to listen there is not fatal.
    s.tunnel = gst_rtsp_server_new();
    gst_rtsp_server_set_mount_points(s.tunnel, s.mounts);
    gst_rtsp_server_set_auth(s.tunnel, s.auth);
    gst_rtsp_server_set_session_pool(s.tunnel, s.pool);
    GstRTSPThreadPool* threads = gst_rtsp_server_get_thread_pool(s.server);
    gst_rtsp_server_set_thread_pool(s.tunnel, threads);
    g_object_unref(threads);
    CountClients(s, s.tunnel);
    // A negative tunnel port (or the RTSP port itself) means no separate one.
    const bool shared = tunnelPort < 0 || tunnelPort == bound;
    s.tunnelPort = shared ? bound : Listen(s.tunnel, s.context, tunnelPort, &s.tunnelListenSource);
    if (s.tunnelPort < 0 || shared) {
        g_object_unref(s.tunnel);
        s.tunnel = nullptr;
    }
    hostPort = UrlHost(BindAddress()) + ":" + std::to_string(bound);
    return true;
}

// ---- live stream ----

void OnMediaUnprepared(GstRTSPMedia* media, gpointer data) {
    auto* s = static_cast<Server*>(data);
    std::lock_guard lock(s->feedMutex);
    if (s->media != media) {
        return;
    }
    g_signal_handlers_disconnect_by_data(media, s);
    g_object_unref(s->media);
    s->media = nullptr;
    for (GstElement** src : {&s->videoSrc, &s->audioSrc}) {
        if (*src) {
            gst_object_unref(*src);
            *src = nullptr;
        }
    }
}

void OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer data) {
    auto* s = static_cast<Server*>(data);
    GstElement* element = gst_rtsp_media_get_element(media);
    std::lock_guard lock(s->feedMutex);
    if (s->media) {
        g_signal_handlers_disconnect_by_data(s->media, s);
        g_object_unref(s->media);
    }
    for (GstElement** src : {&s->videoSrc, &s->audioSrc}) {
        if (*src) {
            gst_object_unref(*src);
            *src = nullptr;
        }
    }
    s->media = static_cast<GstRTSPMedia*>(g_object_ref(media));
    g_signal_connect(media, "unprepared", G_CALLBACK(OnMediaUnprepared), s);
    s->stampSet = false;
    s->videoSrc = gst_bin_get_by_name(GST_BIN(element), "vsrc");
    s->audioSrc = gst_bin_get_by_name(GST_BIN(element), "asrc");
    gst_object_unref(element);
}

std::string LiveLaunch(int mask) {
    std::string launch = "( ";
    int pay = 0;
    if (mask & 1) {
        launch +=
            "appsrc name=vsrc is-live=true do-timestamp=false format=time block=false max-bytes=8000000 "
            "leaky-type=downstream caps=video/x-h264,stream-format=byte-stream,alignment=au "
            "! h264parse config-interval=-1 ! rtph264pay name=pay" +
            std::to_string(pay++) + " pt=96 ";
    }
    if (mask & 2) {
        launch +=
            "appsrc name=asrc is-live=true do-timestamp=false format=time block=false max-bytes=2000000 "
            "leaky-type=downstream caps=audio/x-raw,format=S16LE,rate=44100,channels=2,layout=interleaved "
            "! audioconvert ! audio/x-raw,format=S16BE ! rtpL16pay name=pay" +
            std::to_string(pay++) + " pt=97 ";
    }
    return launch + ")";
}

// Waits until the packet is due by its time stamp; false when the feed stopped meanwhile.
void Pace(Server& s, std::unique_lock<std::mutex>& lock, std::int64_t pts) {
    if (pts == kNoPts) {
        return;
    }
    Clock::time_point now = Clock::now();
    Clock::time_point due = s.paceStart + std::chrono::microseconds(pts - s.pacePts0);
    if (!s.paceSet || due > now + kMaxPaceAhead || due + std::chrono::seconds(1) < now) {
        s.paceSet = true;
        s.pacePts0 = pts;
        s.paceStart = now;
        return;
    }
    s.feedCond.wait_until(lock, due, [&] { return s.feedStopped; });
}

// The running time at which a packet of time stamp pts (microseconds) is due in the media's pipeline.
// Audio and video share one mapping, so they stay in step; a jump of the time stamps starts a new one.
GstClockTime StampFor(Server& s, GstElement* src, std::int64_t pts) {
    if (pts == kNoPts) {
        return GST_CLOCK_TIME_NONE;
    }
    // The running time means something only while the source plays: before that (the media prerolling in
    // PAUSED) the element has a clock but no base time yet, and its "running time" is the clock's own
    // time, hours ahead. A buffer stamped with it makes the stream's synchronised sink wait for that
    // moment, which never comes: the viewer gets none of that stream. Unknown, it is mapped from zero.
    GST_OBJECT_LOCK(src);
    const bool playing = GST_STATE(src) == GST_STATE_PLAYING;
    GST_OBJECT_UNLOCK(src);
    const GstClockTime now = playing ? gst_element_get_current_running_time(src) : GST_CLOCK_TIME_NONE;
    const GstClockTime mapped = s.stampRunning0 + static_cast<GstClockTime>((pts - s.stampPts0) * 1000);
    const bool jumped =
        pts < s.stampPts0 ||
        (GST_CLOCK_TIME_IS_VALID(now) && (mapped > now + 3 * GST_SECOND || mapped + 3 * GST_SECOND < now));
    if (!s.stampSet || jumped) {
        s.stampSet = true;
        s.stampPts0 = pts;
        s.stampRunning0 = GST_CLOCK_TIME_IS_VALID(now) ? now : 0;
        return s.stampRunning0;
    }
    return mapped;
}

void Push(Server& s, GstElement* src, bool video, const std::uint8_t* data, std::uint32_t size,
          std::int64_t pts, std::int32_t duration) {
    if (!src || !data || size == 0) {
        return;
    }
    static const std::uint8_t kStartCode[4] = {0, 0, 0, 1};
    const std::size_t prefix = video ? sizeof(kStartCode) : 0;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, prefix + size, nullptr);
    if (!buffer) {
        return;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return;
    }
    std::memcpy(map.data, kStartCode, prefix);
    std::memcpy(map.data + prefix, data, size);
    gst_buffer_unmap(buffer, &map);
    GST_BUFFER_PTS(buffer) = StampFor(s, src, pts);
    GST_BUFFER_DTS(buffer) = GST_BUFFER_PTS(buffer);
    if (duration > 0) {
        GST_BUFFER_DURATION(buffer) = static_cast<GstClockTime>(duration) * 1000;
    }
    gst_app_src_push_buffer(GST_APP_SRC(src), buffer);
}

void OnFrame(Server& s, bool video) {
    std::unique_lock lock(s.feedMutex);
    if (s.feedStopped || !s.callback || !s.callback->GetFrame) {
        return;
    }
    ++s.inFlight;
    LiveEncoderCallback* cb = s.callback;
    void* pkt = nullptr;
    std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    std::int64_t pts = kNoPts;
    std::int32_t duration = 0;
    cb->GetFrame(cb->arg, video ? 1 : 0, &pkt, &data, &size, &pts, &duration);
    if (pkt) {
        Pace(s, lock, pts);
        const bool wanted = (s.mask & (video ? 1 : 2)) != 0;
        if (wanted && !s.feedStopped) {
            Push(s, video ? s.videoSrc : s.audioSrc, video, data, size, pts, duration);
        }
        if (cb->ReleaseFrame) {
            cb->ReleaseFrame(cb->arg, video ? 1 : 0, pkt);
        }
    }
    --s.inFlight;
    s.feedCond.notify_all();
}

} // namespace

} // namespace qvlive

using namespace qvlive;

QV_EXPORT uintptr_t live555_rtsp_init(uint16_t port, int32_t tunnelPort, int32_t authentication,
                                      const char* mediaPath) {
    auto root = RealMediaFolder(mediaPath ? mediaPath : "");
    if (!root) {
        return 0;
    }
    auto s = NewServer(false, authentication != 0, *root);
    std::string hostPort;
    if (!s || !OpenPorts(*s, port, tunnelPort, hostPort)) {
        if (s) {
            Teardown(*s);
        }
        return 0;
    }
    s->url = "rtsp://" + hostPort + "/";
    return Register(std::move(s));
}

QV_EXPORT void live555_rtsp_addUser(uintptr_t handle, const char* userName, const char* password) {
    AddUser(handle, userName, password);
}

QV_EXPORT void live555_rtsp_getUrlPrefix(uintptr_t handle, char* buffer, int32_t bufferSize) {
    std::shared_ptr<Server> s = Find(handle);
    CopyText(s ? s->url : std::string(), buffer, bufferSize);
}

QV_EXPORT void live555_rtsp_start(uintptr_t handle, const volatile char* stopFlag) {
    std::shared_ptr<Server> s = Find(handle);
    if (s && !s->live) {
        RunLoop(*s, stopFlag);
    }
}

QV_EXPORT void live555_rtsp_uninit(uintptr_t handle) {
    StopAndRelease(handle);
}

QV_EXPORT uintptr_t live555_live_init(int32_t streamMask, uint16_t port, int32_t tunnelPort,
                                      int32_t authentication, LiveEncoderCallback* callback,
                                      const char* streamName) {
    streamMask &= 3;
    if (streamMask == 0 || !callback) {
        return 0;
    }
    auto s = NewServer(true, authentication != 0, std::string());
    std::string hostPort;
    if (!s || !OpenPorts(*s, port, tunnelPort, hostPort)) {
        if (s) {
            Teardown(*s);
        }
        return 0;
    }
    std::string name = streamName && *streamName ? streamName : "live";
    while (!name.empty() && name.front() == '/') {
        name.erase(0, 1);
    }
    if (name.empty()) {
        name = "live";
    }
    gchar* escaped = g_uri_escape_string(name.c_str(), "/", FALSE);
    std::string path = std::string("/") + escaped;
    g_free(escaped);
    s->callback = callback;
    s->mask = streamMask;
    s->liveFactory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(s->liveFactory, LiveLaunch(streamMask).c_str());
    gst_rtsp_media_factory_set_shared(s->liveFactory, TRUE);
    g_signal_connect(s->liveFactory, "media-configure", G_CALLBACK(OnMediaConfigure), s.get());
    gst_rtsp_mount_points_add_factory(s->mounts, path.c_str(),
                                      static_cast<GstRTSPMediaFactory*>(g_object_ref(s->liveFactory)));
    s->url = "rtsp://" + hostPort + path;
    return Register(std::move(s));
}

QV_EXPORT void live555_live_addUser(uintptr_t handle, const char* userName, const char* password) {
    AddUser(handle, userName, password);
}

QV_EXPORT void live555_live_getUrl(uintptr_t handle, char* buffer, int32_t bufferSize) {
    std::shared_ptr<Server> s = Find(handle);
    CopyText(s ? s->url : std::string(), buffer, bufferSize);
}

QV_EXPORT void live555_live_start(uintptr_t handle) {
    std::shared_ptr<Server> s = Find(handle);
    if (s && s->live) {
        RunLoop(*s, nullptr);
    }
}

QV_EXPORT void live555_live_onFrame(uintptr_t handle, int32_t video) {
    std::shared_ptr<Server> s = Find(handle);
    if (s && s->live) {
        OnFrame(*s, video != 0);
    }
}

QV_EXPORT void live555_live_end(uintptr_t handle) {
    std::shared_ptr<Server> s = Find(handle);
    if (s && s->live) {
        EndFeed(*s);
    }
}

QV_EXPORT void live555_live_uninit(uintptr_t handle) {
    StopAndRelease(handle);
}

QV_EXPORT int32_t live555_getTunnelPort(uintptr_t handle) {
    std::shared_ptr<Server> s = Find(handle);
    return s ? s->tunnelPort : -1;
}

QV_EXPORT int32_t live555_getClientCount(uintptr_t handle) {
    std::shared_ptr<Server> s = Find(handle);
    return s ? std::max(0, s->clients->load()) : -1;
}
