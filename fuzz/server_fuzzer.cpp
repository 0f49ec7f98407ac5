// SPDX-License-Identifier: MIT

// Drives the account server's request handler with arbitrary requests, as
// the HTTP library hands them over, and aborts when an answer breaks what the
// API promises. A job for the account store is answered with a result the
// input picks, without hashing: the part under test is ours (routing, JSON,
// the account rules, the throttle, the answers), not the store's.
//
// Input: method, target and content type, each ending at a newline; one
// flags byte (1: a Content-Length was sent; 2, 4 and 8: what the store makes
// of a job: accepted, refused, unavailable, the queue was full, or refused as
// a lookalike); the body.
#include "server/account_page.h"
#include "server/http_answer.h"
#include "server/memory_guessing_throttle.h"
#include "server/request_handler.h"
#include "server/request_log.h"
#include "tests/support/manual_clock.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace server;
using server::AccountRecords;

namespace {

void fail(const char* broken)
{
    std::fprintf(stderr, "server_fuzzer: %s\n", broken);
    std::abort();
}

struct Harness
{
    // Never moved on, so the throttle's state, which builds up over inputs,
    // depends on the inputs alone.
    ManualClock clock;
    MemoryGuessingThrottle throttle{clock, {}, 1000};
    RequestHandler handler{clock, throttle};
};

Harness& harness()
{
    static Harness instance;
    return instance;
}

QByteArray takeLine(const std::uint8_t*& data, std::size_t& size)
{
    QByteArray line;
    while (size > 0) {
        const char c = char(*data++);
        --size;
        if (c == '\n')
            break;
        line += c;
    }
    return line;
}

void check(const HttpAnswer& answer)
{
    static constexpr int known[] = {200, 201, 202, 400, 401, 404, 405, 409,
                                    411, 413, 415, 429, 431, 501, 503};
    if (std::find(std::begin(known), std::end(known), answer.status) == std::end(known))
        fail("a status the API does not list");
    if (answer.header("Content-Type") != "application/json")
        fail("not JSON");
    if (answer.header("Quillabee-Api-Versions") != HttpAnswer::apiVersions())
        fail("no API versions");
    QJsonParseError error{};
    const QJsonObject body = QJsonDocument::fromJson(answer.body, &error).object();
    if (error.error != QJsonParseError::NoError)
        fail("a body that is not JSON");
    const bool success = answer.status < 300;
    if (success != !body.contains(QStringLiteral("error")))
        fail("an error code on a success, or none on a refusal");
    const bool healthy =
        answer.status == 200 && body.value(QStringLiteral("status")) == QStringLiteral("ok");
    if (!healthy && body.value(QStringLiteral("message")).toString().isEmpty())
        fail("no message for the player");
    if (!success && !body.value(QStringLiteral("error")).isString())
        fail("an error code that is not a string");
    if (answer.status == 405 && answer.header("Allow").isEmpty())
        fail("405 without Allow");
    const bool retry = answer.status == 429 || answer.status == 503;
    if (retry != (answer.header("Retry-After").toInt() > 0))
        fail("Retry-After where it does not belong, or missing where it does");
}

// The players' page answers in HTML, CSS, a font or text, with its own
// headers in place of the API's.
void checkPage(const HttpAnswer& answer)
{
    if (answer.status != 200 && answer.status != 404 && answer.status != 405)
        fail("a status the page does not answer");
    if (answer.header("Content-Type").isEmpty())
        fail("a page answer without its type");
    if (answer.header("Content-Security-Policy") != AccountPage::contentSecurityPolicy() ||
        answer.header("X-Content-Type-Options") != "nosniff" ||
        answer.header("Referrer-Policy") != "no-referrer" ||
        answer.header("Cache-Control") != "no-store")
        fail("a page answer without the page's headers");
    if (answer.status == 405 && answer.header("Allow").isEmpty())
        fail("405 without Allow");
}

bool isPage(const QByteArray& target)
{
    const qsizetype query = target.indexOf('?');
    const QByteArray path = query < 0 ? target : target.left(query);
    return path == "/account" || path.startsWith("/account/");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Harness& h = harness();
    HttpRequest request;
    request.method = takeLine(data, size);
    request.target = takeLine(data, size);
    request.contentType = takeLine(data, size);
    const std::uint8_t flags = size > 0 ? *data : 0;
    if (size > 0) {
        ++data;
        --size;
    }
    request.hasContentLength = flags & 1;
    request.body = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    request.clientAddress = QByteArrayLiteral("192.0.2.1");

    auto outcome = h.handler.handle(request);
    HttpAnswer answer;
    if (auto* job = std::get_if<HashingJob>(&outcome)) {
        switch ((flags >> 1) & 7) {
        case 0:
            answer = h.handler.answerFor(*job, accounts::AccountResult::Accepted);
            break;
        case 1:
            answer = h.handler.answerFor(*job, accounts::AccountResult::Refused);
            break;
        case 2:
            answer = h.handler.answerFor(*job, accounts::AccountResult::Unavailable);
            break;
        case 4:
            answer = h.handler.answerFor(*job, accounts::AccountResult::RefusedAsLookalike);
            break;
        default:
            answer = h.handler.refuseBusy(*job);
            break;
        }
    } else {
        answer = std::get<HttpAnswer>(outcome);
    }
    if (isPage(request.target))
        checkPage(answer);
    else
        check(answer);

    const QByteArray line = RequestLog::line(request.method, request.target, answer.status,
                                             std::chrono::milliseconds(3), request.clientAddress);
    for (const char c : line) {
        if (c == '\n' || c == '\r' || c == '\0')
            fail("a request that writes a log line of its own");
    }
    if (line.size() > 400)
        fail("a log line that grows with the request");
    return 0;
}
