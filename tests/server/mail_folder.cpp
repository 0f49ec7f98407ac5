// SPDX-License-Identifier: MIT

#include "tests/server/mail_folder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace {

// Reads the mail a test server has stored as pairs of files: an .envelope with the sender on its
// first line and the recipients below, and an .eml with the message. The constructor finds the
// folder through the environment and the port in a file there; without the variable the port stays
// 0 and isReady() is false. waitFor() polls messagesFor() until enough messages are there.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QByteArrayList MailFolder::Message::header(const QByteArray& name) const
{
    QByteArrayList values;
    // A header that occurs several times gives one value for each. Folded headers are not joined:
    // only the part on the name's own line is returned.
    for (const QByteArray& line : headers().split('\n')) {
        const QByteArray trimmed = line.endsWith('\r') ? line.chopped(1) : line;
        const qsizetype colon = trimmed.indexOf(':');
        if (colon > 0 && trimmed.left(colon).compare(name, Qt::CaseInsensitive) == 0)
            values.append(trimmed.mid(colon + 1).trimmed());
    }
    return values;
}

MailFolder::MailFolder()
{
    const QString dir = qEnvironmentVariable("QUILLABEE_TEST_MAIL_DIR");
    if (dir.isEmpty())
        return;
    m_dir = dir;
    m_folder = dir + QStringLiteral("/messages");
    m_port = quint16(readAll(dir + QStringLiteral("/port")).trimmed().toUInt());
}

QString MailFolder::relayOn(const char* scheme, const char* portFile) const
{
    const QString port = QString::fromLatin1(readAll(m_dir + u'/' + QLatin1StringView(portFile)));
    return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1StringView(scheme), port.trimmed());
}

QString MailFolder::startTlsRelay() const
{
    return relayOn("smtp", "starttls-port");
}

QString MailFolder::smtpsRelay() const
{
    return relayOn("smtps", "smtps-port");
}

QString MailFolder::loginRelay() const
{
    return relayOn("smtp", "login-port");
}

QList<MailFolder::Message> MailFolder::messagesFor(const QByteArray& recipient) const
{
    QList<Message> found;
    const QDir folder(m_folder);
    const QStringList envelopes =
        folder.entryList({QStringLiteral("*.envelope")}, QDir::Files, QDir::Name);
    for (const QString& name : envelopes) {
        const QList<QByteArray> lines = readAll(folder.filePath(name)).trimmed().split('\n');
        // The first line is left out, so mail sent by this address does not count as mail for it.
        // The rest must match a whole line, in the same case.
        if (lines.isEmpty() || !lines.mid(1).contains(recipient))
            continue;
        QString eml = name;
        eml.replace(QStringLiteral(".envelope"), QStringLiteral(".eml"));
        found.append(Message{lines.first(), lines.mid(1), readAll(folder.filePath(eml))});
    }
    return found;
}

QList<MailFolder::Message> MailFolder::waitFor(const QByteArray& recipient, int count,
                                               int milliseconds) const
{
    QElapsedTimer timer;
    timer.start();
    QList<Message> found = messagesFor(recipient);
    // On a timeout the caller gets what there is, which may be fewer than `count`; it may also be
    // more.
    while (found.size() < count && timer.elapsed() < milliseconds) {
        QThread::msleep(50);
        found = messagesFor(recipient);
    }
    return found;
}
