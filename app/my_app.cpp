// SPDX-License-Identifier: MIT

#include "app/my_app.h"

#include "app/account_access.h"
#include "app/login_page.h"

toolkit::RootSettings MyApp::build() const
{
    return toolkit::RootSettings{
        .title = QStringLiteral("Quillabee"),
        .desktopFileName = QStringLiteral("org.quillabee.Quillabee"),
        .icon = QStringLiteral("assets/icons/quillabee-256.png"),
        // Light blue 500 with dark text on it, and light blue 900 for links and
        // labels: light blue 700 and white read at under 4:1.
        .theme = toolkit::Theme{.primary = QColor(0xFF03A9F4),
                                .onPrimary = QColor(0xFF212121),
                                .primaryPressed = QColor(0xFF4FC3F7),
                                .primaryText = QColor(0xFF01579B),
                                .fontFamily = QStringLiteral("Zadarid"),
                                .appBarColor = QColor::fromRgba(0xFFFFECD6)},
        .fonts = {QStringLiteral("assets/fonts/Comfortaa-Regular.ttf"),
                  QStringLiteral("assets/fonts/Comfortaa-Bold.ttf")},
        .homeBackground = QStringLiteral("assets/images/Background.png"),
        .supportedLocales = {QLocale(QLocale::English, QLocale::UnitedStates)},
        .home = [] { return std::make_unique<LoginPage>(); },
        // The store takes its folder's lock as it opens, so that no backup is
        // put back under a game that shows its login page.
        .afterFirstFrame = [] { accountService(); },
    };
}
