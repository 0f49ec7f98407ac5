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

    QString key() const { return assetKey; }

    // Starts decoding for `area` ahead of the first paint.
    void prepare(const QWidget& widget, const QRect& area);
    void paint(QPainter& painter, const QWidget& widget, const QRect& area);

    // The size in device pixels of what the last paint drew.
    QSize decodedSize() const;

    // What the picture is decoded at to fill `area` (logical pixels) at
    // `ratio`, given the picture's own size.
    static QSize devicePixels(QSize natural, QSize area, qreal ratio, Scaling scaling);

private:
    QString assetKey;
    Scaling scaling;
    Assets::Picture decoded;
};

} // namespace toolkit
