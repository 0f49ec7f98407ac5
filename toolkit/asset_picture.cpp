// SPDX-License-Identifier: MIT

#include "toolkit/asset_picture.h"

#include "toolkit/assets.h"

#include <QPainter>

namespace toolkit {

AssetPicture::AssetPicture(const QString& key, Scaling scaling, QWidget* parent)
    : QWidget(parent), assetKey(key), pixmap(Assets::picture(key)), scaling(scaling)
{}

void AssetPicture::paint(QPainter& painter, const QPixmap& pixmap, const QRect& area,
                         Scaling scaling)
{
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QSizeF size = pixmap.size();
    size.scale(QSizeF(area.size()),
               scaling == Scaling::Fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    QRectF target(QPointF(), size);
    target.moveCenter(QRectF(area).center());
    painter.drawPixmap(target, pixmap, pixmap.rect());
}

void AssetPicture::paintEvent(QPaintEvent*)
{
    if (pixmap.isNull())
        return;
    QPainter painter(this);
    paint(painter, pixmap, rect(), scaling);
}

} // namespace toolkit
