// A TLS stream over a TCP connection that holds no buffers between records, for the many clients that keep
// a connection open while idle. OpenSSL reads and writes the socket itself (with SSL_MODE_RELEASE_BUFFERS
// its record buffers are freed between records); waiting goes through the tcp_stream, so its deadlines
// and close() apply as to a plain connection.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream_base.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <openssl/ssl.h>

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace mosspost::server {

// One operation at a time: a read, a write, the handshake or the shutdown (the HTTP session never overlaps
// them). One started while another is pending completes with error::in_progress.
class TlsStream {
public:
    using next_layer_type = boost::beast::tcp_stream;
    using executor_type = next_layer_type::executor_type;

    TlsStream(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& context);
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    executor_type get_executor() noexcept { return next_.get_executor(); }
    next_layer_type& next_layer() noexcept { return next_; }
    const next_layer_type& next_layer() const noexcept { return next_; }
    SSL* native_handle() noexcept { return ssl_.get(); }
    // Bytes this stream keeps of its own for a peer that does not read: none while idle.
    std::size_t heldBytes() const noexcept {
        return unsent_.capacity() > std::string().capacity() ? unsent_.capacity() : 0;
    }

    // Handler: void(error_code).
    template <class Token>
    auto async_handshake(boost::asio::ssl::stream_base::handshake_type type, Token&& token) {
        setRole(type);
        return start<void(boost::beast::error_code)>(Call::Handshake, nullptr, 0, std::forward<Token>(token));
    }
    // Sends close_notify and waits for the peer's. Handler: void(error_code).
    template <class Token> auto async_shutdown(Token&& token) {
        return start<void(boost::beast::error_code)>(Call::Shutdown, nullptr, 0, std::forward<Token>(token));
    }
    // Handler: void(error_code, std::size_t).
    template <class Buffers, class Token> auto async_read_some(const Buffers& buffers, Token&& token) {
        const auto room = firstNonEmpty(buffers);
        return start<void(boost::beast::error_code, std::size_t)>(Call::Read, room.data(), room.size(),
                                                                  std::forward<Token>(token));
    }
    template <class Buffers, class Token> auto async_write_some(const Buffers& buffers, Token&& token) {
        const auto data = firstNonEmpty(buffers);
        return start<void(boost::beast::error_code, std::size_t)>(
            Call::Write, const_cast<void*>(static_cast<const void*>(data.data())), data.size(),
            std::forward<Token>(token));
    }

private:
    // AwaitClose: after our close_notify went out, reading until the peer's arrives.
    enum class Call { Handshake, Read, Write, Shutdown, AwaitClose };
    // What one OpenSSL call asks for next.
    enum class Next { Done, Read, Write };
    struct Attempt {
        Next next = Next::Done;
        boost::beast::error_code ec;
        std::size_t bytes = 0;
    };
    struct SslFree {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };
    class Bio;
    template <class Signature> class Op;

    template <class Buffers> static auto firstNonEmpty(const Buffers& buffers) {
        auto at = boost::asio::buffer_sequence_begin(buffers);
        const auto end = boost::asio::buffer_sequence_end(buffers);
        using Buffer = std::decay_t<decltype(*at)>;
        for (; at != end; ++at) {
            if (Buffer(*at).size() > 0) {
                return Buffer(*at);
            }
        }
        return Buffer();
    }

    template <class Signature, class Token>
    auto start(Call call, void* data, std::size_t size, Token&& token) {
        return boost::asio::async_compose<Token, Signature>(Op<Signature>(*this, call, data, size), token,
                                                            next_);
    }

    void setRole(boost::asio::ssl::stream_base::handshake_type type);
    // Makes one OpenSSL call; call may move on to the next phase of a shutdown.
    Attempt attempt(Call& call, void* data, std::size_t size);
    // The error of a failed call, with OpenSSL's error queue read and cleared.
    boost::beast::error_code failure(int result);
    // After the wait for bytes: the byte it read, or the end of the stream it found.
    void arrived(const boost::beast::error_code& ec, std::size_t n);
    void dropUnsent();

    next_layer_type next_;
    std::unique_ptr<SSL, SslFree> ssl_;
    bool busy_ = false;
    // The wait for bytes reads the first one; OpenSSL is handed it before the rest.
    unsigned char firstByte_ = 0;
    bool haveFirstByte_ = false;
    bool ended_ = false;
    int socketError_ = 0;
    // A record the socket did not take at once, sent before OpenSSL may write again.
    std::string unsent_;
};

template <class Signature> class TlsStream::Op {
public:
    Op(TlsStream& stream, Call call, void* data, std::size_t size)
        : stream_(stream), call_(call), data_(data), size_(size) {}

    template <class Self> void operator()(Self& self, boost::beast::error_code ec = {}, std::size_t n = 0) {
        switch (step_) {
        case Step::Start:
            step_ = Step::Run;
            if (stream_.busy_) {
                result_.ec = boost::asio::error::in_progress;
                step_ = Step::Finish;
            } else {
                stream_.busy_ = true;
                owns_ = true;
            }
            // Never completes inside the call that started it.
            return boost::asio::post(std::move(self));
        case Step::Run:
            return run(self);
        case Step::Sent:
            stream_.dropUnsent();
            if (ec && !result_.ec) {
                result_ = {Next::Done, ec, 0};
            }
            return next(self);
        case Step::Waited:
            stream_.arrived(ec, n);
            if (ec && ec != boost::asio::error::eof) {
                return finish(self, ec, 0);
            }
            return run(self);
        case Step::Finish:
            return finish(self, result_.ec, result_.bytes);
        }
    }

private:
    enum class Step { Start, Run, Sent, Waited, Finish };

    template <class Self> void run(Self& self) {
        if (!stream_.next_.socket().is_open()) {
            return finish(self, boost::asio::error::operation_aborted, 0);
        }
        if ((call_ == Call::Read || call_ == Call::Write) && size_ == 0) {
            return finish(self, {}, 0);
        }
        result_ = stream_.attempt(call_, data_, size_);
        if (!stream_.unsent_.empty()) {
            step_ = Step::Sent;
            return boost::asio::async_write(stream_.next_, boost::asio::buffer(stream_.unsent_),
                                            std::move(self));
        }
        if (result_.next == Next::Write) {
            // Only a record waiting to be sent holds OpenSSL back, and there is none.
            result_ = {Next::Done, boost::asio::error::fault, 0};
        }
        next(self);
    }

    template <class Self> void next(Self& self) {
        switch (result_.next) {
        case Next::Done:
            return finish(self, result_.ec, result_.bytes);
        case Next::Write:
            return run(self);
        case Next::Read:
            step_ = Step::Waited;
            return stream_.next_.async_read_some(boost::asio::buffer(&stream_.firstByte_, 1),
                                                 std::move(self));
        }
    }

    template <class Self> void finish(Self& self, boost::beast::error_code ec, std::size_t n) {
        if (owns_) {
            stream_.busy_ = false;
        }
        if constexpr (std::is_same_v<Signature, void(boost::beast::error_code)>) {
            (void)n;
            self.complete(ec);
        } else {
            self.complete(ec, n);
        }
    }

    TlsStream& stream_;
    Call call_;
    void* data_;
    std::size_t size_;
    Step step_ = Step::Start;
    bool owns_ = false;
    Attempt result_;
};

} // namespace mosspost::server
