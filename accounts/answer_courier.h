// SPDX-License-Identifier: MIT

#pragma once

#include "accounts/account_service.h"

#include <QObject>

namespace accounts {

// Carries one answer from the worker thread to a receiver. The answer travels
// as a queued signal connected with the receiver as context, so Qt delivers it
// on the receiver's thread, and drops it (connection and pending event alike)
// when the receiver is destroyed first, whichever thread emits.
class AnswerCourier : public QObject
{
    Q_OBJECT

signals:
    void answered(const AccountAnswer& answer);
};

} // namespace accounts
