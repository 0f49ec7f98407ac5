#include "asset_picture.h"

#include "assets.h"

#include <QPainter>

AssetPicture::AssetPicture(const QString& key, Scaling scaling, QWidget* parent)
    : QWidget(parent), assetKey(key), pixmap(Assets::picture(key)), scaling(scaling)
{}

void AssetPicture::paintEvent(QPaintEvent*)
{
    if (pixmap.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QSizeF size = pixmap.size();
    size.scale(QSizeF(this->size()),
               scaling == Scaling::Fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    QRectF target(QPointF(), size);
    target.moveCenter(QRectF(rect()).center());
    painter.drawPixmap(target, pixmap, pixmap.rect());
}
