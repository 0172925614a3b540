/* The configuration header of CPython 3.10 for Windows x64, as the runtime's
   headers read it when a GCC-family compiler (MinGW-w64) builds the modules
   against python310.dll. Every entry is a fact of the platform or of the
   runtime's Windows release build; whatever the headers can work out alone
   is left to them. A build with MSVC uses the header of the installed
   runtime instead. The import library is named by the build, not here. */
#ifndef TALVORA_WINDOWS_X64_PYCONFIG_H
#define TALVORA_WINDOWS_X64_PYCONFIG_H

#if !defined(_WIN64) || !defined(__x86_64__)
#error "this configuration header is for Windows x64"
#endif

/* The platform. */
#define MS_WINDOWS 1
#define MS_WIN32 1
#define MS_WIN64 1
#define NT_THREADS 1
#define WITH_THREAD 1

/* The runtime is a DLL: its functions and data are imported. */
#define Py_ENABLE_SHARED 1
#define HAVE_DECLSPEC_DLL 1

/* LLP64: long stays 32 bits, pointers and sizes are 64. wchar_t is UTF-16. */
#define SIZEOF_INT 4
#define SIZEOF_LONG 4
#define SIZEOF_LONG_LONG 8
#define SIZEOF_VOID_P 8
#define SIZEOF_SIZE_T 8
#define SIZEOF_WCHAR_T 2
#define DOUBLE_IS_LITTLE_ENDIAN_IEEE754 1

/* Headers and functions of the C runtime that the runtime's headers use
   when present (and otherwise declare themselves). There is no fork, dlopen,
   clock_gettime, sys/time.h or unistd.h: those stay undefined. */
#define HAVE_ERRNO_H 1
#define HAVE_SIGNAL_H 1
#define HAVE_STDDEF_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_WCHAR_H 1
#define HAVE_COPYSIGN 1
#define HAVE_HYPOT 1
#define HAVE_ROUND 1
#define HAVE_DECL_ISFINITE 1
#define HAVE_DECL_ISINF 1
#define HAVE_DECL_ISNAN 1

/* The release build: small-object allocator, no debug or trace fields in
   the object header. */
#define WITH_PYMALLOC 1
#define WITH_DOC_STRINGS 1

/* The compiler's atomic builtins for the runtime's internal headers: each
   atomic field is then the plain type, as in the runtime's own MSVC build. */
#if defined(__GNUC__)
#define HAVE_BUILTIN_ATOMIC 1
#endif

#endif
