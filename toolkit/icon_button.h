// SPDX-License-Identifier: MIT

#pragma once

#include "toolkit/icons.h"
#include "toolkit/tap_area.h"

namespace toolkit {

// A round button that shows one icon; its accessible name says what it does.
class IconButton : public TapArea
{
    Q_OBJECT

public:
    IconButton(Icon icon, const QString& accessibleName, QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(48, 48); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon m_icon;
};

} // namespace toolkit
