// SPDX-License-Identifier: MIT

#pragma once

#include <QAbstractButton>

namespace toolkit {

class InkOverlay;

// A pressable area: mouse, Space, Enter or Return click it, and a press shows
// an ink splash spreading from where it happened over the whole area. Content
// goes into its layout; subclasses may paint their own face instead.
class TapArea : public QAbstractButton
{
    Q_OBJECT

public:
    explicit TapArea(const QString& accessibleName, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    InkOverlay* m_ink = nullptr;
};

} // namespace toolkit
