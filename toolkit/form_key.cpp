// SPDX-License-Identifier: MIT

#include "toolkit/form_key.h"

namespace toolkit {

// Writable access grows the list, which can invalidate references handed out earlier; const access
// past the end yields a shared empty field.
FormKey::Field& FormKey::field(std::size_t index)
{
    if (index >= fields.size())
        fields.resize(index + 1);
    return fields[index];
}

const FormKey::Field& FormKey::field(std::size_t index) const
{
    static const Field empty;
    return index < fields.size() ? fields[index] : empty;
}

} // namespace toolkit
