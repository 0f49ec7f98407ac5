#include "account_input.h"

#include "account_messages.h"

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
    if (!looksLikeEmail(trimmedEmail))
        return emailMalformed();

    return Registration{name.toUtf8(), trimmedEmail.toUtf8(), emailKey(trimmedEmail).toUtf8(),
                        SecretBytes(password)};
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
    return Credentials{emailKey(trimmedEmail).toUtf8(), SecretBytes(password)};
}

QString emailKey(const QString& email)
{
    return email.trimmed().toCaseFolded();
}

} // namespace AccountInput
