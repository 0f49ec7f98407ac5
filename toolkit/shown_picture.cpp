// SPDX-License-Identifier: MIT

#include "toolkit/shown_picture.h"

#include <QPainter>
#include <QWidget>

#include <cmath>

namespace toolkit {

// Works out how many device pixels a picture needs to fill an area, gets it from Assets at that
// size and paints it centred. The two static decode methods share paint's size calculation, so for
// the same area, ratio and scaling they ask for the size paint will need. paint keeps its last
// pixmap and asks again only when the size or the ratio has changed.
ShownPicture::ShownPicture(const QString& key, Scaling scaling)
    : m_assetKey(key), m_scaling(scaling)
{}

QSize ShownPicture::devicePixels(QSize natural, QSize area, qreal ratio, Scaling scaling)
{
    // The default QSize is invalid, which is what the callers test for.
    if (natural.isEmpty() || area.isEmpty())
        return {};
    QSizeF size = natural;
    // A 400x200 picture in a 100x100 area at ratio 2 becomes 200x100 with Fit and 400x200 with
    // Cover.
    size.scale(QSizeF(area) * ratio,
               scaling == Scaling::Fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    // A very thin picture could otherwise round to a side of 0.
    return size.toSize().expandedTo(QSize(1, 1));
}

void ShownPicture::decodeEarly(const QString& key, QSize area, qreal ratio, Scaling scaling)
{
    const QSize size = devicePixels(Assets::naturalSize(key), area, ratio, scaling);
    if (size.isValid())
        Assets::decodeEarly(key, size);
}

void ShownPicture::decodeAhead(const QString& key, QSize area, qreal ratio, Scaling scaling)
{
    const QSize size = devicePixels(Assets::naturalSize(key), area, ratio, scaling);
    if (size.isValid())
        Assets::picture(key, size, ratio);
}

void ShownPicture::paint(QPainter& painter, const QWidget& widget, const QRect& area)
{
    const qreal ratio = widget.devicePixelRatioF();
    const QSize size = devicePixels(Assets::naturalSize(m_assetKey), area.size(), ratio, m_scaling);
    if (!size.isValid())
        return;
    if (m_decoded.size() != size || m_decoded.devicePixelRatio() != ratio)
        m_decoded = Assets::picture(m_assetKey, size, ratio);
    if (m_decoded.isNull())
        return;
    // Centred on a whole device pixel, so the pixels are copied, not resampled.
    const QPointF centre = QRectF(area).center() * ratio;
    const QPointF topLeft(std::round(centre.x() - size.width() / 2.0),
                          std::round(centre.y() - size.height() / 2.0));
    // The painter counts in logical pixels, hence the division.
    painter.drawPixmap(topLeft / ratio, m_decoded);
}

QSize ShownPicture::decodedSize() const
{
    return m_decoded.isNull() ? QSize() : m_decoded.size();
}

} // namespace toolkit
