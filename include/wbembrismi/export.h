/* Export marker of the library's C interface: only names declared with
   WBEMBRISMI_EXPORT are visible outside the shared object. */
#ifndef WBEMBRISMI_EXPORT_H
#define WBEMBRISMI_EXPORT_H

#if defined(__GNUC__)
#define WBEMBRISMI_EXPORT __attribute__((visibility("default")))
#else
#define WBEMBRISMI_EXPORT
#endif

#ifdef __cplusplus
#define WBEMBRISMI_NOEXCEPT noexcept
#else
#define WBEMBRISMI_NOEXCEPT
#endif

#endif
