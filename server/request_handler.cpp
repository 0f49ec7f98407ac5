// SPDX-License-Identifier: MIT

#include "server/request_handler.h"

#include "accounts/account_messages.h"
#include "server/account_page.h"
#include "server/client_address.h"
#include "server/reset_token.h"
#include "server/server_messages.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <array>
#include <optional>

namespace server {

using accounts::AccountResult;

namespace AccountMessages = accounts::AccountMessages;

namespace {

// How long a client should wait before trying again when the store cannot be
// used: long enough not to hammer it, short enough for a lock to pass.
constexpr std::chrono::seconds unavailableWait{10};
// Sent by refuseBusy(), when the job was not run at all; a shorter wait than for a store that
// cannot be used.
constexpr std::chrono::seconds busyWait{1};

// What handle() chooses by once the path is known. Its switch has no default, so a new route needs
// a case there as well as a row in `paths`.
enum class Route {
    Health,
    Accounts,
    Sessions,
    Password,
    Deletion,
    PasswordResets,
    CompletedResets
};

struct Path
{
    const char* path;
    Route route;
    // The one method the path takes; any other is answered 405 with this one in the Allow header.
    const char* method;
};

// Paths are compared whole, so the order of rows does not matter, "/v1/accounts" does not catch
// "/v1/accounts/password", and a slash added at the end is not found.
constexpr std::array<Path, 7> paths{{
    {"/v1/health", Route::Health, "GET"},
    {"/v1/accounts", Route::Accounts, "POST"},
    {"/v1/sessions", Route::Sessions, "POST"},
    {"/v1/accounts/password", Route::Password, "POST"},
    {"/v1/accounts/deletion", Route::Deletion, "POST"},
    {"/v1/password-resets", Route::PasswordResets, "POST"},
    {"/v1/password-resets/complete", Route::CompletedResets, "POST"},
}};

// Besides the error, it names the API versions served, so that a client asking for another one can
// tell.
HttpAnswer notFound()
{
    HttpAnswer answer =
        HttpAnswer::json(404, {{QStringLiteral("error"), QStringLiteral("not_found")},
                               {QStringLiteral("message"), ServerMessages::notFound()},
                               {QStringLiteral("api_versions"), QJsonArray{1}}});
    return answer;
}

// For a body that is not the JSON wanted, while inputRefused() is for values that were read but
// break a rule.
HttpAnswer badRequest()
{
    return HttpAnswer::refusal(400, "bad_request", ServerMessages::badRequest());
}

HttpAnswer inputRefused(const QString& message)
{
    return HttpAnswer::refusal(400, "input_refused", message);
}

// Turns a Wait into 429 with the wait both in the text and as the time to retry after. Only the
// limit on sign-ups has an error code of its own.
HttpAnswer waitAnswer(const GuessingThrottle::Decision& decision)
{
    switch (decision.limit) {
    case GuessingThrottle::Limit::SignUps:
        return HttpAnswer::retryLater(429, "too_many_sign_ups",
                                      ServerMessages::tooManySignUps(decision.wait), decision.wait);
    case GuessingThrottle::Limit::Account:
        return HttpAnswer::retryLater(429, "too_many_attempts",
                                      ServerMessages::tooManyAttemptsOnAccount(decision.wait),
                                      decision.wait);
    // A pair's limit and an address's limit get the same words, so the answer does not tell which
    // was reached.
    case GuessingThrottle::Limit::Pair:
    case GuessingThrottle::Limit::Address:
        break;
    }
    return HttpAnswer::retryLater(429, "too_many_attempts",
                                  ServerMessages::tooManyAttempts(decision.wait), decision.wait);
}

HttpAnswer unavailable()
{
    return HttpAnswer::retryLater(503, "unavailable", ServerMessages::unavailable(),
                                  unavailableWait);
}

// Says how a finished job counts for both throttles, the server's own and the shared one, so they
// judge it alike.
GuessingThrottle::Outcome outcomeOf(const HashingJob& job, AccountResult result)
{
    switch (result) {
    case AccountResult::Accepted:
        // A reset request counts as a try on its account whether or not the
        // address has one: so the throttle, too, treats every address alike,
        // and asking for links is no cheaper than guessing.
        return job.kind() == HashingJob::Kind::RequestReset ? GuessingThrottle::Outcome::Failed
                                                            : GuessingThrottle::Outcome::Succeeded;
    // A refused sign-up is Failed too, so it keeps the share it took: only an undecided one gets
    // it back from the shared throttle.
    case AccountResult::Refused:
    case AccountResult::RefusedAsLookalike:
        return GuessingThrottle::Outcome::Failed;
    // The store gave no verdict, so the try must not count against the client.
    case AccountResult::Unavailable:
        break;
    }
    return GuessingThrottle::Outcome::Undecided;
}

// A job that the throttle has no say in, past what the network thread checked.
bool unthrottled(const HashingJob& job)
{
    // Both begin() and finish() ask this, so a job that was never begun is never finished either.
    return job.kind() == HashingJob::Kind::CompleteReset;
}

GuessingThrottle::Decision begin(GuessingThrottle& throttle, const HashingJob& job)
{
    if (unthrottled(job))
        return GuessingThrottle::Decision::go();
    // finish() must branch on the same test, or a try would be begun in one set of counters and
    // ended in another.
    return job.triesAccount() ? throttle.beginSignIn(job.account(), job.client())
                              : throttle.beginSignUp(job.client());
}

void finish(GuessingThrottle& throttle, const HashingJob& job, GuessingThrottle::Outcome outcome)
{
    if (unthrottled(job))
        return;
    if (job.triesAccount())
        throttle.finishSignIn(job.account(), job.client(), outcome);
    else
        throttle.finishSignUp(job.client(), outcome);
}

// Refused sign-ins, password changes and deletions share this one status, code and message.
HttpAnswer signInRefused()
{
    return HttpAnswer::refusal(401, "sign_in_refused", AccountMessages::signInRefused());
}

HttpAnswer resetsOff()
{
    return HttpAnswer::refusal(501, "resets_off", ServerMessages::resetsOff());
}

HttpAnswer success(int status, const QString& message)
{
    return HttpAnswer::json(status, {{QStringLiteral("message"), message}});
}

// application/json, with no parameter but an optional charset of UTF-8,
// which is what JSON is anyway.
bool isJson(const QByteArray& contentType)
{
    // split() gives at least one part even for an empty header, so first() always has something to
    // read.
    const QList<QByteArray> parts = contentType.split(';');
    if (parts.first().trimmed().compare("application/json", Qt::CaseInsensitive) != 0)
        return false;
    // Accepts `application/json; charset="UTF-8"`. A lone semicolon at the end is refused: it
    // leaves an empty parameter, which has no equals sign.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts.at(i).trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 ||
            parameter.left(equals).trimmed().compare("charset", Qt::CaseInsensitive) != 0)
            return false;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        // Two characters at least, so that a single quotation mark is not taken for both the
        // opening and the closing one.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        if (value.compare("utf-8", Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

// The body as a JSON object whose `fields` are all strings; empty when it is
// anything else. Qt's parser refuses broken UTF-8 itself.
std::optional<QJsonObject> jsonObject(const QByteArray& body,
                                      std::initializer_list<const char*> fields)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // An array at the top level is valid JSON but is refused here.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QJsonObject object = document.object();
    for (const char* field : fields) {
        // A missing field is no string either, so this covers absent and mistyped ones. Fields
        // that were not asked for are ignored.
        if (!object.value(QLatin1StringView(field)).isString())
            return std::nullopt;
    }
    return object;
}

// For fields that jsonObject() has already checked; toString() would turn any other value into an
// empty string.
QString text(const QJsonObject& object, const char* field)
{
    return object.value(QLatin1StringView(field)).toString();
}

} // namespace

// The clock and the throttle are kept by reference and must outlive the handler.
RequestHandler::RequestHandler(const clocks::Clock& clock, GuessingThrottle& throttle,
                               PasswordResets resets)
    : m_clock(clock), m_throttle(throttle), m_resets(std::move(resets))
{}

// Returns either the finished answer or a job for complete() to run. Apart from a CompleteReset, a
// job that comes back has begun a try in m_throttle, so it must end in complete() or refuseBusy(),
// or the try stays open. The checks go from cheap to dear, and the body is parsed last.
std::variant<HttpAnswer, HashingJob> RequestHandler::handle(const HttpRequest& request)
{
    // The account page is asked first, so a path it answers never reaches the table below.
    if (auto page = AccountPage::answer(request, resetsOffered()))
        return *page;
    // A query changes nothing that these paths answer.
    const qsizetype query = request.target.indexOf('?');
    // "/v1/health?x=1" is looked up as "/v1/health".
    const QByteArray path = query < 0 ? request.target : request.target.left(query);
    const Path* found = nullptr;
    for (const Path& candidate : paths) {
        if (path == candidate.path)
            found = &candidate;
    }
    if (!found)
        return notFound();
    if (request.method != found->method) {
        HttpAnswer answer =
            HttpAnswer::refusal(405, "method_not_allowed", ServerMessages::methodNotAllowed());
        answer.headers.append({QByteArrayLiteral("Allow"), QByteArray(found->method)});
        return answer;
    }
    // Answered before the checks of length and type, because a GET carries no body to check.
    if (found->route == Route::Health) {
        // Made once: every copy shares its bytes.
        static const HttpAnswer healthy =
            HttpAnswer::json(200, {{QStringLiteral("status"), QStringLiteral("ok")}});
        return healthy;
    }

    if (!request.hasContentLength)
        return HttpAnswer::refusal(411, "length_required", ServerMessages::lengthRequired());
    if (!isJson(request.contentType)) {
        return HttpAnswer::refusal(415, "unsupported_media_type",
                                   ServerMessages::unsupportedMediaType());
    }
    // Checked before any parsing, so an oversized body costs no JSON work.
    if (request.body.size() > maxBodyBytes)
        return bodyTooLarge();
    // Health was answered above and is listed only to make the switch complete. Accounts leaves
    // the switch for the signUp() at the end.
    switch (found->route) {
    case Route::Health:
    case Route::Accounts:
        break;
    case Route::Sessions:
        return signIn(request);
    case Route::Password:
        return changePassword(request);
    case Route::Deletion:
        return deleteAccount(request);
    case Route::PasswordResets:
        // With resets off, the answer is 501 whatever the body holds, since it is not read.
        return resetsOffered() ? requestReset(request) : resetsOff();
    case Route::CompletedResets:
        return resetsOffered() ? completeReset(request) : resetsOff();
    }
    return signUp(request);
}

// A reset request is answered before its job has run, so neither the words nor the time taken
// depend on whether the address has an account. Other jobs get nothing here and wait for
// complete().
std::optional<HttpAnswer> RequestHandler::answerAtOnce(const HashingJob& job) const
{
    if (job.kind() != HashingJob::Kind::RequestReset)
        return std::nullopt;
    return success(202, AccountMessages::passwordResetRequested());
}

std::variant<HttpAnswer, HashingJob> RequestHandler::signUp(const HttpRequest& request)
{
    // Bad JSON and input that breaks a rule are refused before the throttle is asked, so they cost
    // the client no sign-up.
    const auto object = jsonObject(request.body, {"name", "email", "password"});
    if (!object)
        return badRequest();
    auto checked = accounts::AccountInput::checkRegistration(
        text(*object, "name"), text(*object, "email"), text(*object, "password"));
    if (const auto* message = std::get_if<QString>(&checked))
        return inputRefused(*message);
    // Before the store is asked whether the address is taken, so that answer
    // costs a sign-up like any other.
    QByteArray client = ClientAddress::throttleKey(request.clientAddress);
    // Go has already taken this client's share, which is why the job carries the client key:
    // finish() needs it to settle the same bucket.
    if (const auto decision = m_throttle.beginSignUp(client);
        decision.kind != GuessingThrottle::Decision::Kind::Go)
        return waitAnswer(decision);
    return HashingJob::signUp(std::get<accounts::Registration>(std::move(checked)),
                              std::move(client));
}

// On success a try has begun for this e-mail key and client. The caller must pass the credentials
// on in a job, with the same client key, so that the try can be finished.
std::variant<HttpAnswer, accounts::Credentials>
RequestHandler::checkCredentials(const QJsonObject& object, const QByteArray& client)
{
    auto checked =
        accounts::AccountInput::checkSignIn(text(object, "email"), text(object, "password"));
    if (const auto* message = std::get_if<QString>(&checked))
        return inputRefused(*message);
    auto& credentials = std::get<accounts::Credentials>(checked);
    // Before any hashing, and whatever the password: a wait tells nothing.
    if (const auto decision = m_throttle.beginSignIn(credentials.emailKey, client);
        decision.kind != GuessingThrottle::Decision::Kind::Go)
        return waitAnswer(decision);
    // `credentials` is a reference into `checked`, so without the move the password would be
    // copied into the result.
    return std::move(credentials);
}

std::variant<HttpAnswer, HashingJob> RequestHandler::signIn(const HttpRequest& request)
{
    const auto object = jsonObject(request.body, {"email", "password"});
    if (!object)
        return badRequest();
    // Made once and used for both the throttle and the job, so that beginning and finishing a try
    // hit the same counters.
    QByteArray client = ClientAddress::throttleKey(request.clientAddress);
    auto checked = checkCredentials(*object, client);
    // Either the input was refused or the client must wait; in both cases no try is open and the
    // answer goes out as it is.
    if (auto* answer = std::get_if<HttpAnswer>(&checked))
        return std::move(*answer);
    return HashingJob::signIn(std::get<accounts::Credentials>(std::move(checked)),
                              std::move(client));
}

std::variant<HttpAnswer, HashingJob> RequestHandler::changePassword(const HttpRequest& request)
{
    const auto object = jsonObject(request.body, {"email", "password", "new_password"});
    if (!object)
        return badRequest();
    // The new password's rules first: breaking them costs no try.
    auto newPassword = accounts::AccountInput::checkNewPassword(text(*object, "new_password"));
    if (const auto* message = std::get_if<QString>(&newPassword))
        return inputRefused(*message);
    QByteArray client = ClientAddress::throttleKey(request.clientAddress);
    // Nothing after this may refuse the request, since a try is now under way and only a job can
    // end it.
    auto checked = checkCredentials(*object, client);
    if (auto* answer = std::get_if<HttpAnswer>(&checked))
        return std::move(*answer);
    return HashingJob::changePassword(std::get<accounts::Credentials>(std::move(checked)),
                                      std::get<accounts::SecretBytes>(std::move(newPassword)),
                                      std::move(client));
}

std::variant<HttpAnswer, HashingJob> RequestHandler::deleteAccount(const HttpRequest& request)
{
    const auto object = jsonObject(request.body, {"email", "password"});
    if (!object)
        return badRequest();
    // A deletion needs the password and counts as a try on the account, exactly as a sign-in does.
    QByteArray client = ClientAddress::throttleKey(request.clientAddress);
    auto checked = checkCredentials(*object, client);
    if (auto* answer = std::get_if<HttpAnswer>(&checked))
        return std::move(*answer);
    return HashingJob::deleteAccount(std::get<accounts::Credentials>(std::move(checked)),
                                     std::move(client));
}

std::variant<HttpAnswer, HashingJob> RequestHandler::requestReset(const HttpRequest& request)
{
    const auto object = jsonObject(request.body, {"email"});
    if (!object)
        return badRequest();
    auto key = accounts::AccountInput::checkAddress(text(*object, "email"));
    if (const auto* message = std::get_if<QString>(&key))
        return inputRefused(*message);
    QByteArray client = ClientAddress::throttleKey(request.clientAddress);
    // A reference, so the key is still whole for the throttle and is moved into the job only after
    // a Go.
    QByteArray& emailKey = std::get<QByteArray>(key);
    // Uses the sign-in counters, so asking for links and guessing passwords draw on the same
    // limits for an account.
    if (const auto decision = m_throttle.beginSignIn(emailKey, client);
        decision.kind != GuessingThrottle::Decision::Kind::Go)
        return waitAnswer(decision);
    return HashingJob::requestReset(std::move(emailKey), std::move(client));
}

std::variant<HttpAnswer, HashingJob> RequestHandler::completeReset(const HttpRequest& request)
{
    const auto object = jsonObject(request.body, {"token", "new_password"});
    if (!object)
        return badRequest();
    // The new password is checked before the token, so a password that breaks the rules is
    // reported even when the link is bad too.
    auto newPassword = accounts::AccountInput::checkNewPassword(text(*object, "new_password"));
    if (const auto* message = std::get_if<QString>(&newPassword))
        return inputRefused(*message);
    // Only the token's hash goes into the job. An empty one is refused at once, in the same words
    // answerFor() uses for a link that the store refuses.
    QByteArray tokenHash = ResetToken::hashOf(text(*object, "token").toUtf8());
    if (tokenHash.isEmpty())
        return HttpAnswer::refusal(400, "reset_link_invalid", AccountMessages::resetLinkInvalid());
    return HashingJob::completeReset(std::move(tokenHash),
                                     std::get<accounts::SecretBytes>(std::move(newPassword)),
                                     ClientAddress::throttleKey(request.clientAddress));
}

// Runs a job on the worker's store. The shared throttle is asked first, then the job runs, then
// the shared try is finished, any mail is sent, and answerFor() finishes the server's own try.
// Each way out finishes that own try once.
HttpAnswer RequestHandler::complete(HashingJob& job, WorkerStore& store)
{
    // Null when the store has no shared throttle; the server's own is then the only one.
    GuessingThrottle* shared = store.sharedThrottle.get();
    if (shared) {
        const GuessingThrottle::Decision decision = begin(*shared, job);
        if (decision.kind != GuessingThrottle::Decision::Kind::Go) {
            // The job will not run, so the try that handle() began in the server's own throttle is
            // ended without counting for or against anyone. The shared one has nothing to finish,
            // since it did not say Go.
            finish(m_throttle, job, GuessingThrottle::Outcome::Undecided);
            if (decision.kind == GuessingThrottle::Decision::Kind::Wait)
                return waitAnswer(decision);
            qWarning("account store unavailable: %s", qUtf8Printable(store.records->problem()));
            return unavailable();
        }
    }
    // The store gets wall-clock time in whole seconds since the epoch, because the expiry of reset
    // links is kept in that form and must mean the same after a restart.
    const AccountResult result = job.run(
        *store.records,
        std::chrono::duration_cast<std::chrono::seconds>(m_clock.wallNow().time_since_epoch())
            .count());
    if (result == AccountResult::Unavailable)
        qWarning("account store unavailable: %s", qUtf8Printable(store.records->problem()));
    // Finished even when the store was unavailable: the outcome is then Undecided, and the try
    // need not wait for longestTry to stop counting.
    if (shared)
        finish(*shared, job, outcomeOf(job, result));
    // Only after the job has run, and only when it left a mail and there is a function to send it.
    if (const auto& mail = job.resetMail(); mail && m_resets.sendMail)
        m_resets.sendMail(*mail);
    return answerFor(job, result);
}

HttpAnswer RequestHandler::answerFor(const HashingJob& job, AccountResult result)
{
    // Comes before any return, so every job that ran ends its try in the server's own throttle,
    // whatever the answer.
    finish(m_throttle, job, outcomeOf(job, result));
    // Taken out here, so below this a result that is not accepted is a refusal.
    if (result == AccountResult::Unavailable)
        return unavailable();
    const bool accepted = result == AccountResult::Accepted;
    switch (job.kind()) {
    case HashingJob::Kind::SignUp:
        if (accepted)
            return success(201, AccountMessages::registered());
        // Sign-up is the one job that tells a lookalike address from a taken one; the others treat
        // both as a plain refusal.
        if (result == AccountResult::RefusedAsLookalike) {
            return HttpAnswer::refusal(409, "email_looks_alike",
                                       AccountMessages::emailLooksLikeAnother());
        }
        return HttpAnswer::refusal(409, "email_taken", AccountMessages::alreadyRegistered());
    case HashingJob::Kind::SignIn:
        return accepted ? success(200, AccountMessages::signedIn()) : signInRefused();
    case HashingJob::Kind::ChangePassword:
        return accepted ? success(200, AccountMessages::passwordChanged()) : signInRefused();
    case HashingJob::Kind::DeleteAccount:
        return accepted ? success(200, AccountMessages::accountDeleted()) : signInRefused();
    case HashingJob::Kind::RequestReset:
        break;
    case HashingJob::Kind::CompleteReset:
        if (accepted)
            return success(200, AccountMessages::passwordResetDone());
        // One answer for every refused completion, so the client is not told why the link failed.
        return HttpAnswer::refusal(400, "reset_link_invalid", AccountMessages::resetLinkInvalid());
    }
    // Never sent: its answer went out at once.
    return success(202, AccountMessages::passwordResetRequested());
}

// For a job that handle() made but that will not be run. Without the Undecided, its try would go
// on counting as under way against a client who did nothing wrong.
HttpAnswer RequestHandler::refuseBusy(const HashingJob& job)
{
    finish(m_throttle, job, GuessingThrottle::Outcome::Undecided);
    return HttpAnswer::retryLater(503, "busy", ServerMessages::busy(), busyWait);
}

HttpAnswer RequestHandler::malformed()
{
    return badRequest();
}

HttpAnswer RequestHandler::headersTooLarge()
{
    return HttpAnswer::refusal(431, "headers_too_large", ServerMessages::headersTooLarge());
}

// handle() uses this as well, so a body over the limit gets the same 413 wherever it is noticed.
HttpAnswer RequestHandler::bodyTooLarge()
{
    return HttpAnswer::refusal(413, "body_too_large", ServerMessages::bodyTooLarge());
}

} // namespace server
