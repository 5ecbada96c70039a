// What the HTTP layer grants one client: time to send, sizes, connections, and the work queue.
#pragma once

#include <chrono>
#include <cstddef>

namespace mosspost::server {

struct HttpLimits {
    // The whole request head, from the connection's start or the request's first byte.
    std::chrono::seconds headerTimeout{10};
    // A kept-alive connection with no request in progress.
    std::chrono::seconds idleTimeout{30};
    // A body gets headerTimeout plus one second per this many bytes; each step of writing a reply must
    // make progress within headerTimeout.
    std::size_t minBytesPerSecond = 1024;
    // After a refusal before the body, this long is spent reading it away so the client sees the reply.
    std::chrono::seconds drainTime{2};
    // Request line and all header lines together.
    std::size_t maxHeaderBytes = 32 * 1024;
    std::size_t maxConnections = 10000;
    std::size_t maxPerAddress = 256; // 0: no cap, e.g. behind a proxy
    // Connections over a cap are still answered 503, up to this many at once; beyond, they are closed.
    std::size_t maxRefusing = 256;
    // Request bodies held at once, over all connections; beyond it new body bytes are refused 503.
    std::size_t maxBodyBytesHeld = 64 * 1024 * 1024;
    std::size_t workers = 8;
    std::size_t maxQueued = 4096;
    // On stop, requests in progress get this long to finish.
    std::chrono::seconds shutdownGrace{10};
};

} // namespace mosspost::server
