// SPDX-License-Identifier: MIT

#include "toolkit/form_key.h"

namespace toolkit {

FormKey::Field& FormKey::field(std::size_t index)
{
    // Growing can reallocate the vector, which invalidates references handed out earlier.
    if (index >= m_fields.size())
        m_fields.resize(index + 1);
    return m_fields[index];
}

const FormKey::Field& FormKey::field(std::size_t index) const
{
    // Static, because the returned reference must outlive the call.
    static const Field empty;
    return index < m_fields.size() ? m_fields[index] : empty;
}

} // namespace toolkit
