// The exception tree of the whole client. Service errors carry the HTTP status as ErrorCode.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

class EMPException : public std::runtime_error {
public:
    explicit EMPException(const std::string& msg) : std::runtime_error(msg) {}
};

// The user cancelled the operation before it wrote anything; nothing was saved.
class EMPCancelled : public EMPException {
    using EMPException::EMPException;
};

class EMPCryptException : public EMPException {
    using EMPException::EMPException;
};
class EMPNoValidKey : public EMPCryptException {
    using EMPCryptException::EMPCryptException;
};

class EMPIOException : public EMPException {
    using EMPException::EMPException;
};
class EUnknownFileMode : public EMPIOException {
    using EMPIOException::EMPIOException;
};
class EUnknownFileType : public EMPIOException {
    using EMPIOException::EMPIOException;
};
// A local file that cannot be read, written or decoded.
class EMPFileError : public EMPIOException {
    using EMPIOException::EMPIOException;
};

// Text that should hold JSON of a record but does not (local files, coordinates, records).
class EMPJSONError : public EMPException {
    using EMPException::EMPException;
};
// JSON nested deeper than the reader allows.
class EMPJSONTooDeep : public EMPJSONError {
    using EMPJSONError::EMPJSONError;
};
// A date or time text that is not in the form yyyy-MM-dd / hh:mm:ss.
class EMPConvertError : public EMPException {
    using EMPException::EMPException;
};
// Drop coordinates that decode to something other than a drop or an invite; the reason says what
// was wrong with the text (not Base64, not JSON, not an object).
class EMPInvalidCoordinates : public EMPException {
public:
    EMPInvalidCoordinates(const std::string& _msg, std::string _reason)
        : EMPException(_msg), FReason(std::move(_reason)) {}
    const std::string& reason() const { return FReason; }

private:
    std::string FReason;
};

class EMPRESTException : public EMPException {
    using EMPException::EMPException;
};
// A reply that is empty (no reply, 3xx) or is not the JSON the call needs.
class EMPInvalidReply : public EMPRESTException {
    using EMPRESTException::EMPRESTException;
};
// No HTTP reply came at all: the service could not be reached or the connection broke.
class EMPNoReply : public EMPInvalidReply {
    using EMPInvalidReply::EMPInvalidReply;
};

// The transport's own failure: no reply at all (status 0) or a status of 500 or more.
class EMPTransportError : public EMPRESTException {
public:
    EMPTransportError(long _status, const std::string& _msg) : EMPRESTException(_msg), FStatus(_status) {}
    long Status() const { return FStatus; }

private:
    long FStatus;
};

class EMPHTTPCodeEx : public EMPRESTException {
public:
    EMPHTTPCodeEx(std::int32_t _code, const std::string& _msg) : EMPRESTException(_msg), FErrorCode(_code) {}
    std::int32_t ErrorCode() const { return FErrorCode; }

private:
    std::int32_t FErrorCode;
};

#define MP_HTTP_EXCEPTION(Name, Parent)                                                                      \
    class Name : public Parent {                                                                             \
    public:                                                                                                  \
        using Parent::Parent;                                                                                \
    };

MP_HTTP_EXCEPTION(TMPAPIException, EMPHTTPCodeEx)
MP_HTTP_EXCEPTION(EMPAPIClientError, TMPAPIException)
MP_HTTP_EXCEPTION(EMPAPI400BadRequest, EMPAPIClientError)
MP_HTTP_EXCEPTION(EMPAPI401Unauthorized, EMPAPIClientError)
MP_HTTP_EXCEPTION(EMPAPI403Forbidden, EMPAPIClientError)
MP_HTTP_EXCEPTION(EMPAPI404NotFound, EMPAPIClientError)
MP_HTTP_EXCEPTION(EMPAPIServerError, TMPAPIException)
MP_HTTP_EXCEPTION(EMPAPI500InternalServerError, EMPAPIServerError)
MP_HTTP_EXCEPTION(EMPAPI501NotImplemented, EMPAPIServerError)
MP_HTTP_EXCEPTION(EMPAPI502BadGateway, EMPAPIServerError)
MP_HTTP_EXCEPTION(EMPAPI503ServiceUnavailable, EMPAPIServerError)
MP_HTTP_EXCEPTION(EMPAPI504GatewayTimeout, EMPAPIServerError)

#undef MP_HTTP_EXCEPTION

// Raises the mapped service exception for an HTTP status of 400 or more.
[[noreturn]] void raiseMappedHTTPError(std::int32_t _status, const std::string& _msg);
