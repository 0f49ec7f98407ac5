// SPDX-License-Identifier: MIT

#pragma once

#include "toolkit/fit_area.h"
#include "toolkit/shown_picture.h"

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace toolkit {

class AppBar;

// The frame of one page: an optional app bar on top, the body below it, and
// an optional picture that covers the whole page behind both.
class Scaffold : public QWidget
{
    Q_OBJECT

public:
    explicit Scaffold(QWidget* parent = nullptr);

    void setAppBar(AppBar* bar);
    // The body gets all the room below the app bar and fits itself into it
    // (see FitArea); only a body that may scroll does so.
    void setBody(QWidget* body, FitArea::Overflow overflow = FitArea::Overflow::Shrink);
    void setBackground(const QString& assetKey);

    AppBar* appBar() const { return m_bar; }
    // The size in device pixels the background was last painted at.
    QSize decodedBackgroundSize() const
    {
        return m_background ? m_background->decodedSize() : QSize();
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_column;
    AppBar* m_bar = nullptr;
    FitArea* m_area = nullptr;
    std::optional<ShownPicture> m_background;
};

} // namespace toolkit
