// SPDX-License-Identifier: MIT

#include "server/account_page.h"

#include "accounts/account_messages.h"
#include "server/server_messages.h"

#include <QFile>

#include <array>

namespace server {

namespace AccountMessages = accounts::AccountMessages;

namespace {

// One built-in file the page loads. answer() compares path byte for byte with the request's path,
// its query cut off, and on a match sends the resource's bytes as contentType.
struct PageFile
{
    const char* path;
    const char* resource;
    const char* contentType;
};

// account.html is left out because page() has to fill it in first; a request for
// /account/account.html ends in notFound().
constexpr std::array<PageFile, 5> files{{
    {"/account/account.css", ":/account_page/account.css", "text/css; charset=utf-8"},
    {"/account/account.js", ":/account_page/account.js", "text/javascript; charset=utf-8"},
    {"/account/comfortaa.ttf", ":/account_page/Comfortaa-Regular.ttf", "font/ttf"},
    {"/account/comfortaa-bold.ttf", ":/account_page/Comfortaa-Bold.ttf", "font/ttf"},
    {"/account/logo.png", ":/account_page/logo.png", "image/png"},
}};

// Reads the bytes anew on each call, so page() can edit its copy freely.
QByteArray resource(const char* name)
{
    QFile file(QString::fromLatin1(name));
    // Built in, so it opens unless the build is broken.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the account page's file %s is missing from the build", name);
    return file.readAll();
}

// Each answer under /account is built here, the 404 and 405 too, so refusals carry the same
// headers as the page.
HttpAnswer pageAnswer(int status, QByteArray body, const char* contentType)
{
    HttpAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.headers = {
        {QByteArrayLiteral("Content-Type"), QByteArray(contentType)},
        {QByteArrayLiteral("Content-Security-Policy"), AccountPage::contentSecurityPolicy()},
        {QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff")},
        {QByteArrayLiteral("Referrer-Policy"), QByteArrayLiteral("no-referrer")},
        // A player's answers are for now and this browser; a new server's
        // page is seen at once.
        {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")},
    };
    return answer;
}

// Keeps or drops what lies between <!--name--> and <!--/name-->.
void keepPart(QByteArray& html, const char* name, bool keep)
{
    // The newline is part of the marker, so each marker must end its line with a bare \n;
    // otherwise it is not found and qFatal() ends the server.
    const QByteArray open = "<!--" + QByteArray(name) + "-->\n";
    const QByteArray close = "<!--/" + QByteArray(name) + "-->\n";
    const qsizetype begin = html.indexOf(open);
    const qsizetype end = html.indexOf(close, begin);
    if (begin < 0 || end < 0)
        qFatal("the account page has no part %s", name);
    if (keep) {
        // The closing marker goes first: removing the opening one would shift the text and leave
        // end pointing too far on.
        html.remove(end, close.size());
        html.remove(begin, open.size());
    } else {
        // With begin 100, end 150 and the 19 bytes of the resets-off closing marker, 69 bytes go:
        // both markers and all between them.
        html.remove(begin, end + close.size() - begin);
    }
}

void fill(QByteArray& html, const char* field, const QString& text)
{
    // Single quotes are not escaped, so a field may stand in text or in a double-quoted attribute,
    // not in a single-quoted one.
    html.replace("{{" + QByteArray(field) + "}}", text.toHtmlEscaped().toUtf8());
}

// With resets offered, /account/reset keeps reset-form and forgot-form; without them it keeps
// resets-off alone, and /account keeps none of the three.
QByteArray page(bool atReset, bool resetsOffered)
{
    QByteArray html = resource(":/account_page/account.html");
    keepPart(html, "reset-form", atReset && resetsOffered);
    keepPart(html, "resets-off", atReset && !resetsOffered);
    keepPart(html, "forgot-form", resetsOffered);
    fill(html, "resetsOff", ServerMessages::resetsOff());
    fill(html, "passwordsDiffer", AccountMessages::newPasswordsDiffer());
    fill(html, "linkInvalid", AccountMessages::resetLinkInvalid());
    // The script puts in the server's name and the status it got.
    fill(html, "unreachable", AccountMessages::serverUnreachable(QStringLiteral("{host}")));
    // The status is passed as a number, so 999 holds its place until it is swapped for {status}.
    fill(html, "notUnderstood",
         AccountMessages::serverNotUnderstood(QStringLiteral("{host}"), 999)
             .replace(QStringLiteral("999"), QStringLiteral("{status}")));
    return html;
}

HttpAnswer notFound()
{
    return pageAnswer(404, ServerMessages::notFound().toUtf8(), "text/plain; charset=utf-8");
}

} // namespace

// The method is checked before the path is looked up, so a POST to an unknown path under /account/
// gets 405, not 404.
std::optional<HttpAnswer> AccountPage::answer(const HttpRequest& request, bool resetsOffered)
{
    // A query changes nothing here, and the fragment never arrives.
    const qsizetype query = request.target.indexOf('?');
    const QByteArray path = query < 0 ? request.target : request.target.left(query);
    // The slash matters: /accounts is not the page's and yields nullopt.
    if (path != "/account" && !path.startsWith("/account/"))
        return std::nullopt;
    if (request.method != "GET" && request.method != "HEAD") {
        HttpAnswer answer = pageAnswer(405, ServerMessages::methodNotAllowed().toUtf8(),
                                       "text/plain; charset=utf-8");
        answer.headers.append({QByteArrayLiteral("Allow"), QByteArrayLiteral("GET, HEAD")});
        return answer;
    }
    if (path == "/account" || path == "/account/reset")
        return pageAnswer(200, page(path == "/account/reset", resetsOffered),
                          "text/html; charset=utf-8");
    for (const PageFile& file : files) {
        if (path == file.path)
            return pageAnswer(200, resource(file.resource), file.contentType);
    }
    return notFound();
}

// Inline scripts and styles are blocked as well, so the page's code has to stay in account.js and
// account.css.
QByteArray AccountPage::contentSecurityPolicy()
{
    return QByteArrayLiteral("default-src 'none'; script-src 'self'; style-src 'self'; "
                             "font-src 'self'; img-src 'self'; connect-src 'self'; "
                             "form-action 'self'; base-uri 'none'; frame-ancestors 'none'");
}

} // namespace server
