// SPDX-License-Identifier: MIT

#include "accounts/account_messages.h"

#include <QCoreApplication>
#include <QDir>

namespace accounts {

namespace AccountMessages {

QString signedIn()
{
    return QStringLiteral("Welcome back!");
}

QString registered()
{
    return QStringLiteral("Your account is ready.");
}

QString passwordChanged()
{
    return QStringLiteral("Your password is changed. Sign in with the new one from now on.");
}

QString accountDeleted()
{
    return QStringLiteral("Your account is deleted. That address may sign up again at any time.");
}

QString passwordResetRequested()
{
    // The lifetime is written out in the text, here and in resetLinkInvalid(), and does not come
    // from a constant in the header, so a change to how long a link lasts needs both texts
    // changed. Adjacent pieces of a literal are joined as they stand: the space that ends the
    // first piece is what keeps "its" and "way" apart.
    return QStringLiteral("If an account has that address, a link to set a new password is on its "
                          "way to it. The link works once, for 30 minutes.");
}

QString passwordResetDone()
{
    return QStringLiteral("Your new password is set. Sign in with it in the game.");
}

QString resetLinkInvalid()
{
    return QStringLiteral("This link no longer works: each link works once, for 30 minutes, and "
                          "only the newest one sent. Ask for a new link.");
}

QString newPasswordsDiffer()
{
    return QStringLiteral("The two new passwords are not the same.");
}

QString signInRefused()
{
    return QStringLiteral("That e-mail and password do not match an account.");
}

QString signInIncomplete()
{
    return QStringLiteral("Please enter your e-mail and password.");
}

QString alreadyRegistered()
{
    return QStringLiteral("This e-mail is already registered.");
}

QString emailLooksLikeAnother()
{
    return QStringLiteral("This e-mail address looks like one that is already registered, so the "
                          "two could be mistaken for each other. Please use another address.");
}

QString nameMissing()
{
    return QStringLiteral("Please enter a name.");
}

QString emailMissing()
{
    return QStringLiteral("Please enter an e-mail address.");
}

QString passwordMissing()
{
    return QStringLiteral("Please enter a password.");
}

QString emailMalformed()
{
    return QStringLiteral("The e-mail address should look like name@domain.");
}

QString emailMixedScripts()
{
    return QStringLiteral("The e-mail address mixes letters of different alphabets, so it could "
                          "be mistaken for another address.");
}

QString nameTooLong()
{
    // The limit is put in from the header, where it is 100, so the text follows when the constant
    // changes. emailTooLong() and passwordTooShort() work the same way.
    return QStringLiteral("The name can be at most %1 characters long.").arg(maxNameLength);
}

QString emailTooLong()
{
    return QStringLiteral("The e-mail address can be at most %1 characters long.")
        .arg(maxEmailLength);
}

QString passwordTooShort()
{
    return QStringLiteral("The password needs at least %1 characters.").arg(minPasswordLength);
}

QString passwordBlank()
{
    return QStringLiteral("The password needs at least one visible character.");
}

QString passwordTooLong()
{
    // Unlike the other limits, this one is spelled out with its thousands separator: arg() on an
    // int with a plain %1 would give "1024". maxPasswordLength is not read here, so a change to it
    // needs this text changed by hand.
    return QStringLiteral("The password can be at most 1,024 characters long.");
}

QString nameUnusableCharacter()
{
    return QStringLiteral("The name contains a character that cannot be saved.");
}

QString emailUnusableCharacter()
{
    return QStringLiteral("The e-mail address contains a character that cannot be saved.");
}

QString passwordUnusableCharacter()
{
    return QStringLiteral("The password contains a character that cannot be saved.");
}

// Picks the text for a cause and hands it the place to name. OtherOwner, SecondLink and
// UnsafeParent are about one particular file or folder and get `named`; Busy names no place; the
// other causes speak of the account folder as a whole and ignore `path`.
QString unavailable(AccountProblem problem, const QString& folder, const QString& path)
{
    // A caller that knows no narrower place leaves `path` empty, and the folder stands in for it.
    // Only `path` goes through toNativeSeparators(), which on Windows turns C:/games/accounts into
    // C:\games\accounts and elsewhere changes nothing; `folder` is used as given, so it has to
    // come in the platform's form already.
    const QString named = path.isEmpty() ? folder : QDir::toNativeSeparators(path);
    // With no default here, a compiler that warns about unhandled enumerators points to this
    // switch when AccountProblem gains one. Until it has a case, a new value ends at cannotOpen().
    switch (problem) {
    case AccountProblem::NewerVersion:
        return newerVersion(folder);
    case AccountProblem::Damaged:
        return damaged(folder);
    case AccountProblem::NoPermission:
        return noPermission(folder);
    case AccountProblem::DiskFull:
        return diskFull(folder);
    case AccountProblem::Busy:
        return busy();
    case AccountProblem::UnmatchedLog:
        return unmatchedLog(folder);
    case AccountProblem::NotPrivate:
        return notPrivate(folder);
    case AccountProblem::Link:
        return link(folder);
    case AccountProblem::OtherOwner:
        return otherOwner(named);
    case AccountProblem::SecondLink:
        return secondLink(named);
    case AccountProblem::UnsafeParent:
        return unsafeParent(named);
    // Other has no advice of its own and None is no problem to explain; both leave the switch for
    // the general text, so that a full sentence comes back for them too.
    case AccountProblem::None:
    case AccountProblem::Other:
        break;
    }
    return cannotOpen(folder);
}

QString newerVersion(const QString& folder)
{
    // Both values go into one arg() call, which fills the markers in a single pass. With two
    // chained calls, a folder called "old%2" would have its own %2 replaced by the application's
    // name in the second call. The texts below that take two strings use the same form for the
    // same reason.
    return QStringLiteral(
               "The account file in %1 was made by a newer version of %2. Please sign in "
               "with that version; this one leaves the file as it is.")
        .arg(folder, QCoreApplication::applicationName());
}

QString damaged(const QString& folder)
{
    // Moving the files named like it matters as much as moving the account file: a journal or log
    // left behind would lie beside a new file that it does not belong to, which is the cause
    // unmatchedLog() reports.
    return QStringLiteral("The account file in %1 is damaged and has been left as "
                          "it is. Put back a backup, or move it and the files "
                          "named like it away to start with no accounts.")
        .arg(folder);
}

QString noPermission(const QString& folder)
{
    // One text covers a read-only disk and missing rights, because problemForSystemError() gives
    // NoPermission for both (EROFS as well as EACCES and EPERM), and the difference is lost by the
    // time the text is chosen.
    return QStringLiteral("The account file in %1 is read-only, or this user may not change it. "
                          "Please check the permissions of that folder and its files.")
        .arg(folder);
}

QString diskFull(const QString& folder)
{
    // Outside Windows, problemForSystemError() also gives DiskFull for a file size limit (EFBIG)
    // and, where the system has it, a used-up quota (EDQUOT), so this text can appear while the
    // disk itself still has room.
    return QStringLiteral("The disk that holds %1 is full. Please free some space on it.")
        .arg(folder);
}

QString busy()
{
    return QStringLiteral("Another program is using the account file. Please try again in a "
                          "moment.");
}

QString unmatchedLog(const QString& folder)
{
    return QStringLiteral("A journal beside the account file in %1 may not be its "
                          "own, so both have been left as they are. If you put "
                          "back a backup, move the other files named like it "
                          "away.")
        .arg(folder);
}

QString notPrivate(const QString& folder)
{
    // The modes give the owner full use of the folder (700) and reading and writing of its files
    // (600), and give group and others nothing. The text has to hold for the folder and for a file
    // in it, as unavailable() passes only the folder for this cause.
    return QStringLiteral("The account folder %1, or a file in it, is another "
                          "user's or open to others, so it has been left as it "
                          "is. Make it private: chmod 700 for the folder, 600 for "
                          "its files.")
        .arg(folder);
}

QString link(const QString& folder)
{
    return QStringLiteral("The account folder %1 is a link, or holds a link in "
                          "place of an account file. Links there are not "
                          "followed, so nothing has been changed.")
        .arg(folder);
}

QString otherOwner(const QString& file)
{
    // `file` is the path that unavailable() was given, or the account folder when it was given
    // none, so the sentence has to make sense for a folder too.
    return QStringLiteral("%1 belongs to another user, so the accounts have been left as they "
                          "are. Move it away, or have it given to you (chown), then try again.")
        .arg(file);
}

QString secondLink(const QString& file)
{
    // Hard links are names of one and the same file, so editing it in place changes it under both.
    // A copy is a new file with one name, and moving it over the old name replaces that name only,
    // which leaves the other one and its content alone.
    return QStringLiteral("%1 has a second name elsewhere (a hard link), so a change to it would "
                          "change that other file too, and it has been left as it is. Remove "
                          "the other name, or make it a file of its own: copy it, then move "
                          "the copy over it.")
        .arg(file);
}

QString unsafeParent(const QString& folder)
{
    // Here `folder` is the one above the account folder that others may change, not the account
    // folder itself. unavailable() knows it only from its `path`; with an empty one the account
    // folder would be named as lying above itself, so UnsafeParent has to come with a path.
    return QStringLiteral("Other users may change the folder %1, which lies above the account "
                          "folder, so the accounts have been left as they are. Make it yours or "
                          "root's, and writable only by its owner (chmod go-w).")
        .arg(folder);
}

QString cannotOpen(const QString& folder)
{
    return QStringLiteral("The account file in %1 cannot be opened. Please check that folder.")
        .arg(folder);
}

namespace {

// Gives backedUp() and restored() the same wording for a count. Only 1 takes the singular: 0 gives
// "0 accounts", and 1500 gives "1500 accounts", without a thousands separator, since a plain %1 is
// not localized.
QString accountCount(qint64 accounts)
{
    return accounts == 1 ? QStringLiteral("1 account")
                         : QStringLiteral("%1 accounts").arg(accounts);
}

} // namespace

QString backedUp(qint64 accounts, const QString& target)
{
    return QStringLiteral("Copied %1 to %2.").arg(accountCount(accounts), target);
}

QString backupTargetExists(const QString& target)
{
    return QStringLiteral("%1 exists already, and a backup never overwrites a file. Please name "
                          "a new file.")
        .arg(target);
}

QString backupNotWritten(const QString& target)
{
    return QStringLiteral("No backup was made: %1 cannot be written. Please check that its folder "
                          "exists, may be written to and has room.")
        .arg(target);
}

QString backupFailed(const QString& reason)
{
    // `reason` has to be a whole sentence with its own full stop, as the texts of unavailable()
    // are, because it follows a finished sentence. restoreFailed() takes its reason in the same
    // way.
    return QStringLiteral("No backup was made. %1").arg(reason);
}

QString restored(qint64 accounts, const QString& source, const QString& keptAside,
                 bool logBesideSource)
{
    // The text grows a sentence at a time: what was put back, the log that was not used, the file
    // that was replaced. The later two begin with a space because they are appended straight after
    // a full stop.
    QString done = QStringLiteral("Put back %1 from %2.").arg(accountCount(accounts), source);
    if (logBesideSource)
        done += QStringLiteral(" The journal or log beside it was not used: a backup is read as "
                               "the file alone.");
    // An empty name means there is no replaced file to tell of, so the text ends here.
    if (keptAside.isEmpty())
        return done;
    // The call to arg() binds tighter than the +, so it fills the new sentence alone. Applied to
    // the joined text, it would also replace a %1 in the source's name: for a backup called
    // "copy%1", the name of the kept file would appear inside it.
    return done + QStringLiteral(" The account file it replaced is kept as %1.").arg(keptAside);
}

QString restoreWhileInUse(const QString& folder)
{
    // The application comes first and the folder second, the reverse of newerVersion(), and the
    // arguments follow that order. accountsInUse() differs only in what it asks for at the end, so
    // a change of wording belongs in both.
    return QStringLiteral("%1 is running and using the accounts in %2. Nothing has been changed: "
                          "please quit it first, then put the backup back.")
        .arg(QCoreApplication::applicationName(), folder);
}

QString accountsInUse(const QString& folder)
{
    return QStringLiteral("%1 is running and using the accounts in %2. Nothing has been changed: "
                          "please quit it first, then try again.")
        .arg(QCoreApplication::applicationName(), folder);
}

QString restoreUnreadable(const QString& source)
{
    return QStringLiteral("%1 cannot be read, so nothing has been changed.").arg(source);
}

QString restoreNotAnAccountFile(const QString& source)
{
    return QStringLiteral("%1 is damaged or is not an account file, so nothing has been changed.")
        .arg(source);
}

QString restoreNewerVersion(const QString& source)
{
    return QStringLiteral("%1 was made by a newer version of %2, so nothing has been changed.")
        .arg(source, QCoreApplication::applicationName());
}

QString restoreDamagedHashes(const QString& source, const QStringList& rows)
{
    // Expects at least one row: an empty list would take the plural text below and leave a gap
    // where the names belong. Two rows, "account 3" and "account 7", read there as "the stored
    // passwords of account 3, account 7 are damaged".
    if (rows.size() == 1)
        return QStringLiteral("In %1 the stored password of %2 is damaged, so that no one could "
                              "sign in to it, and nothing has been changed. Please put back "
                              "another backup.")
            .arg(source, rows.first());
    return QStringLiteral("In %1 the stored passwords of %2 are damaged, so that no one could "
                          "sign in to them, and nothing has been changed. Please put back another "
                          "backup.")
        .arg(source, rows.join(QStringLiteral(", ")));
}

QString restoreFailed(const QString& reason)
{
    return QStringLiteral("Nothing has been changed. %1").arg(reason);
}

QString serverUnreachable(const QString& server)
{
    // The client uses this for a request that ended without an HTTP status when neither its
    // deadline, a certificate error nor a failed handshake explains it, so an unknown host name
    // and a refused connection read alike.
    return QStringLiteral("The account server %1 cannot be reached. Check your connection to the "
                          "internet, or try again later.")
        .arg(server);
}

QString serverTimedOut(const QString& server)
{
    return QStringLiteral("The account server %1 did not answer in time. Please try again later.")
        .arg(server);
}

QString serverAuthorityUnknown(const QString& server)
{
    // The name of the option is part of the text, so renaming it on the command line means
    // changing it here too. FILE stays in capitals as the part the player fills in.
    return QStringLiteral("The account server %1 cannot be trusted: no authority this computer "
                          "trusts has signed its certificate, so nothing was sent. For a server "
                          "of your own, start the game with --account-server-ca FILE, where FILE "
                          "holds the certificate that signed it.")
        .arg(server);
}

QString serverCertificateExpired(const QString& server)
{
    // The computer's own date comes first in the advice because a clock that runs ahead makes a
    // valid certificate look expired; one that runs behind leads to serverCertificateNotYetValid()
    // in the same way.
    return QStringLiteral("The account server %1 cannot be trusted: its certificate has expired, "
                          "so nothing was sent. Check that this computer's date is right, or ask "
                          "whoever runs the server to renew its certificate.")
        .arg(server);
}

QString serverCertificateNotYetValid(const QString& server)
{
    return QStringLiteral("The account server %1 cannot be trusted: its certificate is not valid "
                          "yet, so nothing was sent. Check that this computer's date is right.")
        .arg(server);
}

QString serverCertificateForAnotherName(const QString& server)
{
    return QStringLiteral("The account server %1 cannot be trusted: its certificate was made for "
                          "another server, so nothing was sent. Check the address of the server.")
        .arg(server);
}

QString serverCertificateRevoked(const QString& server)
{
    return QStringLiteral("The account server %1 cannot be trusted: its certificate has been "
                          "revoked by the authority that signed it, so nothing was sent.")
        .arg(server);
}

QString serverCertificateRefused(const QString& server, const QString& reason)
{
    // The reason is shown between the parentheses just as the TLS library words it. Since it goes
    // in with the server in one call, a percent sign in either is left as it is.
    return QStringLiteral("The account server %1 cannot be trusted: its certificate was refused "
                          "(%2), so nothing was sent.")
        .arg(server, reason);
}

QString serverSecureConnectionFailed(const QString& server)
{
    return QStringLiteral("No secure connection could be made to the account server %1, so "
                          "nothing was sent. Check its address, or try again later.")
        .arg(server);
}

QString serverTooOld(const QString& server)
{
    return QStringLiteral("The account server %1 is older than this game and cannot serve it. "
                          "Ask whoever runs it to update it.")
        .arg(server);
}

QString serverTooNew(const QString& server)
{
    return QStringLiteral("The account server %1 is newer than this game. Please update the game.")
        .arg(server);
}

QString serverNotUnderstood(const QString& server, int status)
{
    // The form of arg() that takes several values at once accepts only strings, so the number is
    // turned into one first. A status of 502, say, reads "(HTTP 502)".
    return QStringLiteral("The account server %1 gave an answer this game does not understand "
                          "(HTTP %2). Please try again later.")
        .arg(server, QString::number(status));
}

} // namespace AccountMessages

} // namespace accounts
