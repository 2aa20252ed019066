#include "ClientAdmission.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace qvlive {

namespace {

// Connections taken at once when neither the setting nor the descriptor limit says otherwise.
constexpr int kDefaultMaxClients = 256;
// Descriptors the process keeps for itself (listening sockets, the loop, GStreamer), and what one client
// may hold while it plays (its connection, the media file, RTP and RTCP sockets per stream, the pipeline's
// own).
constexpr rlim_t kReservedDescriptors = 32;
constexpr rlim_t kDescriptorsPerClient = 4;
// How long accepting rests after the process ran out of descriptors (or accept failed otherwise).
constexpr gint64 kAcceptPauseUs = gint64{100} * 1000;

// A GSource on the listening socket. Loop thread only (the source's context).
struct ListenSource {
    GSource source;
    GstRTSPServer* server; // reference
    GSocket* socket;       // reference: closed with the source
    gpointer fdTag;
    int maxClients;
};

// The order in which clients were accepted, stamped on each client.
GQuark ArrivalQuark() {
    static const GQuark quark = g_quark_from_static_string("qvlive-arrival");
    return quark;
}

void StampArrival(GstRTSPServer*, GstRTSPClient* client, gpointer) {
    static guint64 next = 0;
    g_object_set_qdata(G_OBJECT(client), ArrivalQuark(), GSIZE_TO_POINTER(static_cast<gsize>(++next)));
}

// Makes room for a new connection when the server is full: closes the longest-connected client without a
// session (one that never got as far as playing, such as an idle connection). False when the server is
// full of clients with sessions.
bool MakeRoom(GstRTSPServer* server, int maxClients) {
    GList* clients = gst_rtsp_server_client_filter(server, nullptr, nullptr);
    GstRTSPClient* oldestIdle = nullptr;
    gsize oldestArrival = G_MAXSIZE;
    for (GList* c = clients; c; c = c->next) {
        auto* client = static_cast<GstRTSPClient*>(c->data);
        GList* sessions = gst_rtsp_client_session_filter(client, nullptr, nullptr);
        const gsize arrival = GPOINTER_TO_SIZE(g_object_get_qdata(G_OBJECT(client), ArrivalQuark()));
        if (!sessions && arrival < oldestArrival) {
            oldestIdle = client;
            oldestArrival = arrival;
        }
        g_list_free_full(sessions, g_object_unref);
    }
    bool room = static_cast<int>(g_list_length(clients)) < maxClients;
    if (!room && oldestIdle) {
        gst_rtsp_client_close(oldestIdle);
        room = true;
    }
    g_list_free_full(clients, g_object_unref);
    return room;
}

void PauseAccepting(ListenSource* self) {
    g_source_modify_unix_fd(&self->source, self->fdTag, GIOCondition(0));
    g_source_set_ready_time(&self->source, g_get_monotonic_time() + kAcceptPauseUs);
}

void Accept(ListenSource* self) {
    GError* error = nullptr;
    GSocket* connection = g_socket_accept(self->socket, nullptr, &error);
    if (!connection) {
        // Out of descriptors the connection stays queued and the socket stays readable: rest instead of
        // retrying at once.
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
            PauseAccepting(self);
        }
        g_clear_error(&error);
        return;
    }
    if (!MakeRoom(self->server, self->maxClients)) {
        g_socket_close(connection, nullptr);
        g_object_unref(connection);
        return;
    }
    gchar* ip = nullptr;
    int port = 0;
    GSocketAddress* address = g_socket_get_remote_address(connection, nullptr);
    if (address && G_IS_INET_SOCKET_ADDRESS(address)) {
        auto* inet = G_INET_SOCKET_ADDRESS(address);
        ip = g_inet_address_to_string(g_inet_socket_address_get_address(inet));
        port = g_inet_socket_address_get_port(inet);
    }
    if (address) {
        g_object_unref(address);
    }
    // Takes the connection, also on failure.
    gst_rtsp_server_transfer_connection(self->server, connection, ip ? ip : "", port, nullptr);
    g_free(ip);
}

gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
    auto* self = reinterpret_cast<ListenSource*>(source);
    if (g_source_get_ready_time(source) != -1) {
        g_source_set_ready_time(source, -1);
        g_source_modify_unix_fd(source, self->fdTag, G_IO_IN);
        return G_SOURCE_CONTINUE;
    }
    if (g_source_query_unix_fd(source, self->fdTag) & G_IO_IN) {
        Accept(self);
    }
    return G_SOURCE_CONTINUE;
}

void Finalize(GSource* source) {
    auto* self = reinterpret_cast<ListenSource*>(source);
    g_socket_close(self->socket, nullptr);
    g_object_unref(self->socket);
    g_object_unref(self->server);
}

GSourceFuncs kListenFuncs = {nullptr, nullptr, Dispatch, Finalize, nullptr, nullptr};

} // namespace

int MaxClients() {
    // Read once the server starts; nothing in the process writes the environment then.
    if (const char* env = std::getenv("QV_RTSP_MAX_CLIENTS"); env && *env) { // NOLINT(concurrency-mt-unsafe)
        char* end = nullptr;
        const long value = std::strtol(env, &end, 10);
        if (end && *end == '\0' && value > 0) {
            return static_cast<int>(std::min<long>(value, 1 << 20));
        }
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return kDefaultMaxClients;
    }
    const rlim_t room = limit.rlim_cur > kReservedDescriptors
                            ? (limit.rlim_cur - kReservedDescriptors) / kDescriptorsPerClient
                            : 0;
    return static_cast<int>(std::clamp<rlim_t>(room, 1, kDefaultMaxClients));
}

void LimitRequests(GstRTSPServer* server) {
    gst_rtsp_server_set_content_length_limit(server, kMaxRequestBody);
}

GSource* CreateListenSource(GstRTSPServer* server, int maxClients, int* boundPort, GError** error) {
    GSocket* socket = gst_rtsp_server_create_socket(server, nullptr, error);
    if (!socket) {
        return nullptr;
    }
    g_socket_set_blocking(socket, FALSE);
    *boundPort = -1;
    if (GSocketAddress* address = g_socket_get_local_address(socket, nullptr)) {
        if (G_IS_INET_SOCKET_ADDRESS(address)) {
            *boundPort = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address));
        }
        g_object_unref(address);
    }
    GSource* source = g_source_new(&kListenFuncs, sizeof(ListenSource));
    auto* self = reinterpret_cast<ListenSource*>(source);
    self->server = static_cast<GstRTSPServer*>(g_object_ref(server));
    g_signal_connect(server, "client-connected", G_CALLBACK(StampArrival), nullptr);
    self->socket = socket;
    self->maxClients = std::max(1, maxClients);
    self->fdTag = g_source_add_unix_fd(source, g_socket_get_fd(socket), G_IO_IN);
    return source;
}

} // namespace qvlive
