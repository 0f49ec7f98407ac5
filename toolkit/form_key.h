// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace toolkit {

// Identifies the state of one form and keeps it while the form's view comes
// and goes: what each field holds, where its cursor is, and which field had
// the keyboard focus. Fields are numbered in the order they are made.
class FormKey
{
public:
    struct Field
    {
        QString text;
        int cursor = 0;
    };

    Field& field(std::size_t index);
    const Field& field(std::size_t index) const;

    std::optional<std::size_t> focusedField;

private:
    std::vector<Field> m_fields;
};

} // namespace toolkit
