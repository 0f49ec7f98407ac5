// SPDX-License-Identifier: MIT

#pragma once

#include <QPixmap>
#include <QWidget>

class QPainter;

namespace toolkit {

// A shipped picture drawn into the widget's rectangle: whole and centred
// (Fit), or filling it and cropped at the edges (Cover).
class AssetPicture : public QWidget
{
    Q_OBJECT

public:
    enum class Scaling { Fit, Cover };

    // Draws `pixmap` into `area` the way a picture with `scaling` does.
    static void paint(QPainter& painter, const QPixmap& pixmap, const QRect& area, Scaling scaling);

    AssetPicture(const QString& key, Scaling scaling, QWidget* parent = nullptr);

    QString key() const { return assetKey; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString assetKey;
    QPixmap pixmap;
    Scaling scaling;
};

} // namespace toolkit
