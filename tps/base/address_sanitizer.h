// QV_ADDRESS_SANITIZER is defined when the build runs under AddressSanitizer
// (GCC and Clang name it differently).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_ADDRESS_SANITIZER 1
#endif
#endif
