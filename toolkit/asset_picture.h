// SPDX-License-Identifier: MIT

#pragma once

#include "toolkit/shown_picture.h"

#include <QWidget>

namespace toolkit {

// A shipped picture drawn into the widget's rectangle: whole and centred
// (Fit), or filling it and cropped at the edges (Cover).
class AssetPicture : public QWidget
{
    Q_OBJECT

public:
    using Scaling = ShownPicture::Scaling;

    AssetPicture(const QString& key, Scaling scaling, QWidget* parent = nullptr);

    QString key() const { return m_picture.key(); }
    QSize decodedSize() const { return m_picture.decodedSize(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShownPicture m_picture;
};

} // namespace toolkit
