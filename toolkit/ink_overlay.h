// SPDX-License-Identifier: MIT

#pragma once

#include <QColor>
#include <QPointF>
#include <QVariantAnimation>
#include <QWidget>

namespace toolkit {

// Paints over a TapArea and its content: the ink splash of a press and the
// ring that shows keyboard focus. It never takes mouse events.
class InkOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit InkOverlay(QWidget* area);

    void splash(QPointF centre);
    void setFocusRingVisible(bool visible);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation m_spread;
    QPointF m_centre;
    bool m_focusRing = false;
};

} // namespace toolkit
