// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/account_problem.h"

#include <QString>
#include <QStringList>

namespace accounts {

// Every text the account service shows the user.
namespace AccountMessages {

inline constexpr int maxNameLength = 100;
inline constexpr int maxEmailLength = 254;
inline constexpr int maxPasswordLength = 1024;
// Short passwords fall to a guess from a list in no time, and a reused one
// would then open the user's other accounts too.
inline constexpr int minPasswordLength = 8;

QString signedIn();
QString registered();

// One text for an unknown e-mail and a wrong password alike, so the answer
// does not tell which e-mail addresses have an account.
QString signInRefused();
QString signInIncomplete();

// What changing, resetting and deleting an account answer.
QString passwordChanged();
QString accountDeleted();
// One text whether or not the address has an account.
QString passwordResetRequested();
QString passwordResetDone();
// Unknown, used, older than its time or overtaken by a newer link alike.
QString resetLinkInvalid();
QString newPasswordsDiffer();

QString alreadyRegistered();
// An account's address looks like this one; which, it does not say.
QString emailLooksLikeAnother();
QString nameMissing();
QString emailMissing();
QString passwordMissing();
QString emailMalformed();
// Letters of two alphabets in one word, such as a Cyrillic a among Latin ones.
QString emailMixedScripts();
QString nameTooLong();
QString emailTooLong();
QString passwordTooShort();
// Only spaces and characters that draw nothing.
QString passwordBlank();
QString passwordTooLong();
QString nameUnusableCharacter();
QString emailUnusableCharacter();
QString passwordUnusableCharacter();

// Why the account file cannot be used; `folder` is where it lies and `path`
// the file or folder the problem was found with, if another, both as the
// platform writes paths. Only a busy file is worth simply trying again.
QString unavailable(AccountProblem problem, const QString& folder, const QString& path = {});
QString newerVersion(const QString& folder);
QString damaged(const QString& folder);
QString noPermission(const QString& folder);
QString diskFull(const QString& folder);
QString busy();
QString unmatchedLog(const QString& folder);
QString notPrivate(const QString& folder);
QString link(const QString& folder);
QString otherOwner(const QString& file);
QString secondLink(const QString& file);
QString unsafeParent(const QString& folder);
QString cannotOpen(const QString& folder);

// What --backup-accounts and --restore-accounts report. Paths as the platform
// writes them.
QString backedUp(qint64 accounts, const QString& target);
QString backupTargetExists(const QString& target);
QString backupNotWritten(const QString& target);
QString backupFailed(const QString& reason);
// `logBesideSource`: a journal or log lay beside the source, and was not used.
QString restored(qint64 accounts, const QString& source, const QString& keptAside,
                 bool logBesideSource = false);
QString restoreWhileInUse(const QString& folder);
// What work that a running game must not be under, such as deleting an
// account from the command line, says while one uses the accounts.
QString accountsInUse(const QString& folder);
QString restoreUnreadable(const QString& source);
QString restoreNotAnAccountFile(const QString& source);
QString restoreNewerVersion(const QString& source);
// `rows` name the rows whose password hash is damaged, such as "account 3".
QString restoreDamagedHashes(const QString& source, const QStringList& rows);
QString restoreFailed(const QString& reason);

// What the client of an account server says when no answer of the server's
// own reaches the player. `server` as the player gave it, such as
// "https://accounts.example.org".
QString serverUnreachable(const QString& server);
QString serverTimedOut(const QString& server);
// The server's certificate was refused, each for its cause; the password was
// not sent. Signed by no authority this computer trusts, itself included:
QString serverAuthorityUnknown(const QString& server);
QString serverCertificateExpired(const QString& server);
QString serverCertificateNotYetValid(const QString& server);
// Made for another host name or address than `server`'s.
QString serverCertificateForAnotherName(const QString& server);
QString serverCertificateRevoked(const QString& server);
// Any other cause, in the words of the TLS library.
QString serverCertificateRefused(const QString& server, const QString& reason);
// The secure connection failed with no fault found in the certificate: the
// two sides share no TLS version or cipher, or the other side speaks no TLS.
QString serverSecureConnectionFailed(const QString& server);
QString serverTooOld(const QString& server);
QString serverTooNew(const QString& server);
// Not an answer of this API: another program at the address, or a fault.
QString serverNotUnderstood(const QString& server, int status);

} // namespace AccountMessages

} // namespace accounts
