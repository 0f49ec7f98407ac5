// SPDX-License-Identifier: MIT

#include "app/entry_form.h"

#include "app/account_request.h"
#include "toolkit/accessibility.h"
#include "toolkit/button.h"
#include "toolkit/rounded_face.h"
#include "toolkit/text_field.h"
#include "toolkit/theme.h"
#include "toolkit/wrapping_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// As wide as it may be, whatever it shows: a longer message wraps instead of
// widening the form under the player's pointer.
class Panel : public QWidget
{
public:
    using QWidget::QWidget;

    QSize sizeHint() const override { return QSize(maximumWidth(), QWidget::sizeHint().height()); }
};

} // namespace

EntryForm::EntryForm(toolkit::FormKey& key, QWidget* parent)
    : QWidget(parent), m_key(key), m_panel(new Panel(this))
{
    auto* centring = new QVBoxLayout(this);
    centring->setContentsMargins(24, 24, 24, 24);
    centring->addStretch(1);
    // Centred between stretches rather than by alignment: a layout asks an
    // aligned widget for its height at the layout's whole width, which is
    // too short for a long message wrapped at the panel's own width.
    auto* across = new QHBoxLayout;
    across->addStretch(1);
    across->addWidget(m_panel);
    across->addStretch(1);
    centring->addLayout(across);
    centring->addStretch(1);

    m_panel->setMaximumWidth(380);
    m_panel->setMinimumWidth(280);
    m_column = new QVBoxLayout(m_panel);
    m_column->setContentsMargins(24, 20, 24, 16);
    m_column->setSpacing(10);
}

void EntryForm::add(QWidget* widget, Qt::Alignment alignment)
{
    m_column->addWidget(widget, 0, alignment);
}

toolkit::TextField* EntryForm::addField(const QString& label, const QString& hint, bool obscured)
{
    auto* field = new toolkit::TextField(m_key, m_fields.size(), label, hint, obscured);
    m_fields.push_back(field);
    add(field);
    return field;
}

void EntryForm::addSubmitButton(toolkit::Button* button)
{
    add(button);
    for (toolkit::TextField* field : m_fields)
        connect(field, &toolkit::TextField::submitted, button, &toolkit::Button::click);
}

void EntryForm::addStatusLine(AccountRequest& request)
{
    // A message may name a file deep in the user's folders, a path longer
    // than the line.
    auto* line = new toolkit::WrappingText;
    QFont font = line->font();
    font.setPixelSize(13);
    font.setBold(true);
    line->setFont(font);
    line->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Two lines are kept free, so that "Logging in…" and the usual refusals
    // never move the fields; a longer message, such as one naming the folder
    // of a damaged account file, grows the line rather than being cut off.
    line->setMinimumHeight(2 * line->fontMetrics().lineSpacing() + 4);
    toolkit::makeStatusLine(line);
    m_column->addWidget(line);
    request.showStatusIn(line);
}

void EntryForm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const toolkit::Theme& theme = toolkit::Theme::current();
    toolkit::paintRoundedFace(painter, QRectF(m_panel->geometry()), 16, theme.panel, theme.edge);
}
