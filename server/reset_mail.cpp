// SPDX-License-Identifier: MIT

#include "server/reset_mail.h"

#include "server/reset_token.h"

#include <QString>

#include <sodium.h>

namespace server::ResetMail {

namespace {

// Enough to greet by; a longer name is cut, not wrapped.
constexpr qsizetype greetingLength = 64;

// Format characters end no line, but some, such as the right-to-left override, change how the text
// after them shows. They include the zero-width joiner, so a joined emoji comes apart.
bool breaksALine(QChar c)
{
    // Cc holds CR, LF, TAB and the other C0 and C1 controls; the line and
    // paragraph separators end a line in some readers too.
    return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
           c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
}

QByteArray messageId(const QByteArray& from)
{
    unsigned char random[16];
    randombytes_buf(random, sizeof random);
    const QByteArray unique =
        QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex();
    // Without an '@', indexOf() gives -1 and mid(0) takes the whole of `from`.
    return '<' + unique + '@' + from.mid(from.indexOf('@') + 1) + '>';
}

} // namespace

QByteArray linkFor(const QByteArray& publicUrl, const QByteArray& token)
{
    // The token goes in the fragment, which browsers do not send to the server. Nothing is put
    // between the parts, so publicUrl must bring its own trailing slash.
    return publicUrl + "account/reset#" + token;
}

QString greetingName(const QByteArray& name)
{
    QString shown;
    // A space takes the character's place, so words on two lines do not run together.
    for (const QChar c : QString::fromUtf8(name))
        shown.append(breaksALine(c) ? QChar(u' ') : c);
    // Before the length check, so runs of spaces do not use up the 64. A name of nothing but
    // controls ends up empty, and compose() then greets without one.
    shown = shown.simplified();
    if (shown.size() > greetingLength) {
        qsizetype cut = greetingLength;
        // Not between the halves of a surrogate pair.
        if (shown.at(cut - 1).isHighSurrogate())
            --cut;
        shown = shown.left(cut) + QChar(0x2026);
    }
    return shown;
}

// Only `name` is filtered here: `from` and `to` enter the headers as they stand, so they must hold
// no line break.
QByteArray compose(const QByteArray& from, const QByteArray& to, const QByteArray& name,
                   const QByteArray& link, const QDateTime& now)
{
    const QString shown = greetingName(name);
    const qint64 minutes = ResetToken::validFor.count();
    // The arg() calls at the end bind to the second literal alone, so a "%1" in the name is left
    // as it is. The minutes fill both %1 places first, then the link takes %2.
    const QString body =
        (shown.isEmpty() ? QStringLiteral("Hello,\n") : QStringLiteral("Hello %1,\n").arg(shown)) +
        QStringLiteral("\n"
                       "Roduraz heard you cannot get into your Quillabee account, and has\n"
                       "kept your place by the den. To choose a new password, open this\n"
                       "link in the next %1 minutes:\n"
                       "\n"
                       "%2\n"
                       "\n"
                       "It works once, and goes dead by itself after %1 minutes.\n"
                       "\n"
                       "Did you not ask for this? Then there is nothing to do: your\n"
                       "password stays as it is, and the link goes dead by itself.\n"
                       "Roduraz will go back to napping in the sun.\n"
                       "\n"
                       "Quillabee\n")
            .arg(minutes)
            .arg(QString::fromLatin1(link));

    QByteArray message;
    message += "From: Quillabee <" + from + ">\r\n";
    message += "To: <" + to + ">\r\n";
    message += "Subject: A new Quillabee password\r\n";
    message += "Date: " + now.toUTC().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    message += "Message-ID: " + messageId(from) + "\r\n";
    message += "MIME-Version: 1.0\r\n";
    message += "Content-Type: text/plain; charset=UTF-8\r\n";
    message += "Content-Transfer-Encoding: 8bit\r\n";
    // Tells vacation responders not to answer it.
    message += "Auto-Submitted: auto-generated\r\n";
    // The empty line ends the headers; a header added after it would be read as body text.
    message += "\r\n";
    // The body must hold bare newlines up to here, as a CR LF already in it would become CR CR LF.
    message += body.toUtf8().replace("\n", "\r\n");
    return message;
}

} // namespace server::ResetMail
