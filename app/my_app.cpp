// SPDX-License-Identifier: MIT

#include "app/my_app.h"

#include "app/login_page.h"

toolkit::RootSettings MyApp::build() const
{
    return toolkit::RootSettings{
        .title = QStringLiteral("Quillabee"),
        .icon = QStringLiteral("assets/icons/quillabee-256.png"),
        .theme = toolkit::Theme{.primary = QColor(0xFF03A9F4),
                                .primaryDark = QColor(0xFF0288D1),
                                .fontFamily = QStringLiteral("Zadarid"),
                                .appBarColor = QColor::fromRgba(0xFFFFECD6)},
        .supportedLocales = {QLocale(QLocale::English, QLocale::UnitedStates)},
        .home = [] { return std::make_unique<LoginPage>(); },
        .homePictures = {QStringLiteral("assets/images/Background.png"),
                         QStringLiteral("assets/images/logo.png")},
    };
}
