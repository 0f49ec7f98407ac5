// SPDX-License-Identifier: MIT

#include "toolkit/text_field.h"

#include "toolkit/form_key.h"
#include "toolkit/theme.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPen>
#include <QVBoxLayout>

#include <utility>

namespace toolkit {

namespace {

// Remembers in the key which field has the focus.
class FocusRecorder : public QObject
{
public:
    FocusRecorder(FormKey& key, std::size_t slot, QObject* parent)
        : QObject(parent), m_key(key), m_slot(slot)
    {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn)
            m_key.focusedField = m_slot;
        return false;
    }

private:
    FormKey& m_key;
    std::size_t m_slot;
};

} // namespace

TextField::TextField(FormKey& key, std::size_t slot, const QString& label, const QString& hint,
                     bool obscured, QWidget* parent)
    : QWidget(parent), m_caption(new QLabel(label, this)), m_edit(new QLineEdit(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(m_caption);
    column->addWidget(m_edit);

    m_caption->setBuddy(m_edit);
    const Theme& theme = Theme::current();
    QPalette captionColours = m_caption->palette();
    captionColours.setColor(QPalette::WindowText, theme.labelText);
    m_caption->setPalette(captionColours);
    m_edit->setAccessibleName(label);
    m_edit->setPlaceholderText(hint);
    m_edit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    m_edit->setMinimumHeight(36);
    // The box is drawn by this widget, behind the field (see paintEvent);
    // the margins put the text where 1 px of border and 6 of padding would.
    m_edit->setFrame(false);
    m_edit->setTextMargins(7, 1, 7, 1);
    QPalette fieldColours = m_edit->palette();
    fieldColours.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(fieldColours);
    // Only a field that had text gets it back: setting even an empty text
    // tells assistive technology that the caret moved, and Orca, seeing that
    // once the field has the focus, takes the field for focused already and
    // never speaks it.
    const FormKey::Field& remembered = key.field(slot);
    if (!remembered.text.isEmpty()) {
        m_edit->setText(remembered.text);
        m_edit->setCursorPosition(remembered.cursor);
    }
    m_focusOnShow = key.focusedField == slot;

    connect(m_edit, &QLineEdit::textChanged, this,
            [&key, slot](const QString& text) { key.field(slot).text = text; });
    connect(m_edit, &QLineEdit::cursorPositionChanged, this,
            [&key, slot](int, int position) { key.field(slot).cursor = position; });
    connect(m_edit, &QLineEdit::returnPressed, this, &TextField::submitted);
    m_edit->installEventFilter(new FocusRecorder(key, slot, this));
}

void TextField::showEvent(QShowEvent* event)
{
    if (std::exchange(m_focusOnShow, false))
        m_edit->setFocus(Qt::OtherFocusReason);
    QWidget::showEvent(event);
}

// The platform styles draw a field's border far too faint to find on a light
// panel; this one reads at 3:1 or better, and thickens in the shade of links
// while the field has the focus. Drawn here rather than by a style sheet: Qt's
// style sheet engine would cost the first page most of a megabyte and several
// milliseconds. The field covers the box, so the repaint it makes when the
// focus comes or goes redraws the border too.
void TextField::paintEvent(QPaintEvent*)
{
    const Theme& theme = Theme::current();
    const bool focused = m_edit->hasFocus();
    const qreal border = focused ? 2 : 1;
    const qreal inset = border / 2;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(focused ? theme.focusRing : theme.outline, border));
    painter.setBrush(theme.surface);
    painter.drawRoundedRect(QRectF(m_edit->geometry()).adjusted(inset, inset, -inset, -inset),
                            4 - inset, 4 - inset);
}

QString TextField::text() const
{
    return m_edit->text();
}

} // namespace toolkit
