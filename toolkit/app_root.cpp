// SPDX-License-Identifier: MIT

#include "toolkit/app_root.h"

#include "toolkit/assets.h"
#include "toolkit/page_stack.h"

#include <QApplication>
#include <QIcon>
#include <QVBoxLayout>

namespace toolkit {

namespace {

void prepareApplication(const RootSettings& settings)
{
    Assets::preload(settings.homePictures);
    QCoreApplication::setApplicationName(settings.title);
    QGuiApplication::setApplicationDisplayName(settings.title);
    if (!settings.icon.isEmpty())
        QGuiApplication::setWindowIcon(QIcon(Assets::picture(settings.icon)));
    if (!settings.supportedLocales.isEmpty())
        QLocale::setDefault(settings.supportedLocales.first());
    Assets::registerFonts(settings.theme.fontFamily);
    Theme::apply(settings.theme);
}

} // namespace

AppWindow::AppWindow(const RootSettings& settings, QWidget* parent) : QWidget(parent)
{
    prepareApplication(settings);
    setWindowTitle(settings.title);
    setLocale(QLocale());
    resize(480, 820);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack = new PageStack(settings.home(), this);
    layout->addWidget(stack);
}

int runApp(int argc, char** argv, std::unique_ptr<AppRoot> root)
{
    QApplication application(argc, argv);
    AppWindow window(root->build());
    window.show();
    return QApplication::exec();
}

} // namespace toolkit
