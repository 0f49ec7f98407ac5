// SPDX-License-Identifier: MIT

#pragma once

#include "toolkit/build_context.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace toolkit {

// The bar at the top of a page: a leading control, a title and actions. Given
// no leading control on a page that has a page below it, the bar shows a back
// control that pops the page; Escape and Alt+Left press it too.
class AppBar : public QWidget
{
    Q_OBJECT

public:
    AppBar(const BuildContext& context, const QString& title, QWidget* leading = nullptr,
           QWidget* parent = nullptr);

    void addAction(QWidget* action);
    void setTitleBold(bool bold);

    QWidget* leadingControl() const { return m_leading; }
    // The back control the stack gave this bar, or null.
    QWidget* backControl() const { return m_back; }
    QString title() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* m_row;
    QLabel* m_titleLabel;
    QWidget* m_leading;
    QWidget* m_back = nullptr;
};

} // namespace toolkit
