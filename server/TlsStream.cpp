/*
 * Runs TLS over a TCP socket that OpenSSL reads and writes directly, without blocking, through a
 * custom BIO. An Op calls attempt for one OpenSSL call at a time. When OpenSSL wants input, the Op
 * waits on the tcp_stream by reading one byte into firstByte_, which Bio::read hands over first.
 * When Bio::write leaves part of a record in unsent_, the Op writes it through the tcp_stream and
 * dropUnsent frees it. failure turns a failed call and the error queue into an error_code.
 */
#include "TlsStream.h"

#include <boost/asio/ssl/error.hpp>
#include <openssl/bio.h>
#include <openssl/err.h>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <stdexcept>

namespace mosspost::server {

namespace net = boost::asio;
using boost::beast::error_code;

// OpenSSL's view of the socket: reads and writes the descriptor without blocking, and keeps no buffer but
// the one record the socket would not take.
class TlsStream::Bio {
public:
    static BIO* make(TlsStream& stream) {
        BIO* bio = BIO_new(method());
        if (bio == nullptr) {
            throw std::runtime_error("cannot set up a TLS connection: out of memory");
        }
        // The stream pointer lets read and write reach its socket, held first byte and unsent
        // record, and init marks the BIO ready.
        BIO_set_data(bio, &stream);
        BIO_set_init(bio, 1);
        return bio;
    }

private:
    static const BIO_METHOD* method() {
        static const std::unique_ptr<BIO_METHOD, decltype(&BIO_meth_free)> kMethod(create(), BIO_meth_free);
        return kMethod.get();
    }

    static BIO_METHOD* create() {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "mosspost socket");
        if (made == nullptr || BIO_meth_set_read(made, read) != 1 || BIO_meth_set_write(made, write) != 1 ||
            BIO_meth_set_ctrl(made, control) != 1) {
            throw std::runtime_error("cannot set up TLS connections: out of memory");
        }
        return made;
    }

    static int read(BIO* bio, char* out, int size) {
        auto& stream = *static_cast<TlsStream*>(BIO_get_data(bio));
        BIO_clear_retry_flags(bio);
        if (size <= 0) {
            return 0;
        }
        int got = 0;
        if (stream.haveFirstByte_) {
            out[got++] = static_cast<char>(stream.firstByte_);
            stream.haveFirstByte_ = false;
        }
        // The first recv that returns data ends the loop: with size 5, a held first byte and 3
        // bytes waiting, got is 4.
        while (got < size && !stream.ended_) {
            const ssize_t n = ::recv(stream.next_.socket().native_handle(), out + got,
                                     static_cast<std::size_t>(size - got), MSG_DONTWAIT);
            if (n > 0) {
                got += static_cast<int>(n);
                break;
            }
            if (n == 0) {
                // A closed peer sets ended_; with got at 0, returning 0 tells OpenSSL the stream
                // ended, and later reads skip recv.
                stream.ended_ = true;
            } else if (errno == EINTR) {
                continue;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (got == 0) {
                    // With nothing to give, the retry flag makes SSL_get_error answer WANT_READ,
                    // so the Op waits for bytes.
                    BIO_set_retry_read(bio);
                    return -1;
                }
            } else if (got == 0) {
                // Kept for failure, which reports it for SSL_ERROR_SYSCALL; when bytes were
                // already read, those are returned instead.
                stream.socketError_ = errno;
                return -1;
            }
            break;
        }
        return got;
    }

    // A record the socket takes only in part is kept and reported as written, so OpenSSL can give back
    // its own buffer; the stream sends the rest before OpenSSL may write again.
    static int write(BIO* bio, const char* data, int size) {
        auto& stream = *static_cast<TlsStream*>(BIO_get_data(bio));
        BIO_clear_retry_flags(bio);
        // A kept record must go out first, and the retry flag makes SSL_get_error answer
        // WANT_WRITE.
        if (!stream.unsent_.empty()) {
            BIO_set_retry_write(bio);
            return -1;
        }
        std::size_t sent = 0;
        const auto total = static_cast<std::size_t>(size);
        while (sent < total) {
            const ssize_t n = ::send(stream.next_.socket().native_handle(), data + sent, total - sent,
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n >= 0) {
                sent += static_cast<std::size_t>(n);
            } else if (errno == EINTR) {
                continue;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                break;
            } else {
                stream.socketError_ = errno;
                return -1;
            }
        }
        // With size 100 and 60 bytes taken, unsent_ gets the last 40 and 100 is returned; when
        // everything was sent, unsent_ becomes empty.
        stream.unsent_.assign(data + sent, total - sent);
        return size;
    }

    static long control(BIO*, int command, long, void*) {
        // OpenSSL flushes after each handshake flight; what the socket has not taken is sent by the stream.
        return command == BIO_CTRL_FLUSH ? 1 : 0;
    }
};

TlsStream::TlsStream(net::ip::tcp::socket socket, net::ssl::context& context)
    : next_(std::move(socket)), ssl_(SSL_new(context.native_handle())) {
    if (!ssl_) {
        throw std::runtime_error("cannot set up a TLS connection: out of memory");
    }
    // A write that stops short is retried with the rest, perhaps from a moved buffer; between records
    // OpenSSL frees its buffers.
    SSL_set_mode(ssl_.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                                 SSL_MODE_RELEASE_BUFFERS);
    // The same BIO serves both directions, and SSL_set_bio hands it to the SSL object, so it is
    // freed with ssl_.
    BIO* bio = Bio::make(*this);
    SSL_set_bio(ssl_.get(), bio, bio);
}

TlsStream::~TlsStream() = default;

void TlsStream::setRole(net::ssl::stream_base::handshake_type type) {
    if (type == net::ssl::stream_base::server) {
        SSL_set_accept_state(ssl_.get());
    } else {
        SSL_set_connect_state(ssl_.get());
    }
}

TlsStream::Attempt TlsStream::attempt(Call& call, void* data, std::size_t size) {
    // The error queue and socketError_ are cleared so that SSL_get_error and failure see only this
    // call.
    ERR_clear_error();
    socketError_ = 0;
    SSL* ssl = ssl_.get();
    const int length = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
    int result = 0;
    switch (call) {
    case Call::Handshake:
        result = SSL_do_handshake(ssl);
        break;
    case Call::Read:
        result = SSL_read(ssl, data, length);
        break;
    case Call::Write:
        result = SSL_write(ssl, data, length);
        break;
    case Call::Shutdown:
        result = SSL_shutdown(ssl);
        if (result != 0) {
            break;
        }
        // Ours is sent; what the peer still sends before its close_notify is read and dropped.
        call = Call::AwaitClose;
        [[fallthrough]];
    case Call::AwaitClose: {
        char ignored[1024];
        do {
            result = SSL_read(ssl, ignored, sizeof ignored);
        } while (result > 0);
        // Only the peer's close_notify ends the shutdown with success; any other result goes
        // through the mapping below, where WANT_READ means another wait.
        if (SSL_get_error(ssl, result) == SSL_ERROR_ZERO_RETURN) {
            ERR_clear_error();
            return {};
        }
        break;
    }
    }
    if (result > 0) {
        const bool moved = call == Call::Read || call == Call::Write;
        return {Next::Done, {}, moved ? static_cast<std::size_t>(result) : 0};
    }
    switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return {Next::Read, {}, 0};
    case SSL_ERROR_WANT_WRITE:
        return {Next::Write, {}, 0};
    default:
        return {Next::Done, failure(result), 0};
    }
}

error_code TlsStream::failure(int result) {
    const int kind = SSL_get_error(ssl_.get(), result);
    error_code ec;
    // Checked in order: a close_notify is eof, a socket error from the BIO keeps its errno, and a
    // syscall failure with an empty queue is a truncated stream.
    if (kind == SSL_ERROR_ZERO_RETURN) {
        ec = net::error::eof;
    } else if (kind == SSL_ERROR_SYSCALL && socketError_ != 0) {
        ec = error_code(socketError_, boost::system::system_category());
    } else if (kind == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
        // The connection ended without close_notify.
        ec = net::ssl::error::stream_truncated;
#ifdef SSL_R_UNEXPECTED_EOF_WHILE_READING
    } else if (kind == SSL_ERROR_SSL &&
               ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        // Where this reason is defined, an unexpected end is reported as SSL_ERROR_SSL and is
        // given the same truncation error.
        ec = net::ssl::error::stream_truncated;
#endif
    } else if (const unsigned long code = ERR_get_error(); code != 0) {
        // Otherwise the oldest queued OpenSSL error, or failing that the SSL_get_error kind,
        // becomes the code.
        ec = error_code(static_cast<int>(code), net::error::get_ssl_category());
    } else {
        ec = error_code(kind, net::error::get_ssl_category());
    }
    ERR_clear_error();
    return ec;
}

void TlsStream::arrived(const error_code& ec, std::size_t n) {
    // n > 0 means the one-byte wait stored a byte in firstByte_, which Bio::read hands to OpenSSL
    // before calling recv.
    if (n > 0) {
        haveFirstByte_ = true;
    } else if (ec == net::error::eof) {
        ended_ = true;
    }
}

void TlsStream::dropUnsent() {
    // Swapping with an empty string frees the capacity, where clear would keep it, so heldBytes
    // returns to 0.
    std::string().swap(unsent_);
}

} // namespace mosspost::server
