// SPDX-License-Identifier: MIT

#include "accounts/account_input.h"

#include "accounts/account_messages.h"

#include <QList>

namespace accounts {

namespace {

qsizetype characterCount(QStringView text)
{
    qsizetype count = 0;
    for (QChar c : text) {
        if (!c.isLowSurrogate())
            ++count;
    }
    return count;
}

bool isStorable(QStringView text)
{
    return !text.contains(QChar(u'\0')) && text.isValidUtf16();
}

bool looksLikeEmail(QStringView email)
{
    const qsizetype at = email.lastIndexOf(u'@');
    if (at <= 0 || at == email.size() - 1)
        return false;
    for (QChar c : email) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// Zero-width spaces, byte order marks, direction marks and their kin (Unicode
// category Cf) draw nothing, so with them one address can pass for another.
bool hasInvisibleFormatting(QStringView text)
{
    for (const uint c : text.toUcs4()) {
        if (QChar::category(c) == QChar::Other_Format)
            return true;
    }
    return false;
}

QString nfc(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

struct Field
{
    QStringView text;
    qsizetype maxLength;
    QString (*tooLong)();
    QString (*unusable)();
};

// The refusal for one field's length and characters, or an empty string.
QString refusalFor(const Field& field)
{
    if (characterCount(field.text) > field.maxLength)
        return field.tooLong();
    if (!isStorable(field.text))
        return field.unusable();
    return {};
}

} // namespace

namespace AccountInput {

std::variant<Registration, QString> checkRegistration(const QString& name, const QString& email,
                                                      const QString& password)
{
    using namespace AccountMessages;
    const QString trimmedEmail = email.trimmed();
    if (name.trimmed().isEmpty())
        return nameMissing();
    if (trimmedEmail.isEmpty())
        return emailMissing();
    if (password.isEmpty())
        return passwordMissing();

    const Field fields[] = {
        {name, maxNameLength, &nameTooLong, &nameUnusableCharacter},
        {trimmedEmail, maxEmailLength, &emailTooLong, &emailUnusableCharacter},
        {password, maxPasswordLength, &passwordTooLong, &passwordUnusableCharacter},
    };
    for (const Field& field : fields) {
        if (QString refusal = refusalFor(field); !refusal.isEmpty())
            return refusal;
    }
    const QString normalEmail = nfc(trimmedEmail);
    const QString normalPassword = nfc(password);
    if (hasInvisibleFormatting(normalEmail))
        return emailUnusableCharacter();
    // Only new passwords: a sign-in takes any length, since older accounts
    // may have shorter ones.
    if (characterCount(normalPassword) < minPasswordLength)
        return passwordTooShort();
    if (!looksLikeEmail(normalEmail))
        return emailMalformed();

    return Registration{name.toUtf8(), normalEmail.toUtf8(), emailKey(normalEmail).toUtf8(),
                        SecretBytes(normalPassword)};
}

std::variant<Credentials, QString> checkSignIn(const QString& email, const QString& password)
{
    using namespace AccountMessages;
    const QString trimmedEmail = email.trimmed();
    if (trimmedEmail.isEmpty() || password.isEmpty())
        return signInIncomplete();
    // No account can hold such an e-mail or password, so this is an ordinary
    // failed sign-in.
    if (characterCount(trimmedEmail) > maxEmailLength ||
        characterCount(password) > maxPasswordLength || !isStorable(trimmedEmail) ||
        !isStorable(password) || !looksLikeEmail(trimmedEmail))
        return signInRefused();
    // Invisible formatting is let through here: an account made before it
    // was refused must still be reachable with the address it was made with.
    const QString normalPassword = nfc(password);
    return Credentials{emailKey(trimmedEmail).toUtf8(), SecretBytes(normalPassword),
                       normalPassword == password ? SecretBytes() : SecretBytes(password)};
}

QString emailKey(const QString& email)
{
    // Case folding can undo a composition, so NFC once more after it.
    return nfc(nfc(email.trimmed()).toCaseFolded());
}

} // namespace AccountInput

} // namespace accounts
