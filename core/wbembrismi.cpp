// Library entry: the API client's start and stop, and the wrappers through
// which the core and the inventory reach the API client.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sys/time.h>

#include "brismi_internal.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/vq.h"
#include "wbembrismi/vq_elem.h"
#include "wbembrismi/vq_invoke.h"
#include "wbembrismi/vq_results.h"
#include "wbembrismi/vq_server.h"
#include "wbembrismi/vq_xml.h"
#include "wbr/lock.h"

namespace {

wbr::Mutex g_start_lock;
bool g_started WBR_GUARDED_BY(g_start_lock) = false;

}  // namespace

extern "C" {

void wbembrismi_initialize(void) noexcept {}

int stopBRISMI(void) noexcept {
  vq_shutdown();
  return 0;
}

int wbembrismi_terminate(void) noexcept { return stopBRISMI(); }

int startBRISMI(char* buffer, int size) noexcept {
  wbr::MutexLock lock(g_start_lock);
  if (g_started) return 1;
  int r = vq_startup(buffer, size);
  if (r == 1) g_started = true;
  return r;
}

// ---- Connections ----

const char* getIPFromVqServerInfo(VqServerInfo* connection) noexcept {
  return connection != nullptr ? connection->host : nullptr;
}

void destroyServerInfo(VqServerInfo* connection) noexcept {
  if (connection != nullptr) vq_server_close(connection);
}

// ---- Elements and replies ----

vq_elem* _createElement(const char* name, const char*, unsigned int) noexcept { return vq_elem_new(name); }
void freeElement(vq_elem* element) noexcept { vq_elem_free(element); }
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

uint64_t getInt64Element(vq_elem* element, const char* name, uint64_t def) noexcept {
  const char* text = vq_child_get_string(element, name);
  if (text == nullptr) return def;
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // strtoull would take a sign and wrap "-5": only digits make a number.
  if (!std::isdigit(static_cast<unsigned char>(*p))) return def;
  errno = 0;
  unsigned long long v = std::strtoull(p, nullptr, 10);
  if (errno == ERANGE) return def;
  return static_cast<uint64_t>(v);
}

int elementHasChildren(vq_elem* element) noexcept { return vq_elem_has_children(element); }

vq_iterator* _createIterator(vq_elem* element, const char*, unsigned int) noexcept {
  auto* cell = static_cast<vq_iterator*>(wsicalloc(1, sizeof(vq_iterator)));
  if (cell != nullptr) *cell = vq_child_iterator(element);
  return cell;
}
void releaseIterator(vq_iterator* cell) noexcept { wsifree(cell); }
vq_elem* getNextElement(vq_iterator* cell) noexcept { return cell != nullptr ? vq_iterator_next(cell) : nullptr; }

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

int wsi_gettimeofday(struct timeval* time_out, void* zone) noexcept {
  return gettimeofday(time_out, static_cast<struct timezone*>(zone));
}

}  // extern "C"
