/*
 * Turns an HTTP status into the matching exception. Nine statuses have their own class; any other
 * status picks a generic server or client error by range.
 */
#include "mpExceptions.h"

void raiseMappedHTTPError(std::int32_t s, const std::string& msg) {
    switch (s) {
    case 400:
        throw EMPAPI400BadRequest(s, msg);
    case 401:
        throw EMPAPI401Unauthorized(s, msg);
    case 403:
        throw EMPAPI403Forbidden(s, msg);
    case 404:
        throw EMPAPI404NotFound(s, msg);
    case 500:
        throw EMPAPI500InternalServerError(s, msg);
    case 501:
        throw EMPAPI501NotImplemented(s, msg);
    case 502:
        throw EMPAPI502BadGateway(s, msg);
    case 503:
        throw EMPAPI503ServiceUnavailable(s, msg);
    case 504:
        throw EMPAPI504GatewayTimeout(s, msg);
    default:
        break;
    }
    // Statuses without a class of their own fall back here: 505 becomes EMPAPIServerError, and 418
    // becomes EMPAPIClientError.
    if (s >= 500)
        throw EMPAPIServerError(s, msg);
    throw EMPAPIClientError(s, msg);
}
