// SPDX-License-Identifier: MIT

#include "server/server_messages.h"

namespace server {

namespace ServerMessages {

// Holds the sentences a player reads when the account server turns a request down. Each is a whole
// text with no detail of the failure in it; the three about too many attempts or sign-ups name the
// reason first and let waitAndTryAgain() add how long to wait. Nothing here keeps state, so the
// functions may be called from several threads at once.
QString badRequest()
{
    return QStringLiteral("The account server could not read the game's request. Updating the game "
                          "may help.");
}

QString resetsOff()
{
    return QStringLiteral("This account server sends no mail, so it cannot reset a password. Ask "
                          "whoever runs it to set a new one for you.");
}

QString notFound()
{
    return QStringLiteral("The account server does not know this request. The game and the server "
                          "may be of different versions.");
}

QString methodNotAllowed()
{
    return QStringLiteral("The account server does not take this kind of request here. The game "
                          "and the server may be of different versions.");
}

QString lengthRequired()
{
    return QStringLiteral("The account server needs to know how long the game's request is.");
}

QString bodyTooLarge()
{
    return QStringLiteral("The game's request is too large for the account server.");
}

QString headersTooLarge()
{
    return QStringLiteral("The game's request has more headers than the account server takes.");
}

QString unsupportedMediaType()
{
    return QStringLiteral("The account server takes requests in JSON only.");
}

namespace {

// "Please wait … and try again." for a wait in whole seconds.
QString waitAndTryAgain(std::chrono::seconds wait)
{
    const qint64 seconds = wait.count();
    // From two minutes on the wait is rounded up to whole minutes, so that nobody is told to come
    // back too early: 120 s gives 179 / 60 = 2, while 121 s gives 180 / 60 = 3. Starting at 120
    // also means the word is always plural; 119 s is still shown as 119 seconds.
    if (seconds >= 120) {
        const qint64 minutes = (seconds + 59) / 60;
        return QStringLiteral("Please wait %1 minutes and try again.").arg(minutes);
    }
    // The one count that would read wrongly with the plural below.
    if (seconds == 1)
        return QStringLiteral("Please wait a second and try again.");
    return QStringLiteral("Please wait %1 seconds and try again.").arg(seconds);
}

} // namespace

QString tooManyAttempts(std::chrono::seconds wait)
{
    return QStringLiteral("Too many sign-in attempts. ") + waitAndTryAgain(wait);
}

QString tooManyAttemptsOnAccount(std::chrono::seconds wait)
{
    return QStringLiteral("This account has had too many failed sign-in attempts from many "
                          "places. ") +
           waitAndTryAgain(wait);
}

QString tooManySignUps(std::chrono::seconds wait)
{
    return QStringLiteral("Too many accounts have been made from this network. ") +
           waitAndTryAgain(wait);
}

QString busy()
{
    return QStringLiteral("The account server is busy. Please try again in a moment.");
}

QString unavailable()
{
    return QStringLiteral("The account server cannot reach its accounts right now. Please try "
                          "again in a few minutes.");
}

} // namespace ServerMessages

} // namespace server
