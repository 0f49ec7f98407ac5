// SPDX-License-Identifier: MIT

// How long the UI thread goes without turning its event loop while sign-ins
// with the shipped hash limits are pending. Prints the longest stall seen over
// a series of sign-ins, and what one sign-in takes in all.
#include "accounts/account_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace accounts;

namespace {

struct Round
{
    qint64 longestStallMs = 0;
    qint64 answerMs = 0;
};

// One request, with a 1 ms timer measuring the gaps between event loop turns.
Round measure(const std::function<void(const QObject*, AccountService::Reply)>& request)
{
    QObject receiver;
    QEventLoop loop;
    QElapsedTimer clock;
    Round round;
    qint64 lastTick = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        round.longestStallMs = std::max(round.longestStallMs, now - lastTick);
        lastTick = now;
    });
    clock.start();
    ticker.start();
    request(&receiver, [&](const AccountAnswer&) {
        round.answerMs = clock.elapsed();
        round.longestStallMs = std::max(round.longestStallMs, round.answerMs - lastTick);
        loop.quit();
    });
    loop.exec();
    return round;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    AccountStore store(folder.filePath("accounts.sqlite3"));
    measure([&](const QObject* receiver, AccountService::Reply reply) {
        store.registerAccount("Ada", "ada@example.org", "correct horse", receiver, reply);
    });

    const int rounds = 20;
    std::vector<qint64> stalls;
    std::vector<qint64> answers;
    for (int i = 0; i < rounds; ++i) {
        const bool rightPassword = i % 2 == 0;
        const Round round = measure([&](const QObject* receiver, AccountService::Reply reply) {
            store.signIn("ada@example.org", rightPassword ? "correct horse" : "wrong", receiver,
                         reply);
        });
        stalls.push_back(round.longestStallMs);
        answers.push_back(round.answerMs);
    }
    std::sort(stalls.begin(), stalls.end());
    std::sort(answers.begin(), answers.end());
    std::printf("sign-in with the shipped limits, %d rounds\n", rounds);
    std::printf("  longest UI stall: %lld ms (median of the rounds %lld ms)\n", stalls.back(),
                stalls[rounds / 2]);
    std::printf("  answer after: median %lld ms, slowest %lld ms\n", answers[rounds / 2],
                answers.back());
    return 0;
}
