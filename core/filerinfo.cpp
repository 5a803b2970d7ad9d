// The Filer record: texts, numbers and a connection of its own.
#include <limits.h>
#include <stdlib.h>
#include <strings.h>

#include "filer_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/wsilist.h"
#include "wbr/owner.h"

namespace {

using FilerOwner = wbr::Owner<Filer, freeFiler>;

// Decimal int after optional white space and sign; 0 when there is no
// number, clamped to the int range.
int32_t read_int(const char* text) {
  if (text == nullptr) return 0;
  // strtoll stops at the first character that is no digit and limits huge values itself, so the
  // clamps below also cover texts too long for a long long. "8080x" gives 8080 and "99999999999"
  // gives INT32_MAX.
  long long v = strtoll(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The whole text must match: "01", "1 " and a null pointer all count as no.
bool is_one(const char* text) { return text != nullptr && strcasecmp(text, "1") == 0; }

// The flag ok runs through the four calls, so after the first failed copy the rest are skipped.
// The target's texts must be unset on entry, because copyMember overwrites pointers without
// freeing them. A null source text is no failure and leaves its field null.
bool copy_texts(Filer* to, const char* id, const char* host, const char* user, const char* password) {
  int ok = 1;
  copyStringEx(&to->systemId, id, &ok);
  copyStringEx(&to->host, host, &ok);
  copyStringEx(&to->user, user, &ok);
  copyStringEx(&to->password, password, &ok);
  return ok != 0;
}

// Reads its arguments from the record, so texts, port and both types must be set before the call.
bool open_connection(Filer* f) {
  f->connection = _createServerInfo(f->host, f->user, f->password, f->serverType, f->transportType, f->port,
                                    __FILE__, __LINE__);
  return f->connection != nullptr;
}

void free_filer_element(void* p) { freeFiler(static_cast<Filer*>(p)); }

}  // namespace

extern "C" {

Filer* createFiler(BRISMStatus* status, const char* systemId, const char* host, const char* user,
                   const char* password, const char* port, const char* deviceType, const char* comType,
                   const char* filerType) noexcept {
  // The record starts zeroed and is owned at once, so on a failure freeFiler gets it with the
  // fields not yet reached still null.
  FilerOwner f(static_cast<Filer*>(wsicalloc(1, sizeof(Filer))));
  if (f != nullptr && copy_texts(f.get(), systemId, host, user, password)) {
    f->transportType = is_one(comType) ? 1 : 0;
    f->serverType = read_int(deviceType);
    f->port = read_int(port);
    f->clusterMode = is_one(filerType) ? 1 : 0;
    // Only a record with an open connection leaves the function; the caller then owns it and frees
    // it with freeFiler.
    if (open_connection(f.get())) return f.release();
  }
  // Failed allocation, failed text copy and failed connection set-up all end here with the same
  // message.
  setBRISMStatus(status, 0, "Insufficient memory");
  return nullptr;
}

// The copy opens its own connection instead of sharing the pointer, because freeFiler destroys the
// connection along with the record. There is no status here: a null result stands for a null
// source as well as for a failure.
Filer* copyFiler(const Filer* filer) noexcept {
  if (filer == nullptr) return nullptr;
  FilerOwner f(static_cast<Filer*>(wsicalloc(1, sizeof(Filer))));
  if (f == nullptr || !copy_texts(f.get(), filer->systemId, filer->host, filer->user, filer->password)) {
    return nullptr;
  }
  f->transportType = filer->transportType;
  f->port = filer->port;
  f->serverType = filer->serverType;
  f->clusterMode = filer->clusterMode;
  return open_connection(f.get()) ? f.release() : nullptr;
}

// Frees the four texts and the connection before the record that holds their pointers.
void freeFiler(Filer* filer) noexcept {
  if (filer == nullptr) return;
  wsifree(filer->systemId);
  wsifree(filer->host);
  wsifree(filer->user);
  wsifree(filer->password);
  destroyServerInfo(filer->connection);
  wsifree(filer);
}

void freeFilers(WSIList* filers) noexcept { WSIList_free(filers, free_filer_element); }

// Only the system ID decides; records with different hosts, users or ports still count as the
// same. A null record matches nothing, not even another null.
int areFilersSame(const Filer* a, const Filer* b) noexcept {
  if (a == nullptr || b == nullptr) return 0;
  return strCompare(a->systemId, b->systemId) == 0 ? 1 : 0;
}

int representsSameFiler(const Filer* filer, const char* systemId) noexcept {
  if (filer == nullptr) return 0;
  return strCompare(filer->systemId, systemId) == 0 ? 1 : 0;
}

// A null text succeeds and leaves the destination untouched. Otherwise the old pointer is
// overwritten without being freed, and it becomes null when the copy fails.
int copyMember(char** destination, const char* text) noexcept {
  if (destination == nullptr) return 0;
  if (text == nullptr) return 1;
  *destination = wsistrdup(text);
  return *destination != nullptr ? 1 : 0;
}

// Lets calls be chained on one flag: once *ok is 0, later calls do nothing and the flag stays 0.
// The caller must set it to nonzero first; with a null ok nothing is copied.
void copyStringEx(char** destination, const char* text, int* ok) noexcept {
  if (ok != nullptr && *ok != 0) *ok = copyMember(destination, text);
}

}  // extern "C"
