// Function attributes, spelled for each compiler: GCC and Clang take the GNU
// ones; MSVC knows no cold attribute and spells noinline its own way.
#pragma once

#if defined(__GNUC__)
#define TALVORA_NOINLINE [[gnu::noinline]]
#define TALVORA_COLD [[gnu::cold, gnu::noinline]]
#elif defined(_MSC_VER)
#define TALVORA_NOINLINE __declspec(noinline)
#define TALVORA_COLD __declspec(noinline)
#else
#define TALVORA_NOINLINE
#define TALVORA_COLD
#endif
