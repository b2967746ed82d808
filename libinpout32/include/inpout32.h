// SPDX-License-Identifier: MIT
// The C interface of the port library: libinpout32.so on Linux, inpout32.dll on Windows.
//
// Inp32 and Out32 have the signatures of the Windows library that the panels bind by name.
// Neither can report a failure through its result, so the library keeps the reason of the last
// failed call of the calling thread, which Inpout32Error returns.
#pragma once

#ifdef _WIN32
#define INPOUT32_CALL __stdcall
#else
#define INPOUT32_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Reads the byte at I/O address port (read as unsigned 16 bits); 0 to 255, or 0 on failure.
short INPOUT32_CALL Inp32(short port);

// Writes the low 8 bits of value to I/O address port (read as unsigned 16 bits).
void INPOUT32_CALL Out32(short port, short value);

// The reason the last Inp32 or Out32 of this thread failed, or NULL if it succeeded. The text
// stays valid until this thread's next call into the library.
const char* INPOUT32_CALL Inpout32Error(void);

#ifdef __cplusplus
}
#endif
