// SPDX-License-Identifier: MIT

#pragma once

#include "server/smtp_relay.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace server {

// Sends password reset mail from a thread of its own, so that no request
// and no network thread ever waits for a relay. The queue is bounded: a
// mail that finds it full is dropped at once (the player may ask again).
// A relay that cannot be reached or refuses is tried again after each of
// `retryDelays`, then given up. Every step is one line to `log`, which
// names neither the address nor the link: the link is the password for a
// while.
class ResetMailer
{
public:
    using Log = std::function<void(const QString& line)>;

    static constexpr std::size_t standardCapacity = 64;
    static std::vector<std::chrono::milliseconds> standardRetryDelays();

    ResetMailer(SmtpRelay relay, QByteArray publicUrl, Log log,
                std::vector<std::chrono::milliseconds> retryDelays = standardRetryDelays(),
                std::size_t capacity = standardCapacity);
    // stop() with no time to finish, if it was not called.
    ~ResetMailer();
    ResetMailer(const ResetMailer&) = delete;
    ResetMailer& operator=(const ResetMailer&) = delete;

    void start();
    // Queues the mail for the link of `token` to `email`, greeting `name`.
    // Never blocks on the relay; false, after one log line, when the queue
    // is full or the mailer has stopped.
    bool queue(const QByteArray& email, const QByteArray& name, const QByteArray& token);
    // Sends it now, in the calling thread, once; false with `problem`.
    bool sendNow(const QByteArray& email, const QByteArray& name, const QByteArray& token,
                 QString& problem);
    // Gives what is queued, and a mail being sent, until `grace` is over:
    // one more try each, without waiting out retry delays. Then drops the
    // rest with a log line and ends the thread.
    void stop(std::chrono::milliseconds grace);

private:
    struct Mail
    {
        QByteArray email;
        QByteArray name;
        QByteArray token;
        int tries = 0;
        std::chrono::steady_clock::time_point notBefore;
    };

    void run();
    bool sendMail(const Mail& mail, QString& problem, const SmtpRelay::GiveUpAt* giveUpAt);

    SmtpRelay m_relay;
    QByteArray m_publicUrl;
    Log m_log;
    std::vector<std::chrono::milliseconds> m_retryDelays;
    std::size_t m_capacity;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Mail> m_queue;
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_deadline;
    // m_deadline, for curl's progress callback while a mail is on its way;
    // the clock's end until stop().
    SmtpRelay::GiveUpAt m_giveUpAt{
        std::chrono::steady_clock::time_point::max().time_since_epoch().count()};
    std::thread m_thread;
};

} // namespace server
