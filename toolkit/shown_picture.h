// SPDX-License-Identifier: MIT

#pragma once

#include "toolkit/assets.h"

#include <QRect>
#include <QString>

class QPainter;
class QWidget;

namespace toolkit {

// One shipped picture as a widget shows it in an area: whole and centred
// (Fit), or filling it and cropped at the edges (Cover). The picture is
// decoded at the size it is painted at on the widget's screen, so it is drawn
// pixel for pixel, and decoded again when that size changes.
class ShownPicture
{
public:
    enum class Scaling { Fit, Cover };

    ShownPicture(const QString& key, Scaling scaling);

    QString key() const { return m_assetKey; }

    void paint(QPainter& painter, const QWidget& widget, const QRect& area);

    // The size in device pixels of what the last paint drew.
    QSize decodedSize() const;

    // Starts decoding the picture for `area` on a worker thread, before any
    // widget that shows it exists.
    static void decodeEarly(const QString& key, QSize area, qreal ratio, Scaling scaling);

    // Decodes the picture for `area` ahead of the paint that will ask for it.
    static void decodeAhead(const QString& key, QSize area, qreal ratio, Scaling scaling);

    // What the picture is decoded at to fill `area` (logical pixels) at
    // `ratio`, given the picture's own size.
    static QSize devicePixels(QSize natural, QSize area, qreal ratio, Scaling scaling);

private:
    QString m_assetKey;
    Scaling m_scaling;
    QPixmap m_decoded;
};

} // namespace toolkit
