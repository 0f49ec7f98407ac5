// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace toolkit {

// What a screen reader hears when a page shows: its title, then one line
// that sums the page up. The page stack moves the keyboard focus onto a view
// whose build chose no field, and screen readers speak a newly focused
// object's name and then more: Orca (AT-SPI) its description, Narrator (UI
// Automation) its help text. So the title is the view's accessible name and
// the summary both its description and its help text. Nothing on screen
// changes.
void setPageAnnouncement(QWidget* view, const QString& title, const QString& summary);
// For a page that opens with the focus in one of its fields: a screen reader
// then speaks that field and nothing of the page around it. So the page's
// title and summary also go out as a notification that shows with the page,
// after the field has taken the focus. Call it once the view has its
// announcement and all its children.
void addPageNotice(QWidget* view);

// Makes `line` a status line: to assistive technology a notification whose
// name is the text it shows. Changing its text says nothing of itself;
// announceStatus() does.
void makeStatusLine(QLabel* line);
// Tells assistive technology that the line shows a new message, as a
// notification that has just appeared, which Orca and Narrator speak at once.
void announceStatus(QLabel* line);

} // namespace toolkit
