// SPDX-License-Identifier: MIT

#pragma once

#include "toolkit/page.h"
#include "toolkit/theme.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace toolkit {

class ContrastWatcher;
class PageStack;

// What the root of an application sets up.
struct RootSettings
{
    QString title;
    // Base name of the application's .desktop file, which Wayland compositors
    // match the window to for its icon and name in docks and task switchers.
    QString desktopFileName;
    // Asset key of the window's icon.
    QString icon;
    Theme theme;
    // Asset keys of the font files the theme's family stands for.
    QStringList fonts;
    // Asset key of the picture behind the home page, if it has one.
    QString homeBackground;
    QList<QLocale> supportedLocales;
    std::function<std::unique_ptr<Page>()> home;
    // Work that can wait until the window shows, run once after its first
    // frame.
    std::function<void()> afterFirstFrame;
    // The window's inside, in logical pixels: the size the pages are drawn
    // for, which a smaller screen shrinks, and the least it can be dragged
    // to, at which every page still fits.
    QSize windowSize{480, 820};
    QSize minimumWindowSize{360, 440};
};

// The root of an application: says what the window is and where it starts.
class AppRoot
{
public:
    virtual ~AppRoot() = default;
    virtual RootSettings build() const = 0;
};

// The one window: the root's theme, locale and title, and a page stack that
// starts with the home page.
class AppWindow : public QWidget
{
    Q_OBJECT

public:
    // Sets up what every widget reads as it is made (theme, font, locale,
    // names) and then makes the window, whose pages read it.
    static std::unique_ptr<AppWindow> create(const RootSettings& settings);

    PageStack& pageStack() const { return *m_stack; }
    ContrastWatcher& contrastWatcher() const { return *m_contrast; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit AppWindow(const RootSettings& settings);

    // Moves and shrinks the window to fit its screen once the window
    // manager has said how large the frame really is.
    void keepOnScreen();

    PageStack* m_stack;
    ContrastWatcher* m_contrast;
    QSize m_designSize;
    QString m_icon;
    std::function<void()> m_afterFirstFrame;
    bool m_shown = false;
    bool m_painted = false;
};

// Runs the application with the given root until its window is closed.
int runApp(int argc, char** argv, std::unique_ptr<AppRoot> root);

} // namespace toolkit
