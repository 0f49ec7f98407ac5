// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

namespace server {

// For tests that wait the server's deadlines out: the factor, above 0 and at
// most 1, by which QUILLABEE_ACCOUNT_SERVER_TEST_TIME_SCALE's `text` shortens
// every connection's deadlines, the time a stop gives the requests under
// way, the wait for a locked store and the request log's window alike, and
// speeds up the throttle's clock by as much. Anything else is 1, so it can
// never lengthen one.
double testTimeScale(const QString& text);

} // namespace server
