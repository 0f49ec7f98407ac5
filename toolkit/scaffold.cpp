// SPDX-License-Identifier: MIT

#include "toolkit/scaffold.h"

#include "toolkit/app_bar.h"

#include <QPainter>
#include <QVBoxLayout>

namespace toolkit {

// Stacks the app bar and the body in a column without gaps, and paints the background behind both:
// the picture if one is set, else the window colour.
Scaffold::Scaffold(QWidget* parent) : QWidget(parent), m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
}

void Scaffold::setAppBar(AppBar* appBar)
{
    m_bar = appBar;
    // Index 0 puts the bar on top even if the body was added first.
    m_column->insertWidget(0, m_bar);
}

void Scaffold::setBody(QWidget* body, FitArea::Overflow overflow)
{
    m_area = new FitArea(body, overflow);
    // The stretch of 1 gives the area the height the bar leaves.
    m_column->addWidget(m_area, 1);
}

void Scaffold::setBackground(const QString& assetKey)
{
    m_background.emplace(assetKey, ShownPicture::Scaling::Cover);
    update();
}

void Scaffold::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_background)
        m_background->paint(painter, *this, rect());
    else
        painter.fillRect(rect(), palette().window());
}

} // namespace toolkit
