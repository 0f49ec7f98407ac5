#include "my_app.h"

#include "login_page.h"

RootSettings MyApp::build() const
{
    return RootSettings{
        .title = QStringLiteral("Quillabee"),
        .icon = QStringLiteral("assets/icons/quillabee-256.png"),
        .theme = Theme{.primary = QColor(0xFF03A9F4),
                       .primaryDark = QColor(0xFF0288D1),
                       .fontFamily = QStringLiteral("Zadarid"),
                       .appBarColor = QColor::fromRgba(0xFFFFECD6)},
        .supportedLocales = {QLocale(QLocale::English, QLocale::UnitedStates)},
        .home = [] { return std::make_unique<LoginPage>(); },
        .homePictures = {QStringLiteral("assets/images/Background.png"),
                         QStringLiteral("assets/images/logo.png")},
    };
}
