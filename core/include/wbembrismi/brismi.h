/* Library entry of the storage-access core: the API client's start, the
   two log callbacks, and the wrappers through which the core and the
   inventory reach the API client.

   Log callbacks receive a source text ("wbembrismi", "BRISMStatus", ...)
   and a finished message line, both borrowed for the call: a callback
   copies what it keeps.  They may be called from any thread at once, so
   they must be safe to call concurrently.  Nothing is posted before
   setMessageFuncs; a NULL callback silences its channel.

   Wrappers forward to the API client unchanged (vq_elem.h, vq_results.h,
   vq_server.h, vq_invoke.h): elements and replies they return belong to
   the caller (freeElement), texts marked borrowed belong to their
   element, encoded texts are freed with freeMemory.  They set no status
   record; failures come back as NULL, 0 or a failed results element and
   the caller reports them.  A connection serves one thread at a time. */
#ifndef WBEMBRISMI_BRISMI_H
#define WBEMBRISMI_BRISMI_H

#include <stdint.h>
#include <sys/time.h>

#include "wbembrismi/export.h"
#include "wbembrismi/vq_elem.h"
#include "wbembrismi/vq_server.h"
#include "wbembrismi/wsilist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Start, stop and log callbacks ---- */

typedef void (*BRISMIMessageFunc)(const char *source, const char *text);

/* Does nothing. */
WBEMBRISMI_EXPORT void wbembrismi_initialize(void) WBEMBRISMI_NOEXCEPT;
/* Shuts the API client down (vq_shutdown); 0. */
WBEMBRISMI_EXPORT int wbembrismi_terminate(void) WBEMBRISMI_NOEXCEPT;
/* Starts the API client once per process (serialised by a lock): 1 when
   started now or earlier, 0 when the start failed, with the client's
   message in buffer (size bytes; vq.h).  A failed start is tried afresh
   by the next call. */
WBEMBRISMI_EXPORT int startBRISMI(char *buffer, int size) WBEMBRISMI_NOEXCEPT;
/* Replaces both callbacks (either may be NULL). */
WBEMBRISMI_EXPORT void setMessageFuncs(BRISMIMessageFunc debug, BRISMIMessageFunc warning) WBEMBRISMI_NOEXCEPT;
/* Call the registered callback with the two texts unchanged; nothing
   without one. */
WBEMBRISMI_EXPORT void postDebugMessage(const char *source, const char *text) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void postWarningMessage(const char *source, const char *text) WBEMBRISMI_NOEXCEPT;

/* ---- Connections ---- */

/* New connection to host with API version 1.3, user and password
   authentication, the server and transport types (0 HTTP, 1 HTTPS), the
   time-out from BRISMI_TIMEOUT_SEC (decimal seconds, read at every call;
   120 when unset, 0 for a text that is not a number) and the port when it
   is above 0 (else the client's default, 80).  HTTPS peers are verified:
   the chain against BRISMI_CA_FILE and/or BRISMI_CA_DIR when set, else
   the system's trust store, and the host name or address; with
   BRISMI_TLS_VERIFY=0 they are not, and each host gets the one warning
   "BRISMI: TLS peer verification is off for HOST".  NULL when the
   connection cannot be opened or its verification cannot be set up.
   file and line are accepted and unused.  Free with destroyServerInfo. */
WBEMBRISMI_EXPORT VqServerInfo *_createServerInfo(const char *host, const char *user, const char *password,
                                                  int server_type, int transport_type, int port,
                                                  const char *file, unsigned int line) WBEMBRISMI_NOEXCEPT;

/* The connection's host text (borrowed); NULL for NULL. */
WBEMBRISMI_EXPORT const char *getIPFromVqServerInfo(VqServerInfo *connection) WBEMBRISMI_NOEXCEPT;
/* vq_server_close; NULL is ignored. */
WBEMBRISMI_EXPORT void destroyServerInfo(VqServerInfo *connection) WBEMBRISMI_NOEXCEPT;

/* ---- Elements and replies (file and line are accepted and unused) ---- */

WBEMBRISMI_EXPORT vq_elem *_createElement(const char *name, const char *file, unsigned int line) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeElement(vq_elem *element) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeMemory(void *text) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int setElementContent(vq_elem *element, const char *text) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT const char *getElementContent(vq_elem *element) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT vq_elem *addChildElement(vq_elem *parent, vq_elem *child) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT vq_elem *addStringElement(vq_elem *parent, const char *name, const char *value) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT vq_elem *addIntElement(vq_elem *parent, const char *name, int number) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT vq_elem *addBoolElement(vq_elem *parent, const char *name, int flag) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT vq_elem *getChildElement(vq_elem *element, const char *name) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT const char *getStringElement(vq_elem *element, const char *name) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int getIntElement(vq_elem *element, const char *name, int def) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int getBoolElement(vq_elem *element, const char *name, int def) WBEMBRISMI_NOEXCEPT;
/* The child's text as an unsigned decimal 64-bit number; def when the
   child is missing or its text does not begin with a digit (after white
   space) or does not fit. */
WBEMBRISMI_EXPORT uint64_t getInt64Element(vq_elem *element, const char *name, uint64_t def) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int elementHasChildren(vq_elem *element) WBEMBRISMI_NOEXCEPT;
/* Iterator cells over an element's children: a heap cell, freed with
   releaseIterator (NULL ignored); NULL when it cannot be made.  A NULL
   element gives a cell at its end. */
WBEMBRISMI_EXPORT vq_iterator *_createIterator(vq_elem *element, const char *file, unsigned int line) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void releaseIterator(vq_iterator *cell) WBEMBRISMI_NOEXCEPT;
/* The next child (borrowed) or NULL at the end. */
WBEMBRISMI_EXPORT vq_elem *getNextElement(vq_iterator *cell) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int checkResultStatus(vq_elem *reply) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT const char *getResultErrorString(vq_elem *reply) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int getResultErrorNum(vq_elem *reply) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT vq_elem *_createResults(const char *status, const char *reason, int error_number) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void setResultsFailed(vq_elem *reply, int error_number, const char *reason) WBEMBRISMI_NOEXCEPT;
/* Indented XML text of the element, freed with freeMemory. */
WBEMBRISMI_EXPORT char *_getElementAsString(vq_elem *element, const char *file, unsigned int line) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT vq_elem *getElemFromRawXMLInput(const char *xml) WBEMBRISMI_NOEXCEPT;
/* The texts of one property of every element under a path: from root,
   path names a child, then a child of each of its children, and so on
   (the list ends with NULL); the elements reached at its end give a copy
   of their child named property.  1 with *out a new list of new texts
   (free with freeProcessElements; empty when the path leads nowhere); 0
   when an element lacks the property or memory runs out (*out untouched). */
WBEMBRISMI_EXPORT int processElements(vq_elem *root, const char **path, const char *property,
                                      WSIList **out) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void freeProcessElements(WSIList *list) WBEMBRISMI_NOEXCEPT;

/* ---- Invocation ---- */

/* One send: posts the request as a debug line ("Calling
   vq_server_invoke_elem on filer: HOST, API:\nXML"), invokes it and
   posts "BRISM Invoke: vq_server_invoke_elem completed".  The reply is
   the caller's (freeElement); the request and connection stay the
   caller's.  Once the library's unload has begun nothing is sent: the
   reply fails with 13011 (transmission), which is never retried. */
WBEMBRISMI_EXPORT vq_elem *__invokeServerElement(VqServerInfo *connection, vq_elem *request, const char *file,
                                                 unsigned int line) WBEMBRISMI_NOEXCEPT;
/* Up to three sends, one second apart (waitSeconds), while the reply
   fails with 13114 (the storage system's internal error) or 13001
   (request or reply error); each failure is posted as debug lines.  The
   third reply is returned whatever it holds. */
WBEMBRISMI_EXPORT vq_elem *_invokeServerElement(VqServerInfo *connection, vq_elem *request, const char *file,
                                                unsigned int line) WBEMBRISMI_NOEXCEPT;

/* gettimeofday. */
WBEMBRISMI_EXPORT int wsi_gettimeofday(struct timeval *time_out, void *zone) WBEMBRISMI_NOEXCEPT;

/* The wrappers with the calling place filled in. */
#define createServerInfo(host, user, password, server_type, transport_type, port) \
  _createServerInfo((host), (user), (password), (server_type), (transport_type), (port), __FILE__, __LINE__)
#define invokeServerElement(connection, request) _invokeServerElement((connection), (request), __FILE__, __LINE__)
#define createElement(name) _createElement((name), __FILE__, __LINE__)
#define createIterator(element) _createIterator((element), __FILE__, __LINE__)
#define getElementAsString(element) _getElementAsString((element), __FILE__, __LINE__)

#ifdef __cplusplus
}
#endif

#endif
