// Counts HTTP/1.x request heads in a client's byte stream, skipping bodies by Content-Length or chunks.
// A stream that opens with TLS or the HTTP/2 preface is not counted at all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mosspost::slowlink {

class RequestHeadCounter {
public:
    // Feeds the next bytes the client sent; returns how many request heads they completed.
    int feed(std::string_view bytes);

private:
    enum class State { Head, Body, ChunkSize, ChunkData, Trailer, Opaque };

    bool finishHead();
    bool step();

    State state_ = State::Head;
    std::string buffer_;
    std::size_t remaining_ = 0;
    int completed_ = 0;
    bool started_ = false;
};

} // namespace mosspost::slowlink
