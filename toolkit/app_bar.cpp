// SPDX-License-Identifier: MIT

#include "toolkit/app_bar.h"

#include "toolkit/icon_button.h"
#include "toolkit/page_stack.h"
#include "toolkit/theme.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QShortcut>

namespace toolkit {

// Lays out a page's top row: the leading control or a gap, the title, then the actions in the
// order they are added. The constructor settles the leading slot, so a back button and its
// shortcuts exist only if the context had a page below at that moment. Painting reads the current
// theme afresh each time.
AppBar::AppBar(const BuildContext& context, const QString& title, QWidget* leadingControl,
               QWidget* parent)
    : QWidget(parent), m_row(new QHBoxLayout(this)), m_titleLabel(new QLabel(title, this)),
      m_leading(leadingControl)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_row->setContentsMargins(4, 4, 8, 4);
    m_row->setSpacing(8);
    // A control passed in wins: the bar then binds no keys and backControl() stays null, as it
    // does at depth 0.
    if (!m_leading && context.hasPageBelow()) {
        auto* backButton = new IconButton(Icon::BackArrow, tr("Back"), this);
        PageStack* stack = &context.pageStack();
        connect(backButton, &IconButton::clicked, stack, &PageStack::pop);
        for (const QKeySequence& keys :
             {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Back)}) {
            auto* shortcut = new QShortcut(keys, backButton);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, backButton, &IconButton::click);
        }
        m_back = m_leading = backButton;
    }
    if (m_leading)
        m_row->addWidget(m_leading);
    else
        m_row->addSpacing(12);

    QFont titleFont = m_titleLabel->font();
    titleFont.setPixelSize(20);
    m_titleLabel->setFont(titleFont);
    m_titleLabel->setAccessibleName(title);
    // The stretch gives the title the spare width, which pushes the actions to the right edge.
    m_row->addWidget(m_titleLabel, 1);
}

void AppBar::addAction(QWidget* action)
{
    m_row->addWidget(action);
}

void AppBar::setTitleBold(bool bold)
{
    QFont titleFont = m_titleLabel->font();
    titleFont.setBold(bold);
    m_titleLabel->setFont(titleFont);
}

QString AppBar::title() const
{
    return m_titleLabel->text();
}

QSize AppBar::sizeHint() const
{
    // With the Fixed vertical policy, this 56 is the height a layout gives the bar.
    return QSize(QWidget::sizeHint().width(), 56);
}

void AppBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Theme& theme = Theme::current();
    painter.fillRect(rect(), theme.appBarColor);
    // A hairline shadow under the bar, or a line where there are no shadows.
    QColor shadow = theme.shadow;
    shadow.setAlphaF(shadow.alphaF() * 2 / 3);
    // Both fills cover the same bottom pixel row, so an opaque edge colour hides the shadow.
    painter.fillRect(QRect(0, height() - 1, width(), 1), shadow);
    painter.fillRect(QRect(0, height() - 1, width(), 1), theme.edge);
}

} // namespace toolkit
