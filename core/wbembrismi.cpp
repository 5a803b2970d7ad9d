// Library entry: the API client's start and stop, and the wrappers through
// which the core and the inventory reach the API client.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sys/time.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "bg_thread_internal.h"
#include "brismi_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/vq.h"
#include "wbembrismi/vq_elem.h"
#include "wbembrismi/vq_invoke.h"
#include "wbembrismi/vq_results.h"
#include "wbembrismi/vq_server.h"
#include "wbembrismi/vq_xml.h"
#include "wbembrismi/wsi_thread.h"
#include "wbembrismi/wsilist.h"
#include "wbr/lock.h"
#include "wbr/owner.h"

namespace {

// Held during the whole of vq_startup, so a second thread calling startBRISMI waits for the
// outcome instead of starting the client again.
wbr::Mutex g_start_lock;
bool g_started WBR_GUARDED_BY(g_start_lock) = false;

constexpr const char kSource[] = "wbembrismi";
constexpr const char kInvoke[] = "BRISM Invoke: ";

// Hosts already warned that their TLS peer is not verified (one warning
// each per process). Never destroyed: caching threads may still open
// connections while the process exits.
wbr::Mutex g_tls_warn_lock;
// The caller must hold g_tls_warn_lock. The set is built by placement new in static storage on
// first use, and since the static variable is a mere pointer, no destructor is registered for
// exit.
std::set<std::string>& tls_warned() WBR_REQUIRES(g_tls_warn_lock) {
  alignas(std::set<std::string>) static unsigned char storage[sizeof(std::set<std::string>)];
  static auto* warned = new (storage) std::set<std::string>;
  return *warned;
}

void warn_unverified_once(const char* host) noexcept {
  // Starts as true so that a failed insertion still leads to a warning.
  bool first = true;
  {
    wbr::MutexLock l(g_tls_warn_lock);
    // Both the string made from host and the set's node may fail to allocate, and an exception
    // leaving this noexcept function would end the process.
    try {
      first = tls_warned().insert(host).second;
    } catch (const std::bad_alloc&) {
      // Unrecorded: warning again later is the safe side.
    }
  }
  // The lock has been released by now, so the warning callback runs without it and may itself open
  // connections.
  if (!first) return;
  char line[512];
  std::snprintf(line, sizeof line, "BRISMI: TLS peer verification is off for %s", host);
  postWarningMessage(kSource, line);
}

// HTTPS peers are verified unless BRISMI_TLS_VERIFY=0: false when the
// verification cannot be set up, so that no connection goes out unchecked.
bool apply_tls_policy(VqServerInfo* conn) noexcept {
  const char* verify = std::getenv("BRISMI_TLS_VERIFY");
  // Just the exact text 0 switches verification off; unset, empty or any other value keeps it on.
  if (verify != nullptr && std::strcmp(verify, "0") == 0) {
    warn_unverified_once(conn->host);
    return true;
  }
  if (vq_server_set_server_cert_verification(conn, 1) != 1) return false;
  const char* ca_file = std::getenv("BRISMI_CA_FILE");
  const char* ca_dir = std::getenv("BRISMI_CA_DIR");
  // File and directory are independent, and an empty variable counts as unset. A file the client
  // refuses fails the whole policy instead of being passed over.
  if (ca_file != nullptr && *ca_file != '\0' && vq_server_set_ca_certs(conn, ca_file) != 1) return false;
  if (ca_dir != nullptr && *ca_dir != '\0') {
    // The client has a setter for the file only; the directory goes into
    // its certificate options directly (a malloc text it frees).
    char* dir = strdup(ca_dir);
    if (dir == nullptr) return false;
    // The old text is freed after the copy has succeeded, so a lack of memory leaves the
    // connection's options intact.
    std::free(conn->cert->ca_dir);
    conn->cert->ca_dir = dir;
  }
  return true;
}

// Seconds, 120 when the variable is unset. Text that does not begin with a number reads as 0.
int timeout_from_env() noexcept {
  const char* text = std::getenv("BRISMI_TIMEOUT_SEC");
  if (text == nullptr) return 120;
  long v = std::strtol(text, nullptr, 10);
  // Clamp before narrowing: where long has 64 bits, 3000000000 would change its value in the cast,
  // and here it becomes 2147483647.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Posts "<prefix><host>, API:\n<xml of element>" cut to 4094 characters.
void post_element(const char* format, const char* prefix, VqServerInfo* conn, vq_elem* element) noexcept {
  // Checked first because rendering a whole element as XML is wasted work when no debug callback
  // is set.
  if (!wbr::core::debug_callback_set()) return;
  char* text = _getElementAsString(element, __FILE__, __LINE__);
  const char* host = getIPFromVqServerInfo(conn);
  char line[4095];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The compiler cannot check a format passed as an argument, so each caller must supply one with
  // exactly three %s, for prefix, host and XML in that order.
  std::snprintf(line, sizeof line, format, prefix, host != nullptr ? host : "<unknown host>",
                text != nullptr ? text : "NULL");
#pragma GCC diagnostic pop
  freeMemory(text);
  postDebugMessage(kSource, line);
}

}  // namespace

extern "C" {

// Does nothing: starting the client is left to startBRISMI, which can report a failure.
void wbembrismi_initialize(void) noexcept {}

int stopBRISMI(void) noexcept {
  vq_shutdown();
  return 0;
}

int wbembrismi_terminate(void) noexcept { return stopBRISMI(); }

// Returns 1 when the client is running, and whatever vq_startup gave otherwise. The buffer is
// handed to vq_startup, so a repeated call after success leaves it untouched.
int startBRISMI(char* buffer, int size) noexcept {
  wbr::MutexLock lock(g_start_lock);
  if (g_started) return 1;
  int r = vq_startup(buffer, size);
  // Recorded on success only, so a failed start can be tried again.
  if (r == 1) g_started = true;
  return r;
}

// ---- Connections ----

VqServerInfo* _createServerInfo(const char* host, const char* user, const char* password, int server_type,
                                int transport_type, int port, const char*, unsigned int) noexcept {
  // The owner closes the connection on every early return; release() at the end passes it to the
  // caller, who ends it with destroyServerInfo.
  wbr::Owner<VqServerInfo, vq_server_close> conn(vq_server_open(host, 1, 3));
  if (!conn) return nullptr;
  // The setters' results are not examined: a refused one leaves the
  // client's default. Only the TLS check must not be lost.
  vq_server_set_style(conn.get(), VQ_STYLE_LOGIN_PASSWORD);
  vq_server_set_admin_user(conn.get(), user, password);
  vq_server_set_server_type(conn.get(), server_type);
  // Before the time-out: the client refuses HTTPS while one is set.
  vq_server_set_transport_type(conn.get(), transport_type, nullptr);
  // Asks the connection for its transport instead of trusting the argument, since the setter's
  // result was not examined. If the TLS policy cannot be applied the caller gets null, not an
  // unchecked connection.
  if (vq_server_get_transport_type(conn.get()) == VQ_TRANSPORT_TYPE_HTTPS && !apply_tls_policy(conn.get()))
    return nullptr;
  vq_server_set_timeout(conn.get(), timeout_from_env());
  // Zero or a negative port leaves the one the connection already has.
  if (port > 0) vq_server_set_port(conn.get(), port);
  return conn.release();
}

// The text is borrowed from the connection and must not be used after destroyServerInfo.
const char* getIPFromVqServerInfo(VqServerInfo* connection) noexcept {
  return connection != nullptr ? connection->host : nullptr;
}

void destroyServerInfo(VqServerInfo* connection) noexcept {
  if (connection != nullptr) vq_server_close(connection);
}

// ---- Elements and replies ----

vq_elem* _createElement(const char* name, const char*, unsigned int) noexcept { return vq_elem_new(name); }
// Has the plain signature that wbr::Owner needs for its release function, as createVerboseAPI uses
// it.
void freeElement(vq_elem* element) noexcept { vq_elem_free(element); }
// For text the API client allocated, such as the result of _getElementAsString. Copies made by
// wsistrdup go to wsifree.
void freeMemory(void* text) noexcept { vq_free(text); }
int setElementContent(vq_elem* element, const char* text) noexcept { return vq_elem_set_content(element, text); }
const char* getElementContent(vq_elem* element) noexcept { return vq_elem_get_content(element); }
vq_elem* addChildElement(vq_elem* parent, vq_elem* child) noexcept { return vq_child_add(parent, child); }
vq_elem* addStringElement(vq_elem* parent, const char* name, const char* value) noexcept {
  return vq_child_add_string(parent, name, value);
}
vq_elem* addIntElement(vq_elem* parent, const char* name, int number) noexcept {
  return vq_child_add_int(parent, name, number);
}
vq_elem* addBoolElement(vq_elem* parent, const char* name, int flag) noexcept {
  return vq_child_add_bool(parent, name, flag);
}
vq_elem* getChildElement(vq_elem* element, const char* name) noexcept { return vq_elem_child(element, name); }
const char* getStringElement(vq_elem* element, const char* name) noexcept {
  return vq_child_get_string(element, name);
}
int getIntElement(vq_elem* element, const char* name, int def) noexcept {
  return vq_child_get_int(element, name, def);
}
int getBoolElement(vq_elem* element, const char* name, int def) noexcept {
  return vq_child_get_bool(element, name, def);
}

// The default stands in for a missing child, for text that does not start with a number and for
// one beyond 64 bits. " 42x" gives 42, while "-5" and "+5" give the default, unlike in
// strToUINT64Safe, which reads them as 0 and 5.
uint64_t getInt64Element(vq_elem* element, const char* name, uint64_t def) noexcept {
  const char* text = vq_child_get_string(element, name);
  if (text == nullptr) return def;
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // strtoull would take a sign and wrap "-5": only digits make a number.
  if (!std::isdigit(static_cast<unsigned char>(*p))) return def;
  // Cleared first because strtoull leaves errno alone on success, and the test below would see an
  // older ERANGE.
  errno = 0;
  unsigned long long v = std::strtoull(p, nullptr, 10);
  if (errno == ERANGE) return def;
  return static_cast<uint64_t>(v);
}

int elementHasChildren(vq_elem* element) noexcept { return vq_elem_has_children(element); }

// The client returns its iterator by value; the heap cell keeps the position between
// getNextElement calls. Release it with releaseIterator. Null means no memory.
vq_iterator* _createIterator(vq_elem* element, const char*, unsigned int) noexcept {
  auto* cell = static_cast<vq_iterator*>(wsicalloc(1, sizeof(vq_iterator)));
  if (cell != nullptr) *cell = vq_child_iterator(element);
  return cell;
}
void releaseIterator(vq_iterator* cell) noexcept { wsifree(cell); }
// A null cell reads as the end of the children, so a caller who must notice a failed
// _createIterator has to test the cell itself.
vq_elem* getNextElement(vq_iterator* cell) noexcept { return cell != nullptr ? vq_iterator_next(cell) : nullptr; }

// Folds the client's status into 1 or 0: whatever is not exactly 1 counts as failed.
int checkResultStatus(vq_elem* reply) noexcept { return vq_results_status(reply) == 1 ? 1 : 0; }
const char* getResultErrorString(vq_elem* reply) noexcept { return vq_results_reason(reply); }
int getResultErrorNum(vq_elem* reply) noexcept { return vq_results_errno(reply); }
vq_elem* _createResults(const char* status, const char* reason, int error_number) noexcept {
  return vq_results_new(status, reason, error_number);
}
void setResultsFailed(vq_elem* reply, int error_number, const char* reason) noexcept {
  vq_results_set_failed(reply, error_number, reason);
}
char* _getElementAsString(vq_elem* element, const char*, unsigned int) noexcept { return vq_elem_sprintf(element); }
vq_elem* getElemFromRawXMLInput(const char* xml) noexcept { return vq_kapi_get_elem_from_raw_xmlinput(xml); }

// Collects one property from the elements a path leads to. The path is an array of container names
// ended by null: with {a, b, null} each child of a is searched for b, and the property is read
// from each child of b. Returns 1 and a list for freeProcessElements, or 0 with *out untouched.
int processElements(vq_elem* root, const char** path, const char* property, WSIList** out) noexcept {
  wbr::Owner<WSIList, freeProcessElements> list(WSIList_new());
  if (!list) return 0;
  // Depth-first over the path; false ends the walk with a failure.
  struct Walker {
    const char* property;
    WSIList* list;
    // rest points at the name to look up in element; recursion moves it along by one, so the depth
    // equals the number of names in the path.
    bool walk(vq_elem* element, const char** rest) noexcept {
      vq_elem* at = getChildElement(element, rest[0]);
      // A missing container counts as an empty one, so a reply without it still succeeds with
      // fewer entries or none.
      if (at == nullptr) return true;
      wbr::Owner<vq_iterator, releaseIterator> it(_createIterator(at, __FILE__, __LINE__));
      if (!it) return false;
      for (vq_elem* child = getNextElement(it.get()); child != nullptr; child = getNextElement(it.get())) {
        // More names follow, so this child is merely a step on the way and its property is not
        // read.
        if (rest[1] != nullptr) {
          if (!walk(child, rest + 1)) return false;
          continue;
        }
        const char* value = getStringElement(child, property);
        // Unlike a missing container, a missing property at the end of the path fails the whole
        // call, and the copies gathered so far are freed.
        if (value == nullptr) return false;
        char* copy = wsistrdup(value);
        // The list takes over the copy only when the append succeeds.
        if (copy == nullptr || WSIList_append(list, copy) != 1) {
          wsifree(copy);
          return false;
        }
      }
      return true;
    }
  };
  // A missing root, path or property skips the walk and yields an empty list with result 1.
  if (root != nullptr && path != nullptr && path[0] != nullptr && property != nullptr) {
    Walker w{property, list.get()};
    if (!w.walk(root, path)) return 0;
  }
  // With nowhere to put the list the call fails, and the owner frees it.
  if (out == nullptr) return 0;
  *out = list.release();
  return 1;
}

// Frees the list and the strings in it, which must come from wsistrdup or wsicalloc.
void freeProcessElements(WSIList* list) noexcept { WSIList_free(list, wsifree); }

// ---- Invocation ----

vq_elem* __invokeServerElement(VqServerInfo* connection, vq_elem* request, const char*, unsigned int) noexcept {
  // Once the unload has begun nothing new is sent, so a thread still at work
  // is done within the request already in flight and leaves the library
  // before it is unmapped. A transmission failure is never retried.
  if (wbr::core::bg::unloading())
    return vq_results_new("failed", "Library is unloading", EAPITRANSMISSION);
  post_element("%s%s, API:\n%s", "Calling vq_server_invoke_elem on filer: ", connection, request);
  vq_elem* reply = vq_server_invoke_elem(connection, request);
  // Posted for failed replies too; it says that the call has returned, not that it succeeded.
  postDebugMessage(kSource, "BRISM Invoke: vq_server_invoke_elem completed");
  return reply;
}

// Decides by the error number whether sending again may help, and logs the failure. The reply
// stays with the caller, who frees it.
int shouldRetry(VqServerInfo* connection, vq_elem*, vq_elem* reply) noexcept {
  if (checkResultStatus(reply) == 1) return 0;
  int err = getResultErrorNum(reply);
  post_element("%svq_server_invoke_elem failed on filer: %s, API:\n%s", kInvoke, connection, reply);
  const char* format = nullptr;
  int again = 0;
  switch (err) {
    case EINTERNALERROR:
      format = "%sreturned EINTERNALERROR: %s\n";
      again = 1;
      break;
    // again stays 0 here. The reply made up during unloading carries this number too, so the loop
    // in _invokeServerElement stops at once.
    case EAPITRANSMISSION:
      format = "%sinvokeServerElement returned EAPITRANSMISSION: %s\n";
      break;
    case EAPIERROR:
      format = "%sinvokeServerElement returned EAPIERROR: %s\n";
      again = 1;
      break;
    default:
      // Other error numbers are answers that get no second try; the failed reply has already been
      // posted above.
      return 0;
  }
  char* reason = getErrorWithIP(reply, connection);
  char line[511];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // Each format chosen above takes two %s, prefix and reason; a new case must keep to that. Text
  // beyond 510 characters is cut.
  std::snprintf(line, sizeof line, format, kInvoke, reason != nullptr ? reason : "");
#pragma GCC diagnostic pop
  // The reason was allocated for this call and is not part of the reply, so it is freed here.
  wsifree(reason);
  postDebugMessage(kSource, line);
  return again;
}

// Sends a request up to three times, the first try and two retries with a second between them. The
// same request element is used each time and still belongs to the caller, as does the returned
// reply.
vq_elem* _invokeServerElement(VqServerInfo* connection, vq_elem* request, const char* file,
                              unsigned int line) noexcept {
  static const char* const kRetry[] = {"BRISM Invoke: Retrying invokeServerElement once",
                                       "BRISM Invoke: Retrying invokeServerElement twice"};
  vq_elem* reply = __invokeServerElement(connection, request, file, line);
  for (const char* retry : kRetry) {
    if (shouldRetry(connection, request, reply) == 0) return reply;
    // The failed reply is dropped before the next one takes its place; shouldRetry has already
    // logged what it held.
    freeElement(reply);
    // Waits through the core's clock, so a test clock can shorten the pause.
    waitSeconds(1);
    postDebugMessage(kSource, retry);
    reply = __invokeServerElement(connection, request, file, line);
  }
  // The reply to the last retry is returned without a look at its status, so callers have to check
  // it themselves.
  return reply;
}

int wsi_gettimeofday(struct timeval* time_out, void* zone) noexcept {
  return gettimeofday(time_out, static_cast<struct timezone*>(zone));
}

}  // extern "C"
