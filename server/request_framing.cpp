// SPDX-License-Identifier: MIT

#include "server/request_framing.h"

#include <algorithm>
#include <boost/beast/core/string.hpp>
#include <iterator>

namespace server {

namespace http = boost::beast::http;

namespace RequestFraming {

bool isSound(const http::request_header<>& request)
{
    // Beast writes the version as major times ten plus minor, so 11 is HTTP/1.1.
    if (request.version() != 11)
        return false;
    const auto lengths = request.equal_range(http::field::content_length);
    const auto codings = request.equal_range(http::field::transfer_encoding);
    const auto lengthCount = std::distance(lengths.first, lengths.second);
    const auto codingCount = std::distance(codings.first, codings.second);
    // The sum catches a repeated length, a repeated coding and one of each.
    if (lengthCount + codingCount > 1)
        return false;
    // Refuses an empty value, "+5" and "5, 5".
    if (lengthCount == 1) {
        const auto value = lengths.first->value();
        return !value.empty() &&
               std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    // The whole value must match, in any case of letters, so "gzip, chunked" is refused.
    if (codingCount == 1)
        return boost::beast::iequals(codings.first->value(), "chunked");
    // With neither field, an HTTP/1.1 request has no body.
    return true;
}

} // namespace RequestFraming

} // namespace server
