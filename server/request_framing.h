// SPDX-License-Identifier: MIT

#pragma once

#include <boost/beast/http/message.hpp>

namespace server {

// Whether a request's head says plainly where the request ends, so that the
// server and anything in front of it read the same requests off a
// connection: HTTP/1.1, and its body's length said once, by one
// Content-Length of digits or by Transfer-Encoding exactly `chunked`, never
// by both. The HTTP library takes more (a length in a list or said twice,
// any transfer coding, a request with no body said as HTTP/1.0), and reads
// what comes after some of them as the next request.
namespace RequestFraming {

bool isSound(const boost::beast::http::request_header<>& request);

} // namespace RequestFraming

} // namespace server
