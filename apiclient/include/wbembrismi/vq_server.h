/* Server handles: one storage system as the target of API calls.

   A VqServerInfo holds the host, the API version, the authentication style,
   the transport (HTTP, HTTPS or the XTQ raw socket), port, server type,
   time-out and the optional extras that the request envelope carries.
   vq_server_open makes one with defaults; the setters below adjust it.

   Conventions of every setter: 1 on success; 0 with errno set (EINVAL for
   a bad or missing argument, ENOMEM when a copy cannot be made) on
   failure, unless its comment says otherwise.  Texts a handle keeps are
   its own private copies, released when the handle is closed or the text
   replaced; getters return borrowed texts.

   A handle serves one invocation at a time and is not locked: it is used
   by one thread at a time. */
#ifndef WBEMBRISMI_VQ_SERVER_H
#define WBEMBRISMI_VQ_SERVER_H

#include <stdint.h>

#include "wbembrismi/export.h"
#include "wbembrismi/shttpc.h" /* shttpc, cert_info */

#ifdef __cplusplus
extern "C" {
#endif

/* Authentication styles (VqServerInfo.style). */
#define VQ_STYLE_LOGIN_PASSWORD 0 /* HTTP(S) with Basic authorization */
#define VQ_STYLE_RPC 1            /* unsupported: invocations fail */
#define VQ_STYLE_HOSTSEQUIV 2     /* HTTP(S) from a reserved local port */
#define VQ_STYLE_XTQ 3            /* the XTQ raw-socket transport */
#define VQ_STYLE_CERTIFICATE 4    /* HTTPS with client certificate */

/* Transport types. */
#define VQ_TRANSPORT_TYPE_HTTP 0
#define VQ_TRANSPORT_TYPE_HTTPS 1
#define VQ_TRANSPORT_TYPE_XTQ 2
#define VQ_TRANSPORT_TYPE_XTQ_S 3 /* plain TCP as well */

/* Server types: each selects a URL format and a DTD. */
#define VQ_SERVER_TYPE_FILER 0
#define VQ_SERVER_TYPE_GENERIC 1
#define VQ_SERVER_TYPE_AGENT 2
#define VQ_SERVER_TYPE_PMX 3
#define VQ_SERVER_TYPE_CLUSTER 4

/* URL formats by server type: "%s" takes the host, "%d" the port.  The
   scheme is "http" for HTTPS too: TLS follows the transport type. */
#define VQ_URL_FORMAT_FILER "http://[%s]:%d/servlets/quoril.servlets.admin.XMLrequest_filer"
#define VQ_URL_FORMAT_GENERIC "http://[%s]:%d/servlets/quoril.servlets.admin.XMLrequest"
#define VQ_URL_FORMAT_AGENT "http://[%s]:%d/apis/XMLrequest"
#define VQ_URL_FORMAT_PMX "http://[%s]:%d/apis/XMLrequest"
#define VQ_URL_FORMAT_CLUSTER "http://[%s]:%d/servlets/quoril.servlets.admin.XMLrequest_filer"

/* DTDs named by the request envelope's DOCTYPE, by server type. */
#define VQ_DTD_FILER "file:/etc/quoril_filer.dtd"
#define VQ_DTD_GENERIC "file:/etc/quoril.dtd"
#define VQ_DTD_AGENT "file:/etc/quoril_agent.dtd"
#define VQ_DTD_PMX "file:/etc/quoril_pmx.dtd"
#define VQ_DTD_CLUSTER "file:/etc/quoril_cluster.dtd"

/* Keep-alive: a kept connection older than this is not reused. */
#define VQ_KEEP_ALIVE_MS 25000


typedef struct VqServerInfo {
  char *host;             /* name or address of the storage system */
  int32_t host_lookup;    /* XTQ: resolve names that are not addresses */
  int32_t major_version;  /* API version sent in the envelope */
  int32_t minor_version;
  int32_t style;          /* VQ_STYLE_* */
  int32_t debug_style;    /* 0 parse; 1 print and keep raw; other: drop */
  char *admin_user;       /* NULL: none */
  char *password;         /* NULL: none */
  const char *url_format; /* VQ_URL_FORMAT_* of the server type */
  int32_t transport_type; /* VQ_TRANSPORT_TYPE_* */
  int32_t *transport_options; /* owned copy of two words, or NULL */
  int32_t port;           /* TCP port; 0 after choosing XTQ */
  char *ns_prefix;        /* namespace prefix of every name; "" none */
  int32_t server_type;    /* VQ_SERVER_TYPE_* */
  int32_t timeout;        /* seconds; 0 none */
  struct shttpc *sock;    /* connection kept between invocations */
  char *vunit;            /* vunit or vserver name, or NULL */
  char *raw_xml_output;   /* raw reply of the last debug-style-1 call */
  char *caller_app_name;  /* "app-name", or NULL */
  char *caller_intent;    /* "api-intent", or NULL */
  char *originator_id;    /* "originator_id", or NULL */
  int32_t keep_alive;     /* 1: keep the connection (server type 3) */
  uint64_t last_use;      /* ms on the monotonic clock: last use of the kept connection */
  cert_info *cert;        /* TLS settings, or NULL */
} VqServerInfo;

/* New handle for host with API version major.minor and the defaults
   (style 0, HTTP, port 80, server type 0, no time-out).  NULL + EINVAL
   without a host or for a host holding '/', '@', '[', ']', white space,
   CR or LF; NULL + ENOMEM. */
WBEMBRISMI_EXPORT VqServerInfo *vq_server_open(const char *host, int major, int minor) WBEMBRISMI_NOEXCEPT;
/* Deletes a kept connection and releases everything; 1, or 0 + EINVAL. */
WBEMBRISMI_EXPORT int vq_server_close(VqServerInfo *s) WBEMBRISMI_NOEXCEPT;

/* Style 3 selects XTQ (as the transport type 2); style 4 selects HTTPS
   with certificate options whose three flags are on; any other value
   releases the certificate options.  errno EINVAL for no handle, ENOMEM
   when style 4 cannot make its options (style unchanged). */
WBEMBRISMI_EXPORT void vq_server_set_style(VqServerInfo *s, int style) WBEMBRISMI_NOEXCEPT;
/* Asserts a handle. */
WBEMBRISMI_EXPORT int vq_server_get_style(VqServerInfo *s) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT void vq_server_set_debugstyle(VqServerInfo *s, int style) WBEMBRISMI_NOEXCEPT;
/* Asserts a handle. */
WBEMBRISMI_EXPORT int vq_server_get_debugstyle(VqServerInfo *s) WBEMBRISMI_NOEXCEPT;

/* Copies replace user and password; an empty text is kept as none. */
WBEMBRISMI_EXPORT int vq_server_set_admin_user(VqServerInfo *s, const char *user, const char *password) WBEMBRISMI_NOEXCEPT;
/* Namespace prefix of every request name ("" for none). */
WBEMBRISMI_EXPORT int vq_server_namespace(VqServerInfo *s, const char *prefix) WBEMBRISMI_NOEXCEPT;
/* Types 0 to 4; stores the type's URL format. */
WBEMBRISMI_EXPORT int vq_server_set_server_type(VqServerInfo *s, int type) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int vq_server_set_timeout(VqServerInfo *s, int seconds) WBEMBRISMI_NOEXCEPT;
/* 0 + EINVAL for no handle. */
WBEMBRISMI_EXPORT int vq_server_get_timeout(VqServerInfo *s) WBEMBRISMI_NOEXCEPT;
/* Ports 1 to 65535; a changed port deletes a kept connection. */
WBEMBRISMI_EXPORT int vq_server_set_port(VqServerInfo *s, int port) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int vq_server_get_port(VqServerInfo *s) WBEMBRISMI_NOEXCEPT;

/* Types 0 to 3.  HTTPS is refused while a time-out is set; XTQ types set
   port 0, style 3 and host lookup 0.  Any type but HTTPS releases the
   certificate options; a change of type deletes a kept connection.
   options, when given, points at two words that are copied. */
WBEMBRISMI_EXPORT int vq_server_set_transport_type(VqServerInfo *s, int type, const int32_t *options) WBEMBRISMI_NOEXCEPT;
/* Asserts a handle. */
WBEMBRISMI_EXPORT int vq_server_get_transport_type(VqServerInfo *s) WBEMBRISMI_NOEXCEPT;
/* Type 0 or 1 and a port 1 to 65535: the transport type, then the port. */
WBEMBRISMI_EXPORT int vq_server_set_transport(VqServerInfo *s, int type, const int32_t *options, int port) WBEMBRISMI_NOEXCEPT;
/* Only in style 3; in any other style 0 with errno untouched. */
WBEMBRISMI_EXPORT int vq_server_set_host_lookup(VqServerInfo *s, int flag) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int vq_server_get_host_lookup(VqServerInfo *s) WBEMBRISMI_NOEXCEPT;

/* Envelope extras.  vunit needs API 1.7, vserver 1.15 (an older version
   prints a line to standard error and gives 0 without an error number). */
WBEMBRISMI_EXPORT int vq_server_set_vunit(VqServerInfo *s, const char *name) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int vq_server_set_vserver(VqServerInfo *s, const char *name) WBEMBRISMI_NOEXCEPT;
/* NULL when none or no handle, errno untouched. */
WBEMBRISMI_EXPORT const char *vq_server_get_vserver(VqServerInfo *s) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int vq_server_set_originator_id(VqServerInfo *s, const char *id) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT const char *vq_server_get_originator_id(VqServerInfo *s) WBEMBRISMI_NOEXCEPT;
/* ENOMEM also for a missing name (nothing changes). */
WBEMBRISMI_EXPORT int vq_server_set_caller_app_name(VqServerInfo *s, const char *name) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int vq_server_set_caller_intent(VqServerInfo *s, const char *intent) WBEMBRISMI_NOEXCEPT;
/* The raw reply kept in debug style 1. */
WBEMBRISMI_EXPORT int vq_server_set_raw_xml_output(VqServerInfo *s, const char *text) WBEMBRISMI_NOEXCEPT;
/* Owned by the handle; NULL + EINVAL for no handle. */
WBEMBRISMI_EXPORT const char *vq_server_get_raw_xml_output(VqServerInfo *s) WBEMBRISMI_NOEXCEPT;

/* Keep-alive, server type 3 only; refusals print a line to standard
   error and give 0 + EINVAL.  Switching off deletes a kept connection. */
WBEMBRISMI_EXPORT int vq_server_set_keep_alive(VqServerInfo *s, int flag) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int vq_server_get_keep_alive(VqServerInfo *s) WBEMBRISMI_NOEXCEPT;

/* Certificate options (made on demand).  The key file defaults to the
   certificate file, the pass phrase to "". */
WBEMBRISMI_EXPORT int vq_server_set_client_cert_and_key(VqServerInfo *s, const char *certificate_file,
                                                        const char *key_file, const char *pass_phrase) WBEMBRISMI_NOEXCEPT;
/* Flag 0 or 1, HTTPS only; sets both server and host-name verification. */
WBEMBRISMI_EXPORT int vq_server_set_server_cert_verification(VqServerInfo *s, int flag) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int vq_server_is_server_cert_verification_enabled(VqServerInfo *s) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int vq_server_set_ca_certs(VqServerInfo *s, const char *file) WBEMBRISMI_NOEXCEPT;
/* Needs server verification on. */
WBEMBRISMI_EXPORT int vq_server_set_hostname_verification(VqServerInfo *s, int flag) WBEMBRISMI_NOEXCEPT;
WBEMBRISMI_EXPORT int vq_server_is_hostname_verification_enabled(VqServerInfo *s) WBEMBRISMI_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
