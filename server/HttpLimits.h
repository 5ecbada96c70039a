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
    // A body must keep up this rate over any stretch of time: it starts with headerTimeout of credit,
    // each byte earns 1/minBytesPerSecond of a second more, and it banks at most bodyWindow, so a body
    // that stops sending is closed within bodyWindow whatever it sent before. Each step of writing a
    // reply must make progress within headerTimeout.
    std::size_t minBytesPerSecond = 1024;
    std::chrono::seconds bodyWindow{10};
    // After a refusal before the body, this long is spent reading it away so the client sees the reply.
    std::chrono::seconds drainTime{2};
    // Request line and all header lines together.
    std::size_t maxHeaderBytes = 32 * 1024;
    std::size_t maxConnections = 10000;
    std::size_t maxPerAddress = 256; // 0: no cap, e.g. behind a proxy
    // Connections over a cap are still answered 503, up to this many at once; beyond, they are closed.
    std::size_t maxRefusing = 256;
    // Request bodies held at once, over all connections, and by one client address; beyond either, new
    // bodies are refused 503 (a body is counted at its declared length as soon as its head is read).
    std::size_t maxBodyBytesHeld = 64 * 1024 * 1024;
    std::size_t maxBodyBytesPerAddress = maxBodyBytesHeld / 8;
    std::size_t workers = 8;
    std::size_t maxQueued = 4096;
    // Key derivations run on threads of their own (at most half the cores), one per client address at a
    // time, a few waiting.
    std::size_t keyWorkers = 2;
    std::size_t maxKeyQueued = 8;
    // On stop, requests in progress get this long to finish.
    std::chrono::seconds shutdownGrace{10};
};

} // namespace mosspost::server
