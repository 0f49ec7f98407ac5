// SPDX-License-Identifier: MIT

#include "toolkit/app_root.h"

#include "toolkit/assets.h"
#include "toolkit/page_stack.h"
#include "toolkit/shown_picture.h"
#include "toolkit/window_size.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace toolkit {

QWidget* AppWindow::prepareApplication(const RootSettings& settings, QWidget* parent)
{
#ifdef __GLIBC__
    // A picture is decoded into a buffer of a megabyte or more that is freed
    // soon after. glibc raises its mmap threshold past each such buffer
    // freed, after which the next come from the heap and their pages stay
    // with the process: 3 MiB more after a tour of every page. A fixed
    // threshold hands them back to the system.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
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
    Theme::apply(settings.theme);
    return parent;
}

AppWindow::AppWindow(const RootSettings& settings, QWidget* parent)
    : QWidget(prepareApplication(settings, parent)), designSize(settings.windowSize),
      icon(settings.icon), afterFirstFrame(settings.afterFirstFrame)
{
    setWindowTitle(settings.title);
    setLocale(QLocale());
    // Explicit, so that no page's wishes ever grow the window.
    setMinimumSize(settings.minimumWindowSize);
    setGeometry(
        openingGeometry(designSize, minimumSize(), screen()->availableGeometry(), expectedFrame));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Decoding holds a full-size copy of a picture for a moment, which costs
    // least now, before the pages and the window's own buffers exist. The
    // early decode is taken over when the window opened at the size foreseen.
    if (!settings.homeBackground.isEmpty())
        ShownPicture::decodeAhead(settings.homeBackground, size(), devicePixelRatioF(),
                                  ShownPicture::Scaling::Cover);
    stack = new PageStack(settings.home(), this);
    layout->addWidget(stack);
}

void AppWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!std::exchange(shown, true))
        QTimer::singleShot(0, this, &AppWindow::keepOnScreen);
}

void AppWindow::paintEvent(QPaintEvent*)
{
    // The icon is not in the first frame, so it is decoded after it (the
    // platform asks for several sizes, each decoded afresh).
    if (std::exchange(painted, true))
        return;
    if (!icon.isEmpty())
        QTimer::singleShot(0, this, [this] { QGuiApplication::setWindowIcon(Assets::icon(icon)); });
    if (afterFirstFrame)
        QTimer::singleShot(0, this, afterFirstFrame);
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
    setGeometry(openingGeometry(designSize, minimumSize(), available, margins));
}

int runApp(int argc, char** argv, std::unique_ptr<AppRoot> root)
{
    QApplication application(argc, argv);
    AppWindow window(root->build());
    window.show();
    return QApplication::exec();
}

} // namespace toolkit
