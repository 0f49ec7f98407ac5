// SPDX-License-Identifier: MIT

#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// Whether this Windows program runs under Wine, whose Schannel cannot load a
// key or an authority that the program hands it (its PFXImportCertStore
// refuses them). There the tests' authority is one the prefix trusts
// (tests/windows/trust-test-authority), so every certificate of it is
// trusted, and no listener of a test's own can speak TLS.
inline bool runsUnderWine()
{
#ifdef Q_OS_WIN
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}
