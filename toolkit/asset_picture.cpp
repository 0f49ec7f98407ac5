// SPDX-License-Identifier: MIT

#include "toolkit/asset_picture.h"

#include <QPainter>

namespace toolkit {

// Paints one picture over the widget's whole rectangle, leaving the drawing and scaling to the
// ShownPicture it holds.
AssetPicture::AssetPicture(const QString& key, Scaling scaling, QWidget* parent)
    : QWidget(parent), m_picture(key, scaling)
{}

void AssetPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_picture.paint(painter, *this, rect());
}

} // namespace toolkit
