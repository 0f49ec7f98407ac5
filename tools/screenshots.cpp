// SPDX-License-Identifier: MIT

// Walks through every screen of the game and saves a picture of each:
//
//   screenshots [--high-contrast=black|white] <folder> [suffix] [WIDTHxHEIGHT | smallest]
//
// The window opens as the game's does, fitted to the screen, or at the given
// inside size, or as small as it can be dragged. scripts/screenshots runs it under Xvfb at 1x and
// 2x, on a small laptop screen and at the smallest window. Accounts are answered in-process and the
// task draws are fixed, so the pictures only change when the screens do.
// --high-contrast shows the game as Windows' high-contrast setting would,
// with the colours of one of its themes.

#include "accounts/account_service.h"
#include "app/account_access.h"
#include "app/animal_page.h"
#include "app/draw_source.h"
#include "app/my_app.h"
#include "tests/support/contrast_themes.h"
#include "tests/support/widget_queries.h"
#include "toolkit/app_root.h"
#include "toolkit/page_stack.h"
#include "toolkit/tap_area.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Says yes to everyone, a moment later, as a real service would.
class WelcomingAccounts final : public accounts::AccountService
{
public:
    void signIn(const QString&, const QString&, const QObject* receiver, Reply reply) override
    {
        welcome(receiver, std::move(reply));
    }
    void registerAccount(const QString&, const QString&, const QString&, const QObject* receiver,
                         Reply reply) override
    {
        welcome(receiver, std::move(reply));
    }
    void changePassword(const QString&, const QString&, const QString&, const QObject* receiver,
                        Reply reply) override
    {
        welcome(receiver, std::move(reply));
    }
    void deleteAccount(const QString&, const QString&, const QObject* receiver,
                       Reply reply) override
    {
        welcome(receiver, std::move(reply));
    }

private:
    static void welcome(const QObject* receiver, Reply reply)
    {
        QTimer::singleShot(0, receiver, [reply = std::move(reply)] { reply({true, QString()}); });
    }
};

// The same board every time.
class FixedDraws final : public DrawSource
{
public:
    std::int64_t draw(std::int64_t bound) override { return sequence[m_next++ % 10] % bound; }

private:
    static constexpr std::int64_t sequence[10] = {4, 4, 2, 0, 7, 6, 1, 9, 5, 3};
    std::size_t m_next = 0;
};

class Tour
{
public:
    Tour(toolkit::AppWindow& window, QDir folder, QString suffix)
        : m_window(window), m_folder(std::move(folder)), m_suffix(std::move(suffix))
    {}

    void save(const QString& name)
    {
        // Pictures decoded on worker threads arrive over a few turns.
        for (int turn = 0; turn < 3; ++turn)
            settle();
        const QString path = m_folder.filePath(name + m_suffix + QStringLiteral(".png"));
        if (!m_window.grab().save(path))
            std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
        else
            std::printf("%s\n", qPrintable(path));
    }

    void press(const QString& name)
    {
        if (toolkit::TapArea* area = findControl(m_window.pageStack().topView(), name)) {
            area->click();
            settle();
            return;
        }
        std::fprintf(stderr, "screenshots: no control named %s\n", qPrintable(name));
    }

    void type(const QString& label, const QString& text)
    {
        if (QLineEdit* edit = findField(m_window.pageStack().topView(), label))
            edit->setText(text);
    }

private:
    toolkit::AppWindow& m_window;
    QDir m_folder;
    QString m_suffix;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc > 1 && std::strncmp(argv[1], "--high-contrast=", 16) == 0) {
        const std::string theme = argv[1] + 16;
        if (theme != "black" && theme != "white") {
            std::fprintf(stderr, "screenshots: --high-contrast is black or white\n");
            return 2;
        }
        const toolkit::SystemColours colours =
            theme == "black" ? highContrastBlack() : highContrastWhite();
        toolkit::readHighContrastWith([colours] { return colours; });
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: screenshots [--high-contrast=black|white] <folder> [suffix] "
                             "[WIDTHxHEIGHT | smallest]\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    folder.mkpath(QStringLiteral("."));
    WelcomingAccounts accounts;
    setAccountService(&accounts);
    FixedDraws draws;
    setDrawSource(&draws);

    const std::unique_ptr<toolkit::AppWindow> made = toolkit::AppWindow::create(MyApp().build());
    toolkit::AppWindow& window = *made;
    if (argc > 3) {
        const QString wanted = QString::fromLocal8Bit(argv[3]);
        const QStringList size = wanted.split(QLatin1Char('x'));
        if (wanted == QLatin1String("smallest"))
            window.resize(window.minimumSize());
        else if (size.size() == 2)
            window.resize(size[0].toInt(), size[1].toInt());
    }
    window.show();
    Tour tour(window, folder, argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());

    tour.type(QStringLiteral("Email Address"), QStringLiteral("ada@example.com"));
    tour.type(QStringLiteral("Password"), QStringLiteral("correct horse"));
    tour.save(QStringLiteral("login"));
    tour.press(QStringLiteral("Don't have an account?"));
    tour.type(QStringLiteral("Name"), QStringLiteral("Ada Lovelace"));
    tour.save(QStringLiteral("sign-up"));
    tour.press(QStringLiteral("Back"));
    tour.press(QStringLiteral("Login"));
    tour.save(QStringLiteral("pet-sad"));
    tour.press(QStringLiteral("Tasks"));
    tour.save(QStringLiteral("tasks"));
    tour.press(QStringLiteral("Back"));
    tour.press(QStringLiteral("Shop"));
    tour.press(QStringLiteral("Top Hat - Cost: 150pts"));
    tour.save(QStringLiteral("shop"));
    Data::happiness = 50;
    tour.press(QStringLiteral("Back"));
    tour.save(QStringLiteral("pet-neutral-top-hat"));
    tour.press(QStringLiteral("Shop"));
    tour.press(QStringLiteral("Birthday Hat - Cost: 1000pts"));
    Data::happiness = 90;
    tour.press(QStringLiteral("Back"));
    tour.save(QStringLiteral("pet-happy-birthday-hat"));
    tour.press(QStringLiteral("FAQs"));
    tour.save(QStringLiteral("faq"));

    setDrawSource(nullptr);
    setAccountService(nullptr);
    return 0;
}
