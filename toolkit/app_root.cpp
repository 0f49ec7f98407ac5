// SPDX-License-Identifier: MIT

#include "toolkit/app_root.h"

#include "toolkit/assets.h"
#include "toolkit/contrast_watcher.h"
#include "toolkit/page_stack.h"
#include "toolkit/shown_picture.h"
#include "toolkit/window_size.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace toolkit {

namespace {

void prepareApplication(const RootSettings& settings)
{
    // While the fonts load, at the size the window is about to open at.
    if (const QScreen* screen = QGuiApplication::primaryScreen();
        screen && !settings.homeBackground.isEmpty()) {
        const QRect opening = openingGeometry(settings.windowSize, settings.minimumWindowSize,
                                              screen->availableGeometry(), expectedFrame);
        ShownPicture::decodeEarly(settings.homeBackground, opening.size(),
                                  screen->devicePixelRatio(), ShownPicture::Scaling::Cover);
    }
    QCoreApplication::setApplicationName(settings.title);
    QGuiApplication::setApplicationDisplayName(settings.title);
    QGuiApplication::setDesktopFileName(settings.desktopFileName);
    if (!settings.supportedLocales.isEmpty())
        QLocale::setDefault(settings.supportedLocales.first());
    Assets::registerFonts(settings.fonts, settings.theme.fontFamily);
    Theme::apply(ContrastWatcher::themeFor(settings.theme));
}

} // namespace

std::unique_ptr<AppWindow> AppWindow::create(const RootSettings& settings)
{
    prepareApplication(settings);
    return std::unique_ptr<AppWindow>(new AppWindow(settings));
}

AppWindow::AppWindow(const RootSettings& settings)
    : m_designSize(settings.windowSize), m_icon(settings.icon),
      m_afterFirstFrame(settings.afterFirstFrame)
{
    setWindowTitle(settings.title);
    setLocale(QLocale());
    // Explicit, so that no page's wishes ever grow the window.
    setMinimumSize(settings.minimumWindowSize);
    setGeometry(
        openingGeometry(m_designSize, minimumSize(), screen()->availableGeometry(), expectedFrame));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Decoding holds a full-size copy of a picture for a moment, which costs
    // least now, before the pages and the window's own buffers exist. The
    // early decode is taken over when the window opened at the size foreseen.
    if (!settings.homeBackground.isEmpty())
        ShownPicture::decodeAhead(settings.homeBackground, size(), devicePixelRatioF(),
                                  ShownPicture::Scaling::Cover);
    m_stack = new PageStack(settings.home(), this);
    layout->addWidget(m_stack);

    m_contrast = new ContrastWatcher(settings.theme, this);
    connect(m_contrast, &ContrastWatcher::themeChanged, m_stack, &PageStack::rebuildTop);
}

void AppWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!std::exchange(m_shown, true))
        QTimer::singleShot(0, this, &AppWindow::keepOnScreen);
}

void AppWindow::paintEvent(QPaintEvent*)
{
    // The icon is not in the first frame, so it is decoded after it (the
    // platform asks for several sizes, each decoded afresh).
    if (std::exchange(m_painted, true))
        return;
    if (!m_icon.isEmpty())
        QTimer::singleShot(0, this,
                           [this] { QGuiApplication::setWindowIcon(Assets::icon(m_icon)); });
    if (m_afterFirstFrame)
        QTimer::singleShot(0, this, m_afterFirstFrame);
}

void AppWindow::keepOnScreen()
{
    const QRect available = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    if (available.contains(frame))
        return;
    const QMargins margins(geometry().left() - frame.left(), geometry().top() - frame.top(),
                           frame.right() - geometry().right(),
                           frame.bottom() - geometry().bottom());
    setGeometry(openingGeometry(m_designSize, minimumSize(), available, margins));
}

int runApp(int argc, char** argv, std::unique_ptr<AppRoot> root)
{
    QApplication application(argc, argv);
    const std::unique_ptr<AppWindow> window = AppWindow::create(root->build());
    window->show();
    return QApplication::exec();
}

} // namespace toolkit
