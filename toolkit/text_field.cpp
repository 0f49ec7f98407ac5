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
        : QObject(parent), key(key), slot(slot)
    {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn)
            key.focusedField = slot;
        return false;
    }

private:
    FormKey& key;
    std::size_t slot;
};

} // namespace

TextField::TextField(FormKey& key, std::size_t slot, const QString& label, const QString& hint,
                     bool obscured, QWidget* parent)
    : QWidget(parent), caption(new QLabel(label, this)), edit(new QLineEdit(this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(caption);
    column->addWidget(edit);

    caption->setBuddy(edit);
    const Theme& theme = Theme::current();
    QPalette captionColours = caption->palette();
    captionColours.setColor(QPalette::WindowText, theme.labelText);
    caption->setPalette(captionColours);
    edit->setAccessibleName(label);
    edit->setPlaceholderText(hint);
    edit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    edit->setMinimumHeight(36);
    // The box is drawn by this widget, behind the field (see paintEvent);
    // the margins put the text where 1 px of border and 6 of padding would.
    edit->setFrame(false);
    edit->setTextMargins(7, 1, 7, 1);
    QPalette fieldColours = edit->palette();
    fieldColours.setColor(QPalette::Base, Qt::transparent);
    edit->setPalette(fieldColours);
    // Only a field that had text gets it back: setting even an empty text
    // tells assistive technology that the caret moved, and Orca, seeing that
    // once the field has the focus, takes the field for focused already and
    // never speaks it.
    const FormKey::Field& remembered = key.field(slot);
    if (!remembered.text.isEmpty()) {
        edit->setText(remembered.text);
        edit->setCursorPosition(remembered.cursor);
    }
    focusOnShow = key.focusedField == slot;

    connect(edit, &QLineEdit::textChanged, this,
            [&key, slot](const QString& text) { key.field(slot).text = text; });
    connect(edit, &QLineEdit::cursorPositionChanged, this,
            [&key, slot](int, int position) { key.field(slot).cursor = position; });
    connect(edit, &QLineEdit::returnPressed, this, &TextField::submitted);
    edit->installEventFilter(new FocusRecorder(key, slot, this));
}

void TextField::showEvent(QShowEvent* event)
{
    if (std::exchange(focusOnShow, false))
        edit->setFocus(Qt::OtherFocusReason);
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
    const bool focused = edit->hasFocus();
    const qreal border = focused ? 2 : 1;
    const qreal inset = border / 2;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(focused ? theme.focusRing : theme.outline, border));
    painter.setBrush(theme.surface);
    painter.drawRoundedRect(QRectF(edit->geometry()).adjusted(inset, inset, -inset, -inset),
                            4 - inset, 4 - inset);
}

QString TextField::text() const
{
    return edit->text();
}

} // namespace toolkit
