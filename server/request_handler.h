// SPDX-License-Identifier: MIT

#pragma once

#include "clocks/clock.h"
#include "server/account_records.h"
#include "server/guessing_throttle.h"
#include "server/hashing_job.h"
#include "server/http_answer.h"
#include "server/http_request.h"
#include "server/worker_store.h"

#include <QJsonObject>

#include <functional>
#include <optional>
#include <variant>

namespace server {

// What password resets need: empty `sendMail`, and the server offers
// none.
struct PasswordResets
{
    // Queues the mail with a reset link; false when it cannot be queued.
    std::function<bool(const HashingJob::ResetMail& mail)> sendMail;
};

// The API of the account server, without sockets: a request read within the
// limits becomes either an answer at once or a job for the account store,
// whose result then becomes the answer. Safe to use from several threads at
// once; it keeps no state of its own but the throttle's.
//
// What is checked up front costs no hashing, in this order: the path, the
// method, the headers, the body's size and form, the account rules
// (accounts::AccountInput), and the server's own throttle (a sign-in's
// guesses, a client's sign-ups). A change of password, a deletion and a
// reset request are tries on an account as a sign-in is, by the same
// throttle. On the worker, a throttle that several
// servers share comes next, and only then the store, which looks for a taken
// address before it hashes: so a sign-up for one is throttled like any other,
// and a refusal tells nothing that a sign-up would not.
class RequestHandler
{
public:
    static constexpr qsizetype maxHeaderBytes = 8 * 1024;
    static constexpr qsizetype maxBodyBytes = 64 * 1024;

    // Reset links expire by `clock`'s wall time, which the servers that
    // share a database must agree on.
    RequestHandler(const clocks::Clock& clock, GuessingThrottle& throttle,
                   PasswordResets resets = {});

    std::variant<HttpAnswer, HashingJob> handle(const HttpRequest& request);
    // For a job whose answer does not wait for it (a reset request, which
    // answers every address alike at once): that answer. The job is then
    // completed all the same, and its own answer dropped.
    std::optional<HttpAnswer> answerAtOnce(const HashingJob& job) const;

    // Whether this server sends password reset mail: it was given a mail
    // server to send it through.
    bool resetsOffered() const { return bool(m_resets.sendMail); }

    // On a hashing worker: asks the shared throttle when there is one, runs
    // the job on the worker's own records, and answers.
    HttpAnswer complete(HashingJob& job, WorkerStore& store);
    // The answer for what the store made of a job that has run; complete()
    // ends with it, and the fuzzer reaches it without hashing.
    HttpAnswer answerFor(const HashingJob& job, accounts::AccountResult result);
    // Every hashing slot and the queue are full: the job is dropped unrun.
    HttpAnswer refuseBusy(const HashingJob& job);

    // Answers for requests the HTTP library could not read whole.
    static HttpAnswer malformed();
    static HttpAnswer headersTooLarge();
    static HttpAnswer bodyTooLarge();

private:
    std::variant<HttpAnswer, HashingJob> signUp(const HttpRequest& request);
    std::variant<HttpAnswer, HashingJob> signIn(const HttpRequest& request);
    std::variant<HttpAnswer, HashingJob> changePassword(const HttpRequest& request);
    std::variant<HttpAnswer, HashingJob> deleteAccount(const HttpRequest& request);
    std::variant<HttpAnswer, HashingJob> requestReset(const HttpRequest& request);
    std::variant<HttpAnswer, HashingJob> completeReset(const HttpRequest& request);
    // The checks that every request with credentials passes before its job:
    // the credentials' form, and the throttle.
    std::variant<HttpAnswer, accounts::Credentials> checkCredentials(const QJsonObject& object,
                                                                     const QByteArray& client);

    const clocks::Clock& m_clock;
    GuessingThrottle& m_throttle;
    PasswordResets m_resets;
};

} // namespace server
