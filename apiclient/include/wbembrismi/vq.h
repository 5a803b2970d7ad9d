/* The API client's process-wide life: start-up, shutdown, freeing what the
   client hands out, and the host's own entry points.

   The client has one process-wide state: an in-use flag, the runtime's
   installation paths and the XML library's global parser state.
   vq_startup sets them up once; vq_shutdown clears the flag again.  Nothing
   here locks: the caller serialises start-up and shutdown and makes no
   invocation while they run.

   The XML library's global clean-up is never run by this library (other
   code in the host may still use the XML library), so xml_global_free and
   vq_shutdown leave the XML library initialised.

   Blocks that the client hands out (encoded texts, decrypted texts) come
   from malloc and are released with vq_free. */
#ifndef WBEMBRISMI_VQ_H
#define WBEMBRISMI_VQ_H

#include "wbembrismi/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Message written by a vq_startup that finds the client already started. */
#define VQ_STARTUP_IN_USE "vq_startup failed: already in use"

/* Starts the client when it is not started: sets the in-use flag,
   initialises the installation paths without a program name (path_init;
   its outcome is not checked) and the XML library's global state.
   Returns 1 when started now.  Returns 0 with errno EINVAL without a
   buffer (nothing changes), and 0 when already started, after writing
   VQ_STARTUP_IN_USE into the buffer (at most size bytes, always
   terminated when size > 0). */
WBEMBRISMI_EXPORT int vq_startup(char *buffer, int size) WBEMBRISMI_NOEXCEPT;

/* The same as vq_startup. */
WBEMBRISMI_EXPORT int vq_startup_without_qorladmin(char *buffer, int size) WBEMBRISMI_NOEXCEPT;

/* 1 between a successful vq_startup and vq_shutdown, else 0. */
WBEMBRISMI_EXPORT int vq_is_started(void) WBEMBRISMI_NOEXCEPT;

/* When started: releases the XML state (xml_global_free) and clears the
   in-use flag; otherwise nothing.  A later vq_startup starts again. */
WBEMBRISMI_EXPORT void vq_shutdown(void) WBEMBRISMI_NOEXCEPT;

/* The XML library's global parser state.  xml_global_init initialises it
   (safe to repeat); xml_global_free deliberately leaves it in place. */
WBEMBRISMI_EXPORT void xml_global_init(void) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void xml_global_free(void) WBEMBRISMI_NOEXCEPT;

/* Print "xml_global_init called\n" / "xml_global_free called\n" to
   standard error, then do what xml_global_init / xml_global_free do. */
WBEMBRISMI_EXPORT void vq_xml_global_init(void) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void vq_xml_global_free(void) WBEMBRISMI_NOEXCEPT;

/* Releases a block that the client handed out (the text of
   vq_elem_sprintf or vq_elem_encode, a decrypted text).  NULL is
   ignored. */
WBEMBRISMI_EXPORT void vq_free(void *block) WBEMBRISMI_NOEXCEPT;

/* Entry points for a host program; the library itself never calls them
   and they are not run at load or unload.  app_init does nothing;
   app_fini runs, in this order, xthread_atexit, pool_shutdown and
   vq_shutdown. */
WBEMBRISMI_EXPORT void app_init(void) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void app_fini(void) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
