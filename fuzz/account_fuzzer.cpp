// SPDX-License-Identifier: MIT

// Drives the account store with arbitrary bytes: each input is a sign-up and
// a few sign-ins against one store with the lowest hash limits, and aborts
// when an answer breaks what the store promises.
//
// Input: one flags byte, then name, e-mail and password separated by 0xFF
// bytes. Flag 1 reads the fields as raw UTF-16 (lone surrogates and all),
// otherwise as UTF-8.
#include "accounts/account_messages.h"
#include "accounts/account_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace accounts;

namespace Messages = AccountMessages;

namespace {

// Each commit syncs the file; on a RAM disk that costs nothing.
QString scratchFolderTemplate()
{
    const QString ramDisk = QStringLiteral("/dev/shm");
    const QString base = QDir(ramDisk).exists() ? ramDisk : QDir::tempPath();
    return base + QStringLiteral("/quillabee-account-fuzzer-XXXXXX");
}

// The order of the members matters. The application keeps references to `argc` and `argv`, so
// these come first, and the store needs the folder to exist. Destruction runs backwards, so the
// store goes before its folder is removed.
struct Harness
{
    int argc = 1;
    char name[16] = "account_fuzzer";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    QTemporaryDir folder{scratchFolderTemplate()};
    AccountStore store{folder.filePath(QStringLiteral("accounts.sqlite3")),
                       PasswordHashLimits::lowest()};
};

// Built at the first input and kept for the whole process. Accounts therefore pile up from input
// to input, and an address may already be taken by an earlier one.
Harness& harness()
{
    static Harness instance;
    return instance;
}

// Aborting is what makes the fuzzer stop and keep the input that led here.
void fail(const char* broken)
{
    std::fprintf(stderr, "account_fuzzer: %s\n", broken);
    std::abort();
}

// Turns a request answered through a callback into a plain call, by running an event loop until
// the answer comes. The callback refers to locals of this function.
AccountAnswer wait(const std::function<void(const QObject*, AccountService::Reply)>& request)
{
    QObject receiver;
    QEventLoop loop;
    int calls = 0;
    AccountAnswer answer;
    request(&receiver, [&](const AccountAnswer& given) {
        ++calls;
        answer = given;
        loop.quit();
    });
    // Checked before the loop starts: a quit() given earlier would have no effect, and exec()
    // would then wait for an answer that had already come.
    if (calls != 0)
        fail("answered from inside the call");
    loop.exec();
    if (calls != 1)
        fail("not answered exactly once");
    return answer;
}

// Checks the message of every sign-in, so callers need only look at `accepted`.
AccountAnswer signIn(const QString& email, const QString& password)
{
    const AccountAnswer answer = wait([&](const QObject* receiver, AccountService::Reply reply) {
        harness().store.signIn(email, password, receiver, std::move(reply));
    });
    const bool known = answer.accepted ? answer.message == Messages::signedIn()
                                       : answer.message == Messages::signInRefused() ||
                                             answer.message == Messages::signInIncomplete();
    if (!known)
        fail("sign-in answered with an unexpected message");
    return answer;
}

// Refusals that blame the fields themselves, not an account already stored. A message missing from
// this list makes the fuzzer abort when a registration is refused with it.
bool isInputRefusal(const QString& message)
{
    using namespace Messages;
    for (const QString& refusal :
         {nameMissing(), emailMissing(), passwordMissing(), emailMalformed(), emailMixedScripts(),
          nameTooLong(), emailTooLong(), passwordTooShort(), passwordBlank(), passwordTooLong(),
          nameUnusableCharacter(), emailUnusableCharacter(), passwordUnusableCharacter()}) {
        if (message == refusal)
            return true;
    }
    return false;
}

QString decode(const uint8_t* data, size_t size, bool asUtf16)
{
    if (!asUtf16)
        return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // A last odd byte is dropped: 5 bytes give 2 code units. The bytes are copied because a field
    // can start at an odd address, where reading 16-bit units directly is not allowed.
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data, size / 2 * 2);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Only the lowest bit counts; the others change nothing.
    const bool asUtf16 = data[0] & 1;
    QString fields[3];
    size_t start = 1;
    // `start` may equal `size`, which gives an empty last field: for a flags byte, "a", 0xFF, "b",
    // 0xFF the fields start at 1, 3 and 5. Fields that the input does not reach stay null strings,
    // and anything after a third separator is ignored.
    for (int field = 0; field < 3 && start <= size; ++field) {
        const auto* separator =
            static_cast<const uint8_t*>(std::memchr(data + start, 0xFF, size - start));
        // The search goes byte by byte in UTF-16 too, so no field can hold a code unit with an
        // 0xFF byte in it.
        const size_t end = separator ? size_t(separator - data) : size;
        fields[field] = decode(data + start, end - start, asUtf16);
        start = end + 1;
    }
    const QString& name = fields[0];
    const QString& email = fields[1];
    const QString& password = fields[2];

    const AccountAnswer registered =
        wait([&](const QObject* receiver, AccountService::Reply reply) {
            harness().store.registerAccount(name, email, password, receiver, std::move(reply));
        });
    if (registered.accepted) {
        if (registered.message != Messages::registered())
            fail("registration accepted with an unexpected message");
        // From here the account exists with exactly this password, so each answer below is known
        // in advance.
        if (!signIn(email, password).accepted)
            fail("a new account does not sign in");
        if (!signIn(QStringLiteral(" ") + email + QStringLiteral(" "), password).accepted)
            fail("spaces around the e-mail stop a sign-in");
        // This and the next check would catch a password cut short or compared only in part.
        if (signIn(email, password + QChar(u'!')).accepted)
            fail("a longer password signs in");
        // A password of one code unit is left out, as chopping it would leave an empty one.
        if (password.size() > 1 && signIn(email, password.chopped(1)).accepted)
            fail("a shorter password signs in");
    } else if (registered.message != Messages::alreadyRegistered() &&
               registered.message != Messages::emailLooksLikeAnother() &&
               !isInputRefusal(registered.message)) {
        fail("registration refused with an unexpected message");
    }
    // Runs for refused registrations too, where the address may belong to an earlier account or be
    // malformed. Either result is fine; signIn() aborts on an unexpected message.
    signIn(email, password);
    return 0;
}
