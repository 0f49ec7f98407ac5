// SPDX-License-Identifier: MIT

#include "toolkit/scaffold.h"

#include "toolkit/app_bar.h"

#include <QPainter>
#include <QVBoxLayout>

namespace toolkit {

// Stacks the bar and the body in a column without gaps, while the background is painted by the
// scaffold itself behind them.
Scaffold::Scaffold(QWidget* parent) : QWidget(parent), column(new QVBoxLayout(this))
{
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
}

void Scaffold::setAppBar(AppBar* appBar)
{
    bar = appBar;
    // Index 0 keeps the bar on top even when the body was set first.
    column->insertWidget(0, bar);
}

void Scaffold::setBody(QWidget* body, FitArea::Overflow overflow)
{
    area = new FitArea(body, overflow);
    // The stretch of 1 gives the body the height the bar leaves.
    column->addWidget(area, 1);
}

void Scaffold::setBackground(const QString& assetKey)
{
    background.emplace(assetKey, ShownPicture::Scaling::Cover);
    update();
}

void Scaffold::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (background)
        background->paint(painter, *this, rect());
    else
        painter.fillRect(rect(), palette().window());
}

} // namespace toolkit
