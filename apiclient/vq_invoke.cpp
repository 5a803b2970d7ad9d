// Invocation: the request envelope, the HTTP(S) and XTQ exchanges and the
// extraction of the reply's "results" element.
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "vq_elem_internal.h"
#include "vq_invoke_internal.h"
#include "vq_server_internal.h"
#include "wbembrismi/http.h"
#include "wbembrismi/pool.h"
#include "wbembrismi/shttpc.h"
#include "wbembrismi/stab.h"
#include "wbembrismi/vq_invoke.h"
#include "wbembrismi/vq_results.h"
#include "wbembrismi/vq_xml.h"
#include "wbembrismi/vq_xtq.h"
#include "wbembrismi/xml_entity.h"
#include "wbr/owner.h"
#include "wbr/status.h"
#include "wbr/text.h"

namespace wbr::vq {

namespace {

constexpr char kNamespace[] = WBEMBRISMI_API_NAMESPACE;
// Room for the declaration and the DOCTYPE line before the encoded root.
constexpr size_t kHeadRoom = 256;
// Prefix and colon, cut to this many characters.
constexpr size_t kPrefixMax = 31;
constexpr int kDebugReadSize = 32768;
constexpr size_t kReasonMax = 256;

constexpr char kNoStack[] = "No elements in response";
constexpr char kNoRoot[] = "No quoril element in response";
constexpr char kNoResults[] = "No results element in response";

// Sets an attribute to the XML encoding of value (the encoder writes
// attribute values as they are stored).
bool set_encoded(vq_elem *elem, const char *name, const char *value) noexcept {
  char *encoded = xml_encode(value);
  if (encoded == nullptr) return false;
  int ok = vq_attr_set(elem, name, encoded);
  pool_free(pool_default(), encoded);
  return ok != 0;
}

bool set_envelope_attributes(VqServerInfo *s, vq_elem *root, bool http) noexcept {
  char version[32];
  std::snprintf(version, sizeof version, "%d.%d", s->major_version, s->minor_version);
  if (!set_encoded(root, "xmlns", kNamespace) || !set_encoded(root, "version", version)) return false;
  if (http && s->vunit != nullptr && !set_encoded(root, "vunit", s->vunit)) return false;
  if (http && s->originator_id != nullptr && !set_encoded(root, "originator_id", s->originator_id)) return false;
  if (s->caller_app_name != nullptr && !set_encoded(root, "app-name", s->caller_app_name)) return false;
  if (s->caller_intent != nullptr && !set_encoded(root, "api-intent", s->caller_intent)) return false;
  return true;
}

vq_elem *failed(int api_errno, const char *reason) noexcept {
  vq_elem *results = vq_results_new(VQ_RESULTS_FAILED, reason, api_errno);
  if (results == nullptr) errno = ENOMEM;
  return results;
}

// The debug switch is rewritten by every invocation: 1 when XMLDEBUG is
// set and not empty.
bool reset_xml_debug() noexcept {
  const char *env = std::getenv("XMLDEBUG");
  bool on = env != nullptr && *env != '\0';
  __atomic_store_n(&vq_xml_debug, on ? 1 : 0, __ATOMIC_RELAXED);
  return on;
}

bool xml_debug_on() noexcept { return __atomic_load_n(&vq_xml_debug, __ATOMIC_RELAXED) > 0; }

void print_input(const VqServerInfo *s, const char *text) noexcept {
  if (s->debug_style != 1) return;
  std::fputs("INPUT:\n", stdout);
  std::fputs(text, stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

// Reads the rest of a reply for the debug styles, in reads of up to 32768
// bytes, until the end of input, a failed read or (when known) the content
// length.  echo prints each read to standard output; keep, when given,
// receives the bytes read as a NUL-terminated malloc text.  false when a
// buffer cannot be allocated.
bool drain_reply(shttpc *conn, int content_length, bool echo, char **keep) noexcept {
  wbr::CText chunk(static_cast<char *>(std::malloc(kDebugReadSize)));
  if (!chunk) return false;
  wbr::text::Builder copy;
  long long total = 0;
  // A known length ends the reply: a peer that keeps its connection open
  // must not hold the caller until the time-out.
  while (content_length < 0 || total < content_length) {
    int n = shttpc_read(conn, chunk.get(), kDebugReadSize);
    if (n <= 0) break;
    total += n;
    if (echo) std::fwrite(chunk.get(), 1, static_cast<size_t>(n), stdout);
    if (keep == nullptr) continue;
    copy.append(chunk.get(), static_cast<size_t>(n));
    if (!copy.ok()) break;
  }
  if (echo) std::fflush(stdout);
  if (keep == nullptr) return true;
  *keep = copy.take();  // a default-pool block: malloc memory
  return *keep != nullptr;
}

// "Content-Length" of a 200 reply; -1 when absent or not a plain decimal
// number that fits.
int content_length_of(const stab *headers) noexcept {
  const char *text = headers != nullptr ? stab_get_def(headers, "Content-Length", nullptr) : nullptr;
  if (text == nullptr) return -1;
  while (*text == ' ' || *text == '\t') ++text;
  if (*text < '0' || *text > '9') return -1;
  char *end = nullptr;
  errno = 0;
  long long value = std::strtoll(text, &end, 10);
  while (*end == ' ' || *end == '\t') ++end;
  if (errno != 0 || *end != '\0' || value > INT_MAX) return -1;
  return static_cast<int>(value);
}

void free_secret(char **text) noexcept {
  if (*text == nullptr) return;
  explicit_bzero(*text, std::strlen(*text));
  std::free(*text);
  *text = nullptr;
}

// Parses the reply body on the connection into the context.  *complete
// is set when the reply was read and parsed to its end (the connection may
// then serve another exchange).  NULL only when not even a failed results
// element can be made.
vq_elem *parse_reply(shttpc *conn, xml_parse_ctx *ctx, int content_length, bool timeout_check,
                     bool *complete) noexcept {
  *complete = false;
  if (xml_debug_on()) std::fputs("::XML DEBUG BEGIN::\n", stderr);
  int read_any = xml_parse(conn, ctx, content_length);
  if (ctx->error != nullptr) {
    vq_elem *results = vq_parse_error(ctx);
    if (results == nullptr) errno = ENOMEM;
    return results;
  }
  if (xml_debug_on()) std::fputs("::XML DEBUG END::\n", stderr);
  if (timeout_check && ctx->read_error == ETIMEDOUT)
    return failed(VQ_EAPITIMEOUT, "Timeout. Could not read API response.");
  // Without a length the reply ran to the end of the stream.
  *complete = read_any != 0 && content_length >= 0 && ctx->read_error == 0;
  return vq_kapi_get_result(ctx->elemStack);
}

// The credentials of one exchange, wiped and freed on every exit.
struct Credentials {
  http_auth auth{};
  Credentials() noexcept = default;
  Credentials(const Credentials &) = delete;
  Credentials &operator=(const Credentials &) = delete;
  ~Credentials() { wipe(); }
  void wipe() noexcept {
    free_secret(&auth.password);
    free_secret(&auth.user);
  }
};

// The connection of one exchange. A kept connection stays with the handle
// only when its reply was read to the end, which leaves it in a known
// state; any other connection is deleted.
class Exchange {
 public:
  explicit Exchange(VqServerInfo *s) noexcept : s_(s) {}
  Exchange(const Exchange &) = delete;
  Exchange &operator=(const Exchange &) = delete;
  ~Exchange() {
    if (conn_ == nullptr) return;
    if (!s_->keep_alive)
      shttpc_delete(conn_);
    else if (!reusable_)
      drop_kept_connection(s_);
  }
  shttpc *conn() const noexcept { return conn_; }
  void use(shttpc *conn) noexcept { conn_ = conn; }
  bool *reusable() noexcept { return &reusable_; }

 private:
  VqServerInfo *s_;
  shttpc *conn_ = nullptr;
  bool reusable_ = false;
};

void format_url(const VqServerInfo *s, char *url) noexcept {
  const char *format = s->url_format != nullptr ? s->url_format : server_url_format(s->server_type);
  if (format == nullptr) format = VQ_URL_FORMAT_FILER;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(url, VQ_URL_MAX + 1, format, s->host, s->port);
#pragma GCC diagnostic pop
}

// The steps of an exchange report a Status: kRefused or kNoMemory with the
// API error number and reason that the results element will carry.
wbr::Status api_failure(int api_errno, const char *reason) noexcept {
  return wbr::Status(api_errno == VQ_EAPIHTTPNOMEM ? wbr::Code::kNoMemory : wbr::Code::kRefused, reason, 0,
                     api_errno);
}

// The results element of a failed step.
vq_elem *results_of(const wbr::Status &st) noexcept { return failed(st.api_errno(), st.text()); }

// The kept connection while it is fresh, else a new one (kept when the
// handle keeps connections).
wbr::Status connect(VqServerInfo *s, const char *url, Exchange *x, http_auth *auth) noexcept {
  if (s->keep_alive && s->sock != nullptr) {
    uint64_t now = now_ms();
    if (now < s->last_use + VQ_KEEP_ALIVE_MS) {
      x->use(s->sock);
      s->last_use = now;
      return wbr::Status::Ok();
    }
    drop_kept_connection(s);
  }
  // A text left from an earlier failure must not become this one's reason.
  if (s->cert != nullptr && s->cert->error != nullptr) {
    std::free(s->cert->error);
    s->cert->error = nullptr;
  }
  int tls = s->transport_type == VQ_TRANSPORT_TYPE_HTTPS || s->transport_type == VQ_TRANSPORT_TYPE_XTQ_S;
  bool reserved = s->style == VQ_STYLE_HOSTSEQUIV;
  shttpc *conn = nullptr;
  int c = http_open_url_socket_reserved_ex_wt_wcert(url, &conn, auth, reserved ? 1 : 0, tls, s->timeout,
                                                    s->cert);
  if (c != 0) {
    wbr::CText cert_error;
    if (s->cert != nullptr && s->cert->error != nullptr) {
      cert_error.reset(s->cert->error);
      s->cert->error = nullptr;
    }
    if (cert_error) return api_failure(-c, cert_error.get());
    if (c == -1 && reserved)
      return api_failure(-c, "No permission to use 'hostsequiv' authentication, must be root.");
    char reason[kReasonMax];
    std::snprintf(reason, sizeof reason, "Can't connect to host (err=%d).", -c);
    return api_failure(-c, reason);
  }
  x->use(conn);
  if (s->keep_alive) {
    s->sock = conn;
    s->last_use = now_ms();
  }
  return wbr::Status::Ok();
}

// The handle's credentials where the URL gave none.
wbr::Status add_credentials(const VqServerInfo *s, http_auth *auth) noexcept {
  if (auth->password == nullptr && s->password != nullptr) {
    auth->password = strdup(s->password);
    if (auth->password == nullptr)
      return api_failure(VQ_EAPIHTTPNOMEM, "Unable to allocate memory for password.");
  }
  if (auth->user == nullptr && s->admin_user != nullptr) {
    auth->user = strdup(s->admin_user);
    if (auth->user == nullptr) return api_failure(VQ_EAPIHTTPNOMEM, "Unable to allocate memory for username.");
  }
  return wbr::Status::Ok();
}

wbr::Status post(shttpc *conn, const char *url, http_auth *auth, const char *text, size_t length,
                 stab **headers) noexcept {
  // The text of a 500 shows errno: a stale one from earlier work must not
  // read as this exchange's cause.
  errno = 0;
  int status = http_post_request(conn, url, auth, text, static_cast<unsigned>(length), headers);
  if (status == -12) return api_failure(VQ_EAPIHTTPNOMEM, "Unable to allocate memory during http post request");
  if (status != 200) {
    // Rendered at once, before anything else can change errno.
    char reason[kReasonMax];
    vq_error_string(status, 0, 0, reason, sizeof reason);
    return api_failure(vq_transport_errcode_to_api_errcode(status), reason);
  }
  return wbr::Status::Ok();
}

// The reply body: parsed, or shown and kept by the debug styles.
vq_elem *read_reply(VqServerInfo *s, Exchange *x, const stab *headers) noexcept {
  int content_length = content_length_of(headers);
  if (s->debug_style != 0) {
    std::fputs("\nOUTPUT:\n", stdout);
    char *raw = nullptr;
    bool kept = drain_reply(x->conn(), content_length, s->debug_style == 1,
                            s->debug_style == 1 ? &raw : nullptr);
    wbr::CText owned(raw);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    if (kept && owned) kept = vq_server_set_raw_xml_output(s, owned.get()) != 0;
    return kept ? failed(EAPIERROR, "debugging bypassed xml parsing")
                : failed(VQ_EAPIHTTPNOMEM, "Unable to allocate memory");
  }
  wbr::Owner<xml_parse_ctx, xml_release> ctx(xml_create());
  if (!ctx) return failed(VQ_EAPIHTTPNOMEM, "Unable to allocate memory");
  return parse_reply(x->conn(), ctx.get(), content_length, true, x->reusable());
}

// The HTTP and HTTPS exchange (styles 0, 2 and 4).
vq_elem *invoke_http(VqServerInfo *s, vq_elem *request) noexcept {
  Envelope env;
  wbr::ScopeExit unwrap([&env] { env.unwrap(); });
  char *built_text = nullptr;
  size_t length = 0;
  EnvelopeStatus built = build_request(s, request, true, &env, &built_text, &length);
  wbr::CText text(built_text);
  wbr::CText url(built == EnvelopeStatus::ok ? static_cast<char *>(std::malloc(VQ_URL_MAX + 1)) : nullptr);
  if (built != EnvelopeStatus::ok || !url || static_cast<uint64_t>(length) > UINT_MAX)
    return failed(EAPIERROR, nullptr);
  print_input(s, text.get());
  format_url(s, url.get());
  if (reset_xml_debug()) {
    std::fprintf(stderr, "VQ_SERVER_INVOKE_ELEM:\nURL=::%s::\nXML=::%s::\n\n", url.get(), text.get());
    std::fflush(stderr);
  }
  Credentials creds;
  Exchange x(s);
  wbr::Owner<stab, stab_delete> headers;
  wbr::Status st = connect(s, url.get(), &x, &creds.auth);
  if (st) st = add_credentials(s, &creds.auth);
  stab *got = nullptr;
  if (st) st = post(x.conn(), url.get(), &creds.auth, text.get(), length, &got);
  headers.reset(got);
  if (!st) return results_of(st);
  creds.wipe();
  return read_reply(s, &x, headers.get());
}

void close_xtq(VqServerInfo *s) noexcept {
  if (s->sock == nullptr) return;
  vq_xtq_socket_close(s->sock);
  s->sock = nullptr;
}

// The XTQ raw-socket exchange (style 3).  The connection lives in sock
// only for the duration of the call.
vq_elem *invoke_xtq(VqServerInfo *s, vq_elem *request) noexcept {
  Envelope env;
  char *text = nullptr;
  size_t length = 0;
  vq_elem *results = nullptr;
  int code = 0, detail = 0;
  const char *user = s->admin_user != nullptr ? s->admin_user : "";
  const char *password = s->password != nullptr ? s->password : "";

  EnvelopeStatus built = build_request(s, request, false, &env, &text, &length);
  if (built != EnvelopeStatus::ok) {
    code = built == EnvelopeStatus::encode_failed ? VQ_ERR_ENCODE : VQ_ERR_REQUEST_BUFFER;
  } else {
    print_input(s, text);
    if (reset_xml_debug()) {
      std::fprintf(stderr, "VQ_SERVER_INVOKE_ELEM:\nXML=::%s::\n\n", text);
      std::fflush(stderr);
    }
    // XTQ never keeps a connection: anything in sock is stale.
    if (s->sock != nullptr) drop_kept_connection(s);
    int r = vq_xtq_socket_open(user, password, s->host, s->host_lookup, s->transport_type, s->port, s->timeout,
                               &s->sock);
    if (r == -1) {
      code = VQ_ERR_HOSTEQUIV;
    } else if (r != 0) {
      code = VQ_ERR_CONNECT;
      detail = -r;
    } else {
      int content_length = 0;
      errno = 0;
      int status = vq_xtq_send_request(s->sock, user, password, text, length, &content_length);
      if (status != 200) {
        close_xtq(s);
        // A status of 0 would read as success below and give no results.
        code = status != 0 ? status : VQ_ERR_DECODE_STATUS;
      } else if (s->debug_style != 0) {
        if (s->debug_style == 1) std::fputs("\nOUTPUT:\n", stdout);
        bool drained = drain_reply(s->sock, content_length, s->debug_style == 1, nullptr);
        std::fputs("\n", stdout);
        std::fflush(stdout);
        close_xtq(s);
        code = drained ? VQ_ERR_DEBUG_CONSUMED : VQ_ERR_DEBUG_BUFFER;
      } else {
        xml_parse_ctx *ctx = xml_create();
        if (ctx == nullptr) {
          code = VQ_ERR_REPLY_BUFFER;
        } else {
          bool complete = false;
          results = parse_reply(s->sock, ctx, content_length, false, &complete);
          xml_release(ctx);
        }
        close_xtq(s);
      }
    }
  }
  if (code != 0) {
    char reason[kReasonMax];
    vq_error_string(code, 2, detail, reason, sizeof reason);
    results = failed(vq_transport_errcode_to_api_errcode(code), reason);
    close_xtq(s);
  }
  env.unwrap();
  std::free(text);
  return results;
}

}  // namespace

uint64_t now_ms() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return ms != 0 ? ms : 1;
}

void Envelope::unwrap() noexcept {
  if (made_root) {
    if (request != nullptr) vq_child_detach(root, request);
    vq_elem_free(root);
  }
  root = nullptr;
  request = nullptr;
  made_root = false;
}

EnvelopeStatus build_request(VqServerInfo *s, vq_elem *request, bool http, Envelope *env, char **text,
                             size_t *length) noexcept {
  *text = nullptr;
  *length = 0;
  env->request = request;
  const char *name = vq_elem_get_name(request);
  if (name != nullptr && std::strcmp(name, VQ_ROOT_ELEMENT) == 0) {
    env->root = request;
  } else {
    env->root = vq_elem_new_const_name(VQ_ROOT_ELEMENT);
    if (env->root == nullptr) return EnvelopeStatus::encode_failed;
    env->made_root = true;
    vq_child_add(env->root, request);
  }
  if (!set_envelope_attributes(s, env->root, http)) return EnvelopeStatus::encode_failed;

  char prefix[kPrefixMax + 1] = "";
  if (s->ns_prefix != nullptr && s->ns_prefix[0] != '\0') std::snprintf(prefix, sizeof prefix, "%s:", s->ns_prefix);
  char *encoded = vq_elem_encode(env->root, -1, prefix);
  if (encoded == nullptr) return EnvelopeStatus::encode_failed;

  const char *dtd = server_dtd(s->server_type);
  if (dtd == nullptr) dtd = VQ_DTD_FILER;
  size_t encoded_length = std::strlen(encoded);
  auto *buffer = static_cast<char *>(std::malloc(encoded_length + kHeadRoom));
  if (buffer == nullptr) {
    std::free(encoded);
    return EnvelopeStatus::no_buffer;
  }
  int head = std::snprintf(buffer, kHeadRoom, VQ_XML_DECLARATION VQ_DOCTYPE_FORMAT, dtd);
  std::memcpy(buffer + head, encoded, encoded_length + 1);
  std::free(encoded);
  *text = buffer;
  *length = static_cast<size_t>(head) + encoded_length;
  return EnvelopeStatus::ok;
}

}  // namespace wbr::vq

using wbr::vq::failed;

extern "C" {

vq_elem *vq_kapi_get_result(xml_stack_entry *elemStack) noexcept {
  if (elemStack == nullptr) return failed(EAPITRANSMISSION, wbr::vq::kNoStack);
  vq_elem *root = elemStack[0].elem;
  // The root is the caller's from here on: releasing the context must not
  // free any of the result.
  elemStack[0].elem = nullptr;
  const char *name = vq_elem_get_name(root);
  if (name == nullptr || std::strcmp(name, VQ_ROOT_ELEMENT) != 0) {
    vq_elem_free(root);
    return failed(EAPITRANSMISSION, wbr::vq::kNoRoot);
  }
  // A parse without an error text always ends at the root.
  assert(elemStack[1].elem==((void *)0));
  vq_elem *results = vq_elem_child(root, "results");
  if (results == nullptr) {
    vq_elem_free(root);
    return failed(EAPITRANSMISSION, wbr::vq::kNoResults);
  }
  int children = 0;
  vq_iterator it = vq_child_iterator(root);
  while (children < 2 && vq_iterator_next(&it) != nullptr) ++children;
  if (children >= 2) return root;
  vq_child_detach(root, results);
  vq_elem_free(root);
  return results;
}

vq_elem *vq_server_invoke_elem(VqServerInfo *s, vq_elem *request) noexcept {
  if (s == nullptr || request == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  switch (s->style) {
    case VQ_STYLE_LOGIN_PASSWORD:
    case VQ_STYLE_HOSTSEQUIV:
    case VQ_STYLE_CERTIFICATE:
      return wbr::vq::invoke_http(s, request);
    case VQ_STYLE_XTQ:
      return wbr::vq::invoke_xtq(s, request);
    case VQ_STYLE_RPC:
      return failed(EAPITRANSMISSION, "No RPC support on UNIX");
    default:
      return failed(VQ_EAPIAUTH, "Unrecognized server authentication style");
  }
}

vq_elem *vq_server_invoke(VqServerInfo *s, const char *api, ...) noexcept {
  if (s == nullptr || api == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  vq_elem *request = vq_elem_new(api);
  if (request == nullptr) return nullptr;
  va_list args;
  va_start(args, api);
  bool added = true;
  for (;;) {
    const char *name = va_arg(args, const char *);
    if (name == nullptr) break;
    const char *value = va_arg(args, const char *);
    if (value == nullptr) break;
    // A request sent without one of its parameters would do something
    // else than asked: fail instead.
    if (vq_child_add_string(request, name, value) == nullptr) {
      added = false;
      break;
    }
  }
  va_end(args);
  vq_elem *results = added ? vq_server_invoke_elem(s, request)
                           : failed(VQ_EAPIHTTPNOMEM, "Unable to allocate memory for a request parameter.");
  vq_elem_free(request);
  return results;
}

vq_apicontext *vq_apicontext_new(intptr_t owner, const char *name) noexcept {
  if (owner == 0 || name == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  auto *context = static_cast<vq_apicontext *>(std::calloc(1, sizeof(vq_apicontext)));
  if (context == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  context->name = strdup(name);
  if (context->name == nullptr) {
    std::free(context);
    errno = ENOMEM;
    return nullptr;
  }
  context->owner = owner;
  return context;
}

void vq_apicontext_free(vq_apicontext *context) noexcept {
  if (context == nullptr) return;
  std::free(context->name);
  std::free(context->text1);
  std::free(context->text2);
  std::memset(context, 0, sizeof *context);
  std::free(context);
}

}  // extern "C"
