// Internal helpers of server handles for the invocation layer.
#ifndef WBEMBRISMI_APICLIENT_VQ_SERVER_INTERNAL_H
#define WBEMBRISMI_APICLIENT_VQ_SERVER_INTERNAL_H

#include "wbembrismi/vq_server.h"

namespace wbr::vq {

// URL format ("%s" host, "%d" port) and DTD of a server type; NULL for a
// type outside 0..4.
const char *server_url_format(int server_type) noexcept;
const char *server_dtd(int server_type) noexcept;

// Deletes the connection kept in the handle (if any), empties sock and
// clears the last-use time.
void drop_kept_connection(VqServerInfo *s) noexcept;

}  // namespace wbr::vq

#endif
