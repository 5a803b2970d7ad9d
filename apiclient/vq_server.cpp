// Server handles: defaults, setters and getters of a VqServerInfo.
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vq_server_internal.h"
#include "wbembrismi/shttpc.h"
#include "wbembrismi/vq_server.h"
#include "wbr/errno_saver.h"

namespace wbr::vq {

// Keeps the state of a server handle: vq_server_open allocates it with defaults, setters check
// their input and change it, and vq_server_close frees it with the strings it owns. Most failures
// go through one helper that sets errno and returns 0. Transport, port, style and certificate
// options depend on each other, so one setter may change several of them or drop the kept
// connection. The two lookup functions map a server type to its URL format and DTD, and a null URL
// format is how an unknown type is recognised.
const char *server_url_format(int server_type) noexcept {
  switch (server_type) {
    case VQ_SERVER_TYPE_FILER: return VQ_URL_FORMAT_FILER;
    case VQ_SERVER_TYPE_GENERIC: return VQ_URL_FORMAT_GENERIC;
    case VQ_SERVER_TYPE_AGENT: return VQ_URL_FORMAT_AGENT;
    case VQ_SERVER_TYPE_PMX: return VQ_URL_FORMAT_PMX;
    case VQ_SERVER_TYPE_CLUSTER: return VQ_URL_FORMAT_CLUSTER;
    default: return nullptr;
  }
}

// Must cover the same types as server_url_format: vq_server_set_server_type checks a type against
// that table only, so a type added there alone would be accepted and get a null DTD here.
const char *server_dtd(int server_type) noexcept {
  switch (server_type) {
    case VQ_SERVER_TYPE_FILER: return VQ_DTD_FILER;
    case VQ_SERVER_TYPE_GENERIC: return VQ_DTD_GENERIC;
    case VQ_SERVER_TYPE_AGENT: return VQ_DTD_AGENT;
    case VQ_SERVER_TYPE_PMX: return VQ_DTD_PMX;
    case VQ_SERVER_TYPE_CLUSTER: return VQ_DTD_CLUSTER;
    default: return nullptr;
  }
}

// May be called repeatedly, since the pointer is emptied after the delete. The last-use time is
// cleared even when no connection was kept.
void drop_kept_connection(VqServerInfo *s) noexcept {
  if (s->sock != nullptr) {
    shttpc_delete(s->sock);
    s->sock = nullptr;
  }
  s->last_use = 0;
}

}  // namespace wbr::vq

namespace {

using wbr::vq::drop_kept_connection;

// The host goes into a URL between brackets and into a Host header:
// anything that could end the bracket, start a path or user-info, or
// break the header line is refused.  An IPv6 literal's ':' is fine.
bool host_acceptable(const char *host) {
  for (const char *p = host; *p != '\0'; ++p) {
    switch (*p) {
      case '/': case '@': case '[': case ']': case ' ': case '\t':
      case '\r': case '\n': case '\v': case '\f':
        return false;
      default:
        break;
    }
  }
  return true;
}

// Lets a caller set errno and leave in one statement. Getters use it too, so their 0 can be a
// stored value or a failure, and only errno tells the two apart.
int fail(int err) {
  errno = err;
  return 0;
}

// A refusal that the caller reads on standard error.
int refuse(const char *message) {
  fputs(message, stderr);
  return fail(EINVAL);
}

// Replaces *field with a copy of text (NULL stays NULL); false (nothing
// changed) when the copy cannot be made.
bool replace_text(char **field, const char *text) {
  // The copy is made before the old text is freed, so a failed copy keeps the old value and text
  // may even point into the field being replaced.
  char *copy = nullptr;
  if (text != nullptr && (copy = strdup(text)) == nullptr) return false;
  free(*field);
  *field = copy;
  return true;
}

// c->host is left out on purpose: it is borrowed from the handle, which frees it in
// vq_server_close. Clearing s->cert makes a second call harmless and lets ensure_cert start
// afresh.
void release_cert(VqServerInfo *s) {
  cert_info *c = s->cert;
  if (c == nullptr) return;
  free(c->cert_file);
  free(c->key_file);
  free(c->key_passwd);
  free(c->ca_file);
  free(c->ca_dir);
  free(c->error);
  free(c);
  s->cert = nullptr;
}

// The handle's certificate options, made all empty (host set) when
// missing; NULL with ENOMEM when they cannot be made.
cert_info *ensure_cert(VqServerInfo *s) {
  // Existing options are returned as they are, so setters can be called in turn without losing
  // each other's values. A new block is zeroed, which leaves its verification switches off.
  if (s->cert == nullptr) {
    auto *c = static_cast<cert_info *>(calloc(1, sizeof(cert_info)));
    if (c == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    // Shared pointer, not a copy; it stays valid because no setter replaces the handle's host.
    c->host = s->host;
    s->cert = c;
  }
  return s->cert;
}

// Compares major and minor as separate numbers, not as a decimal: 1.15 satisfies 1.7 because 15 >=
// 7, and 2.0 satisfies 1.15 because the larger major decides alone.
bool version_at_least(const VqServerInfo *s, int major, int minor) {
  return s->major_version > major || (s->major_version == major && s->minor_version >= minor);
}

// Shared by the vunit and vserver setters, which differ only in the minor version needed under
// major 1 and in the message. Both store into vunit, so the later call wins.
int set_unit_name(VqServerInfo *s, const char *name, int minor, const char *message) {
  if (s == nullptr || name == nullptr) return fail(EINVAL);
  if (!version_at_least(s, 1, minor)) {
    fputs(message, stderr);
    return 0;
  }
  if (!replace_text(&s->vunit, name)) return fail(ENOMEM);
  return 1;
}

// The caller name and intent: a missing text counts as a failed copy.
int set_caller_text(VqServerInfo *s, char **field, const char *text) {
  // The handle is tested before field is touched, because the callers pass a null field along with
  // a null handle.
  if (s == nullptr) return fail(EINVAL);
  if (text == nullptr) return fail(ENOMEM);
  free(*field);
  *field = strdup(text);
  if (*field == nullptr) return fail(ENOMEM);
  return 1;
}

}  // namespace

extern "C" {

// The host is checked here, once, before it is stored. The version is kept as given and is first
// compared when a vunit or vserver name is set.
VqServerInfo *vq_server_open(const char *host, int major, int minor) noexcept {
  if (host == nullptr || !host_acceptable(host)) {
    errno = EINVAL;
    return nullptr;
  }
  // Zeroed memory gives the members not set below their defaults: no connection, no certificate
  // options, no time-out, no credentials.
  auto *s = static_cast<VqServerInfo *>(calloc(1, sizeof(VqServerInfo)));
  if (s == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  s->host = strdup(host);
  s->ns_prefix = strdup("");
  // Both copies are tested together; free accepts NULL, so it does not matter which one failed.
  if (s->host == nullptr || s->ns_prefix == nullptr) {
    free(s->host);
    free(s->ns_prefix);
    free(s);
    errno = ENOMEM;
    return nullptr;
  }
  s->host_lookup = 1;
  s->major_version = major;
  s->minor_version = minor;
  s->style = VQ_STYLE_LOGIN_PASSWORD;
  s->url_format = VQ_URL_FORMAT_FILER;
  s->transport_type = VQ_TRANSPORT_TYPE_HTTP;
  s->port = 80;
  s->server_type = VQ_SERVER_TYPE_FILER;
  return s;
}

// Takes over the handle: neither it nor any string obtained from its getters may be used
// afterwards. url_format is not freed because it points to a constant.
int vq_server_close(VqServerInfo *s) noexcept {
  if (s == nullptr) return fail(EINVAL);
  drop_kept_connection(s);
  release_cert(s);
  free(s->host);
  free(s->admin_user);
  free(s->password);
  free(s->transport_options);
  free(s->ns_prefix);
  free(s->vunit);
  free(s->raw_xml_output);
  free(s->caller_app_name);
  free(s->caller_intent);
  free(s->originator_id);
  free(s);
  return 1;
}

void vq_server_set_style(VqServerInfo *s, int style) noexcept {
  if (s == nullptr) {
    errno = EINVAL;
    return;
  }
  // The transport setter does the work here: it drops the connection, zeroes the port and turns
  // host lookup off.
  if (style == VQ_STYLE_XTQ) {
    vq_server_set_transport_type(s, VQ_TRANSPORT_TYPE_XTQ, nullptr);
  } else if (style == VQ_STYLE_CERTIFICATE) {
    // Options first: when they cannot be made nothing changes.
    cert_info *c = ensure_cert(s);
    if (c == nullptr) return;
    {
      // Refused while a time-out is set; the style still asks for HTTPS.
      wbr::ErrnoSaver keep;
      vq_server_set_transport_type(s, VQ_TRANSPORT_TYPE_HTTPS, nullptr);
    }
    // These are set even if the switch to HTTPS was refused. The pointer is still valid, because
    // the transport setter releases the options only for plain HTTP.
    c->use_client_cert = 1;
    c->verify_server_cert = 1;
    c->verify_hostname = 1;
  } else {
    // Any other style discards the certificate options, including files and CA settings stored
    // earlier.
    release_cert(s);
  }
  s->style = style;
}

int vq_server_get_style(VqServerInfo *s) noexcept {
  // With NDEBUG the check disappears, so the caller must pass a valid handle; no errno is set
  // here, unlike in the getters that test for null.
  assert(s != ((void *)0));
  return s->style;
}

void vq_server_set_debugstyle(VqServerInfo *s, int style) noexcept {
  if (s == nullptr) {
    errno = EINVAL;
    return;
  }
  s->debug_style = style;
}

int vq_server_get_debugstyle(VqServerInfo *s) noexcept {
  assert(s != ((void *)0));
  return s->debug_style;
}

int vq_server_set_admin_user(VqServerInfo *s, const char *user, const char *password) noexcept {
  if (s == nullptr || user == nullptr || password == nullptr) return fail(EINVAL);
  char *u = nullptr;
  char *p = nullptr;
  // An empty string is stored as NULL. Both copies are made before the old pair is freed, so
  // running out of memory never leaves a new user with an old password.
  if (*user != '\0' && (u = strdup(user)) == nullptr) return fail(ENOMEM);
  if (*password != '\0' && (p = strdup(password)) == nullptr) {
    free(u);
    return fail(ENOMEM);
  }
  free(s->admin_user);
  free(s->password);
  s->admin_user = u;
  s->password = p;
  return 1;
}

int vq_server_namespace(VqServerInfo *s, const char *prefix) noexcept {
  if (s == nullptr || prefix == nullptr) return fail(EINVAL);
  if (!replace_text(&s->ns_prefix, prefix)) return fail(ENOMEM);
  return 1;
}

int vq_server_set_server_type(VqServerInfo *s, int type) noexcept {
  // The lookup doubles as the range check and does not touch the handle, so it can run before the
  // null test.
  const char *format = wbr::vq::server_url_format(type);
  if (s == nullptr || format == nullptr) return fail(EINVAL);
  s->server_type = type;
  s->url_format = format;
  return 1;
}

// 0 means no time-out. A non-zero value makes vq_server_set_transport_type refuse HTTPS, so it has
// to be cleared before such a switch.
int vq_server_set_timeout(VqServerInfo *s, int seconds) noexcept {
  if (s == nullptr || seconds < 0) return fail(EINVAL);
  s->timeout = seconds;
  return 1;
}

int vq_server_get_timeout(VqServerInfo *s) noexcept {
  if (s == nullptr) return fail(EINVAL);
  return s->timeout;
}

int vq_server_set_port(VqServerInfo *s, int port) noexcept {
  if (s == nullptr || port < 1 || port > 65535) return fail(EINVAL);
  // A kept connection leads to the old port and must not be reused for the new one. Setting the
  // same port again keeps it.
  if (port != s->port) drop_kept_connection(s);
  s->port = port;
  return 1;
}

int vq_server_get_port(VqServerInfo *s) noexcept {
  if (s == nullptr) return fail(EINVAL);
  return s->port;
}

// Besides the type this may change the port, style, host lookup, certificate options and kept
// connection, so call it before the setters of those values.
int vq_server_set_transport_type(VqServerInfo *s, int type, const int32_t *options) noexcept {
  if (s == nullptr) return fail(EINVAL);
  switch (type) {
    case VQ_TRANSPORT_TYPE_HTTP:
    case VQ_TRANSPORT_TYPE_HTTPS:
      // Tested before anything is modified, so a refused switch leaves the handle as it was.
      if (type == VQ_TRANSPORT_TYPE_HTTPS && s->timeout != 0) return fail(EINVAL);
      if (s->sock != nullptr && type != s->transport_type) drop_kept_connection(s);
      if (type != VQ_TRANSPORT_TYPE_HTTPS) release_cert(s);
      break;
    case VQ_TRANSPORT_TYPE_XTQ:
    case VQ_TRANSPORT_TYPE_XTQ_S:
      // A kept HTTP connection would otherwise be overwritten by the
      // XTQ invocation's own connection.
      drop_kept_connection(s);
      // XTQ uses no port; 0 is a value vq_server_set_port itself would refuse.
      s->port = 0;
      s->style = VQ_STYLE_XTQ;
      s->host_lookup = 0;
      break;
    default:
      return fail(EINVAL);
  }
  free(s->transport_options);
  s->transport_options = nullptr;
  if (options != nullptr) {
    // Exactly two values are read, so a non-null options must point to at least two int32_t.
    auto *copy = static_cast<int32_t *>(malloc(2 * sizeof(int32_t)));
    if (copy == nullptr) return fail(ENOMEM);
    copy[0] = options[0];
    copy[1] = options[1];
    s->transport_options = copy;
  }
  s->transport_type = type;
  return 1;
}

int vq_server_get_transport_type(VqServerInfo *s) noexcept {
  assert(s != ((void *)0));
  return s->transport_type;
}

int vq_server_set_transport(VqServerInfo *s, int type, const int32_t *options, int port) noexcept {
  if (s == nullptr || (type != VQ_TRANSPORT_TYPE_HTTP && type != VQ_TRANSPORT_TYPE_HTTPS) || port < 1 ||
      port > 65535)
    return fail(EINVAL);
  // The transport goes first, so when it is refused the port stays unchanged. The port was already
  // checked above, so the second call cannot fail on its range.
  if (!vq_server_set_transport_type(s, type, options)) return 0;
  return vq_server_set_port(s, port);
}

int vq_server_set_host_lookup(VqServerInfo *s, int flag) noexcept {
  if (s == nullptr) return fail(EINVAL);
  // Only the XTQ style lets the flag be changed; otherwise the call returns 0 and leaves errno
  // alone.
  if (s->style != VQ_STYLE_XTQ) return 0;
  s->host_lookup = flag;
  return 1;
}

int vq_server_get_host_lookup(VqServerInfo *s) noexcept {
  if (s == nullptr) return fail(EINVAL);
  return s->host_lookup;
}

int vq_server_set_vunit(VqServerInfo *s, const char *name) noexcept {
  return set_unit_name(s, name, 7, "Error: BRISMI version must be at least 1.7 to send API to a vunit\n");
}

int vq_server_set_vserver(VqServerInfo *s, const char *name) noexcept {
  return set_unit_name(s, name, 15, "Error: BRISMI version must be at least 1.15 to send API to a vserver\n");
}

// Returns the field shared with vq_server_set_vunit, so a vunit name shows up here too. The handle
// keeps ownership, and the next set or close invalidates the pointer.
const char *vq_server_get_vserver(VqServerInfo *s) noexcept {
  return s == nullptr ? nullptr : s->vunit;
}

int vq_server_set_originator_id(VqServerInfo *s, const char *id) noexcept {
  if (s == nullptr || id == nullptr) return fail(EINVAL);
  if (!replace_text(&s->originator_id, id)) return fail(ENOMEM);
  return 1;
}

const char *vq_server_get_originator_id(VqServerInfo *s) noexcept {
  return s == nullptr ? nullptr : s->originator_id;
}

int vq_server_set_caller_app_name(VqServerInfo *s, const char *name) noexcept {
  // The null test comes first so that no member address is formed from a null handle;
  // set_caller_text then reports EINVAL.
  return set_caller_text(s, s == nullptr ? nullptr : &s->caller_app_name, name);
}

int vq_server_set_caller_intent(VqServerInfo *s, const char *intent) noexcept {
  return set_caller_text(s, s == nullptr ? nullptr : &s->caller_intent, intent);
}

int vq_server_set_raw_xml_output(VqServerInfo *s, const char *text) noexcept {
  if (s == nullptr || text == nullptr) return fail(EINVAL);
  if (!replace_text(&s->raw_xml_output, text)) return fail(ENOMEM);
  return 1;
}

const char *vq_server_get_raw_xml_output(VqServerInfo *s) noexcept {
  if (s == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  return s->raw_xml_output;
}

int vq_server_set_keep_alive(VqServerInfo *s, int flag) noexcept {
  if (s == nullptr) return refuse("server context cannot be NULL\n");
  // Also when switching off: only PMX servers have a keep-alive setting.
  if (s->server_type != VQ_SERVER_TYPE_PMX) return refuse("keep alive option can only be enabled for PMX server type\n");
  if (flag != 0 && flag != 1) return refuse("Invalid flag for keep alive enable\n");
  s->keep_alive = flag;
  // Without keep-alive there is no reason to hold the connection, so it is closed at once.
  if (flag == 0) drop_kept_connection(s);
  return 1;
}

int vq_server_get_keep_alive(VqServerInfo *s) noexcept {
  if (s == nullptr) return refuse("server context cannot be NULL\n");
  return s->keep_alive;
}

int vq_server_set_client_cert_and_key(VqServerInfo *s, const char *certificate_file, const char *key_file,
                                      const char *pass_phrase) noexcept {
  if (s == nullptr || certificate_file == nullptr) return fail(EINVAL);
  cert_info *c = ensure_cert(s);
  if (c == nullptr) return 0;
  free(c->cert_file);
  free(c->key_file);
  free(c->key_passwd);
  c->cert_file = strdup(certificate_file);
  // Without a key file the certificate file is used for both, as when one file holds certificate
  // and key.
  c->key_file = strdup(key_file != nullptr ? key_file : certificate_file);
  c->key_passwd = strdup(pass_phrase != nullptr ? pass_phrase : "");
  if (c->cert_file == nullptr || c->key_file == nullptr || c->key_passwd == nullptr) return fail(ENOMEM);
  return 1;
}

int vq_server_set_server_cert_verification(VqServerInfo *s, int flag) noexcept {
  if (s == nullptr) return fail(EINVAL);
  if (flag != 0 && flag != 1) return refuse("Invalid flag for server cert verification enable\n");
  // Nothing to switch off, so this succeeds without creating options and before the transport is
  // checked: a new HTTP handle accepts 0 but refuses 1.
  if (flag == 0 && s->cert == nullptr) return 1;
  if (s->transport_type != VQ_TRANSPORT_TYPE_HTTPS)
    return refuse("Server certificate verification can only be enabled or disabled for HTTPS transport type.\n");
  cert_info *c = ensure_cert(s);
  if (c == nullptr) return 0;
  // Both switches move together, so a separate choice for the host name must be made after this
  // call, or it is overwritten.
  c->verify_server_cert = flag;
  c->verify_hostname = flag;
  return 1;
}

int vq_server_is_server_cert_verification_enabled(VqServerInfo *s) noexcept {
  if (s == nullptr) return fail(EINVAL);
  return s->cert == nullptr ? 0 : s->cert->verify_server_cert;
}

int vq_server_set_ca_certs(VqServerInfo *s, const char *file) noexcept {
  if (s == nullptr || file == nullptr) return fail(EINVAL);
  cert_info *c = ensure_cert(s);
  if (c == nullptr) return 0;
  free(c->ca_file);
  free(c->ca_dir);
  // A CA file replaces a CA directory. The freed pointer is cleared so that release_cert does not
  // free it again.
  c->ca_dir = nullptr;
  c->ca_file = strdup(file);
  if (c->ca_file == nullptr) return fail(ENOMEM);
  return 1;
}

int vq_server_set_hostname_verification(VqServerInfo *s, int flag) noexcept {
  if (s == nullptr) return fail(EINVAL);
  if (flag != 0 && flag != 1) return refuse("Invalid flag specified for server cert verification enable\n");
  // Host name checking depends on certificate verification, so that must be enabled first, even to
  // pass 0 here.
  if (s->cert == nullptr || !s->cert->verify_server_cert)
    return refuse("Server certificate verification is not enabled\n");
  s->cert->verify_hostname = flag;
  return 1;
}

int vq_server_is_hostname_verification_enabled(VqServerInfo *s) noexcept {
  if (s == nullptr) return fail(EINVAL);
  return s->cert == nullptr ? 0 : s->cert->verify_hostname;
}

}  // extern "C"
