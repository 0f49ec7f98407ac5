// SPDX-License-Identifier: MIT

// How long a reset request takes to be answered, for an address with an
// account against one without, through the real server with a real mail
// server on 127.0.0.1 (the tests' mail-server-fixture, Debian's aiosmtpd):
//   bench_password_resets [--rounds 50]
// The two kinds alternate, round after round, each from a client address of
// its own (127.0.0.2, 127.0.0.3, ...) on a connection made beforehand, so
// that only the request and its answer are timed and no throttle is met.
// Prints min, median and max of each kind, and the ratio of the medians.
#include "tests/server/account_server_fixture.h"
#include "tests/server/https_client.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QByteArray resetRequest(const QString& email)
{
    const QJsonObject body{{QStringLiteral("email"), email}};
    return HttpsClient::request("POST", "/v1/password-resets",
                                QJsonDocument(body).toJson(QJsonDocument::Compact));
}

struct Spread
{
    double min;
    double median;
    double max;
};

Spread spreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values.front(), values.at(values.size() / 2), values.back()};
}

bool mailServer(const QString& command, const QString& dir)
{
    return QProcess::execute(QStringLiteral(MAIL_SERVER_FIXTURE), {command, dir}) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int rounds = 50;
    const QStringList arguments = application.arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--rounds"));
        at > 0 && at + 1 < arguments.size())
        rounds = std::clamp(arguments.at(at + 1).toInt(), 1, 250);

    QTemporaryDir mailDir;
    if (!mailServer(QStringLiteral("start"), mailDir.path())) {
        std::fprintf(stderr, "the mail server did not start\n");
        return 1;
    }
    QFile portFile(mailDir.filePath(QStringLiteral("port")));
    portFile.open(QIODevice::ReadOnly);
    const QString relay = QStringLiteral("smtp://127.0.0.1:%1")
                              .arg(QString::fromLatin1(portFile.readAll().trimmed()));
    int status = 0;
    {
        AccountServerFixture server(
            {QStringLiteral("--mail-server"), relay, QStringLiteral("--mail-from"),
             QStringLiteral("accounts@quillabee.example"), QStringLiteral("--public-url"),
             QStringLiteral("https://127.0.0.1/"), QStringLiteral("--sign-in-ceiling"),
             QStringLiteral("100000")});
        HttpsClient maker(server.authority());
        const QString known = QStringLiteral("known@bench.example");
        if (!server.isRunning() || !maker.connectTo(server.port()) ||
            maker.exchange(HttpsClient::signUpRequest(known, QStringLiteral("correct horse")))
                    ->status != 201) {
            std::fprintf(stderr, "the account server did not start\n");
            mailServer(QStringLiteral("stop"), mailDir.path());
            return 1;
        }
        std::vector<double> knownMs;
        std::vector<double> unknownMs;
        for (int round = 0; round < rounds && status == 0; ++round) {
            for (const bool isKnown : {true, false}) {
                const QHostAddress from(
                    QStringLiteral("127.0.%1.%2").arg(isKnown ? 1 : 2).arg(2 + round));
                HttpsClient client(server.authority());
                if (!client.connectTo(server.port(), from)) {
                    status = 1;
                    break;
                }
                const QByteArray request = resetRequest(
                    isKnown ? known : QStringLiteral("nobody-%1@bench.example").arg(round));
                QElapsedTimer timer;
                timer.start();
                const auto reply = client.exchange(request);
                const double ms = double(timer.nsecsElapsed()) / 1e6;
                if (!reply || reply->status != 202) {
                    std::fprintf(stderr, "round %d: no 202\n", round);
                    status = 1;
                    break;
                }
                (isKnown ? knownMs : unknownMs).push_back(ms);
            }
        }
        if (status == 0) {
            const Spread k = spreadOf(knownMs);
            const Spread u = spreadOf(unknownMs);
            std::printf("reset request, %d rounds, ms (min / median / max)\n", rounds);
            std::printf("  address with an account:    %.3f / %.3f / %.3f\n", k.min, k.median,
                        k.max);
            std::printf("  address without an account: %.3f / %.3f / %.3f\n", u.min, u.median,
                        u.max);
            std::printf("  ratio of the medians (with / without): %.3f\n", k.median / u.median);
            // Every known address's request sends a mail, after its answer.
            const QDir messages(mailDir.filePath(QStringLiteral("messages")));
            QElapsedTimer waited;
            waited.start();
            qsizetype mails = 0;
            while ((mails = messages.entryList({QStringLiteral("*.envelope")}).size()) < rounds &&
                   waited.elapsed() < 30'000)
                QThread::msleep(50);
            std::printf("  mails received: %lld of %d\n", qlonglong(mails), rounds);
        }
    }
    mailServer(QStringLiteral("stop"), mailDir.path());
    return status;
}
