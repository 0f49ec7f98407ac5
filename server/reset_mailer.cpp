// SPDX-License-Identifier: MIT

#include "server/reset_mailer.h"

#include "server/mail_address.h"
#include "server/reset_mail.h"

#include <QDateTime>

#include <pthread.h>

namespace server {

// Passes reset mail from callers to one sender thread through m_queue, guarded by m_mutex. queue()
// only appends and signals m_changed; run() takes out the mail that is due first, lets go of the
// lock while sendMail() builds it and hands it to the relay, and puts a failed one back with a
// later notBefore. sendNow() goes straight to sendMail() and touches neither the queue nor the
// thread. stop() sets the deadline that ends both the loop and a send under way, then joins the
// thread.
std::vector<std::chrono::milliseconds> ResetMailer::standardRetryDelays()
{
    using namespace std::chrono_literals;
    // A relay being restarted is back within the first; one that is down for
    // longer has outlived the link's thirty minutes before the last.
    return {30s, 2min, 8min};
}

ResetMailer::ResetMailer(SmtpRelay relay, QByteArray publicUrl, Log log,
                         std::vector<std::chrono::milliseconds> retryDelays, std::size_t capacity)
    : m_relay(std::move(relay)), m_publicUrl(std::move(publicUrl)), m_log(std::move(log)),
      m_retryDelays(std::move(retryDelays)), m_capacity(capacity)
{}

ResetMailer::~ResetMailer()
{
    stop(std::chrono::milliseconds(0));
}

void ResetMailer::start()
{
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "mail");
        run();
    });
}

bool ResetMailer::queue(const QByteArray& email, const QByteArray& name, const QByteArray& token)
{
    bool stopping = false;
    {
        std::lock_guard lock(m_mutex);
        stopping = m_stopping;
        // Both conditions are read under one lock, so no mail can slip in once stop() has set the
        // flag.
        if (!stopping && m_queue.size() < m_capacity) {
            m_queue.push_back(Mail{email, name, token, 0, std::chrono::steady_clock::now()});
            m_changed.notify_one();
            return true;
        }
    }
    m_log(stopping ? QStringLiteral("mail: a reset mail was dropped: the server is stopping")
                   : QStringLiteral("mail: a reset mail was dropped: %1 are waiting already")
                         .arg(m_capacity));
    return false;
}

bool ResetMailer::sendNow(const QByteArray& email, const QByteArray& name, const QByteArray& token,
                          QString& problem)
{
    return sendMail(Mail{email, name, token, 0, {}}, problem, nullptr);
}

bool ResetMailer::sendMail(const Mail& mail, QString& problem, const SmtpRelay::GiveUpAt* giveUpAt)
{
    if (!MailAddress::isPlain(mail.email)) {
        problem = QStringLiteral("the account's address cannot be written into a mail");
        return false;
    }
    const QByteArray message = ResetMail::compose(m_relay.from(), mail.email, mail.name,
                                                  ResetMail::linkFor(m_publicUrl, mail.token),
                                                  QDateTime::currentDateTimeUtc());
    return m_relay.send(mail.email, message, problem, giveUpAt);
}

void ResetMailer::stop(std::chrono::milliseconds grace)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopping) {
            m_stopping = true;
            m_deadline = std::chrono::steady_clock::now() + grace;
        } else {
            // A second stop() can bring the deadline forward but not push it back: after a grace
            // of 10 s, a call with 0 makes it now.
            m_deadline = std::min(m_deadline, std::chrono::steady_clock::now() + grace);
        }
        // A send under way runs without the lock, so it gets the deadline as a plain tick count of
        // its own.
        m_giveUpAt = m_deadline.time_since_epoch().count();
        m_changed.notify_all();
    }
    // The lock is released by now, since run() needs it to finish. There is nothing to join if
    // start() was not called or an earlier stop() has joined already.
    if (m_thread.joinable())
        m_thread.join();
}

void ResetMailer::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (m_stopping && (m_queue.empty() || now >= m_deadline))
            break;
        if (m_queue.empty()) {
            m_changed.wait(lock);
            continue;
        }
        // The mail that may go first: a retry waits for its time, but not
        // past the end of the server.
        auto next =
            std::min_element(m_queue.begin(), m_queue.end(), [](const Mail& a, const Mail& b) {
                return a.notBefore < b.notBefore;
            });
        if (!m_stopping && next->notBefore > now) {
            m_changed.wait_until(lock, next->notBefore);
            continue;
        }
        // Moved out before the erase, which invalidates `next`. While it is being sent, the mail
        // is not in the queue and takes up none of its capacity.
        Mail mail = std::move(*next);
        m_queue.erase(next);
        lock.unlock();
        QString problem;
        const bool sent = sendMail(mail, problem, &m_giveUpAt);
        ++mail.tries;

        lock.lock();
        // The lock is held again here, so m_log must not call queue() or stop(): they would wait
        // for the same mutex.
        if (sent) {
            m_log(QStringLiteral("mail: a reset mail was sent%1")
                      .arg(mail.tries > 1 ? QStringLiteral(" at try %1").arg(mail.tries)
                                          : QString()));
            continue;
        }
        const int allowed = int(m_retryDelays.size()) + 1;
        // No delay can be waited out any more: one try is all it gets.
        if (m_stopping) {
            m_log(QStringLiteral("mail: a reset mail was given up as the server stops, after %1 "
                                 "tries: %2")
                      .arg(mail.tries)
                      .arg(problem));
            continue;
        }
        if (mail.tries >= allowed) {
            m_log(QStringLiteral("mail: a reset mail was given up after %1 tries: %2")
                      .arg(mail.tries)
                      .arg(problem));
            continue;
        }
        // The first failure leaves tries at 1 and takes delay 0. With the three standard delays
        // `allowed` is 4, so the fourth failure has returned to the loop above and the index stays
        // within 0 to 2.
        const auto delay = m_retryDelays.at(std::size_t(mail.tries - 1));
        m_log(QStringLiteral("mail: a reset mail could not be sent (try %1 of %2), again in %3 s: "
                             "%4")
                  .arg(mail.tries)
                  .arg(allowed)
                  .arg(double(delay.count()) / 1000.0)
                  .arg(problem));
        mail.notBefore = std::chrono::steady_clock::now() + delay;
        // Put back without a look at m_capacity: a mail once accepted is not lost to newer ones.
        m_queue.push_back(std::move(mail));
    }
    if (!m_queue.empty()) {
        m_log(QStringLiteral("mail: %1 reset mail(s) dropped as the server stops")
                  .arg(m_queue.size()));
        m_queue.clear();
    }
}

} // namespace server
