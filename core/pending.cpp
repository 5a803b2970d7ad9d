// Pending-creation lists and per-system cloning locks.
#include <errno.h>
#include <pthread.h>
#include <string.h>

#include <new>

#include "pending_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/pending.h"
#include "wbembrismi/wsi_thread.h"
#include "wbembrismi/wsilist.h"
#include "wbr/lock.h"
#include "wbr/owner.h"

namespace {

// ---- Pending lists: one implementation, two sets of texts ----

struct PendingTexts {
  const char* lock_efault;
  const char* lock_einval;
  const char* lock_failed;
  const char* unlock_failed;
  const char* not_present;
  const char* remove_failed;
  const char* create_list;
};

constexpr PendingTexts kVolumeTexts{
    "wbembrismiFailed to lock Pending Volume List. Received EFAULT",
    "wbembrismiFailed to lock Pending Volume List. Received EINVAL",
    "wbembrismiFailed to lock Pending Volume List.",
    "wbembrismiFailed to unlock Pending Volume List.",
    "wbembrismiFiler not present in the list of Pending Volumes.",
    "wbembrismiFailed to remove Pending Volume.",
    "wbembrismiFailed to create Pending Volume List.",
};
constexpr PendingTexts kLunTexts{
    "wbembrismiFailed to lock Pending LUN List. Received EFAULT",
    "wbembrismiFailed to lock Pending LUN List.",
    "wbembrismiFailed to lock Pending LUN List.",
    "wbembrismiFailed to unlock Pending LUN List.",
    "wbembrismiFiler not present in the list of Pending LUNs.",
    "wbembrismiFailed to remove Pending LUN.",
    "wbembrismiFailed to create Pending LUN List.",
};
constexpr char kNoMemory[] = "wbembrismiInsufficient memory.";

// PendingVolListNode and PendingLUNListNode alike.
struct PendingNode {
  char* systemId;
  WSIList* names;  // of owned texts
};

// The mutex lives for the whole process, so a call after terminate finds
// the list gone instead of locking a destroyed mutex.
struct PendingList {
  pthread_mutex_t mutex;
  WSIList* list;  // of PendingNode; NULL before initialize, after terminate
  const PendingTexts& texts;
};

PendingList g_volumes{PTHREAD_MUTEX_INITIALIZER, nullptr, kVolumeTexts};
PendingList g_luns{PTHREAD_MUTEX_INITIALIZER, nullptr, kLunTexts};

void free_pending_node(void* p) {
  auto* node = static_cast<PendingNode*>(p);
  if (node == nullptr) return;
  wsifree(node->systemId);
  WSIList_free(node->names, wsifree);
  wsifree(node);
}
using PendingNodeOwner = wbr::Owner<PendingNode, free_pending_node>;

PendingNode* new_pending_node(const char* system_id) {
  PendingNodeOwner node(static_cast<PendingNode*>(wsicalloc(1, sizeof(PendingNode))));
  if (node == nullptr || (node->systemId = wsistrdup(system_id)) == nullptr ||
      (node->names = WSIList_new()) == nullptr) {
    return nullptr;
  }
  return node.release();
}

// Holds a pending list's mutex for one call; failures to take or release it
// go into the status with the list's texts.
class PendingLock {
 public:
  PendingLock(PendingList& p, BRISMStatus* status) noexcept : p_(p), status_(status) {
    int rc = wsi_mutex_lock(&p_.mutex);
    if (rc == 0) {
      locked_ = true;
    } else {
      setBRISMStatus(status_, 0, rc == EFAULT ? p_.texts.lock_efault
                                 : rc == EINVAL ? p_.texts.lock_einval
                                                : p_.texts.lock_failed);
    }
  }
  ~PendingLock() {
    if (locked_ && wsi_mutex_unlock(&p_.mutex) != 0) setBRISMStatus(status_, 0, p_.texts.unlock_failed);
  }
  PendingLock(const PendingLock&) = delete;
  PendingLock& operator=(const PendingLock&) = delete;

  // The list, or NULL (failure recorded) when the lock failed or the list
  // is gone.
  WSIList* list() noexcept {
    if (!locked_) return nullptr;
    if (p_.list == nullptr) setBRISMStatus(status_, 0, p_.texts.lock_failed);
    return p_.list;
  }

 private:
  PendingList& p_;
  BRISMStatus* status_;
  bool locked_ = false;
};

bool usable(const BRISMStatus* status) { return status != nullptr && status->ok != 0; }

PendingNode* find_pending(WSIList* list, const char* system_id) {
  for (WSIListNode* n = WSIList_getFirst(list); n != nullptr; n = WSIList_getNext(n)) {
    auto* node = static_cast<PendingNode*>(WSIList_getElement(n));
    if (strcmp(node->systemId, system_id) == 0) return node;
  }
  return nullptr;
}

WSIListNode* find_name(PendingNode* node, const char* name) {
  for (WSIListNode* n = WSIList_getFirst(node->names); n != nullptr; n = WSIList_getNext(n)) {
    if (strcmp(static_cast<char*>(WSIList_getElement(n)), name) == 0) return n;
  }
  return nullptr;
}

void initialize_pending(PendingList& p, BRISMStatus* status) {
  PendingLock lock(p, status);
  if (p.list != nullptr) return;
  p.list = WSIList_new();
  if (p.list == nullptr) setBRISMStatus(status, 0, p.texts.create_list);
}

void terminate_pending(PendingList& p) {
  BRISMStatus own = BRISM_STATUS_INIT;
  {
    PendingLock lock(p, &own);
    WSIList_free(p.list, free_pending_node);
    p.list = nullptr;
  }
  clearBRISMStatus(&own);
}

int add_pending(PendingList& p, const Filer* filer, const char* name, BRISMStatus* status) {
  if (!usable(status) || filer == nullptr || filer->systemId == nullptr || name == nullptr) return 0;
  PendingLock lock(p, status);
  WSIList* list = lock.list();
  if (list == nullptr) return 0;
  PendingNode* node = find_pending(list, filer->systemId);
  if (node != nullptr && find_name(node, name) != nullptr) return 0;
  PendingNodeOwner made;
  if (node == nullptr) {
    made.reset(new_pending_node(filer->systemId));
    if (made == nullptr) {
      setBRISMStatus(status, 0, kNoMemory);
      return 0;
    }
    node = made.get();
  }
  char* copy = wsistrdup(name);
  if (copy == nullptr || !WSIList_append(node->names, copy)) {
    wsifree(copy);
    setBRISMStatus(status, 0, kNoMemory);
    return 0;  // a node made here goes with its owner
  }
  if (made != nullptr && !WSIList_append(list, made.get())) {
    setBRISMStatus(status, 0, kNoMemory);
    return 0;
  }
  made.release();
  return 1;
}

int delete_pending(PendingList& p, const Filer* filer, const char* name, BRISMStatus* status) {
  if (name == nullptr || !usable(status) || filer == nullptr || filer->systemId == nullptr) return 0;
  PendingLock lock(p, status);
  WSIList* list = lock.list();
  if (list == nullptr) return 0;
  PendingNode* node = find_pending(list, filer->systemId);
  if (node == nullptr) {
    setBRISMStatus(status, 0, p.texts.not_present);
    return 0;
  }
  WSIListNode* at = find_name(node, name);
  if (at == nullptr) return 0;
  void* removed = WSIList_removeIter(&at);
  if (removed == nullptr) {
    setBRISMStatus(status, 0, p.texts.remove_failed);
    return 0;
  }
  wsifree(removed);
  return 1;
}

// ---- Cloning locks ----

// CloningMutexNode: a system's lock, with what keeps it alive while in use.
struct CloningNode {
  char* systemId;
  pthread_mutex_t mutex;
  int users = 0;           // threads holding or waiting for the lock
  bool held = false;       // holder below is valid
  pthread_t holder{};
  bool deleted = false;    // deleted while in use: freed by its last user
};

// Held only to find, insert and remove nodes and to count their users,
// never while waiting for a node's lock.
wbr::Mutex g_cloning_mu;
WSIList* g_cloning WBR_GUARDED_BY(g_cloning_mu) = nullptr;  // of CloningNode

void free_cloning_node(void* p) {
  auto* node = static_cast<CloningNode*>(p);
  if (node == nullptr) return;
  wsi_mutex_destroy(&node->mutex);
  wsifree(node->systemId);
  node->~CloningNode();
  wsifree(node);
}

CloningNode* new_cloning_node(const char* system_id) {
  void* block = wsicalloc(1, sizeof(CloningNode));
  if (block == nullptr) return nullptr;
  auto* node = new (block) CloningNode;
  if ((node->systemId = wsistrdup(system_id)) == nullptr || wsi_mutex_create(&node->mutex) != 0) {
    wsifree(node->systemId);
    wsifree(node);
    return nullptr;
  }
  return node;
}

// The system's node. There is at most one: a node deleted while in use
// stays the system's lock until its last user leaves, so two threads never
// hold "the" lock of one system at once.
CloningNode* find_cloning(const char* system_id) WBR_REQUIRES(g_cloning_mu) {
  for (WSIListNode* n = WSIList_getFirst(g_cloning); n != nullptr; n = WSIList_getNext(n)) {
    auto* node = static_cast<CloningNode*>(WSIList_getElement(n));
    if (strcmp(node->systemId, system_id) == 0) return node;
  }
  return nullptr;
}

// Adds the system's node; NULL with the failure recorded.
CloningNode* add_cloning(const char* system_id, BRISMStatus* status) WBR_REQUIRES(g_cloning_mu) {
  CloningNode* node = new_cloning_node(system_id);
  if (node == nullptr) {
    setBRISMStatus(status, 0, "Failed to create a new Cloning Mutex Node.");
    return nullptr;
  }
  if (!WSIList_append(g_cloning, node)) {
    setBRISMStatus(status, 0, "Failed to add a node to the Cloning Mutex List.");
    free_cloning_node(node);
    return nullptr;
  }
  return node;
}

// One user fewer; a deleted node goes with its last user.
void release_user(CloningNode* node) WBR_REQUIRES(g_cloning_mu) {
  if (--node->users == 0 && node->deleted) {
    WSIList_remove(g_cloning, node);
    free_cloning_node(node);
  }
}

// A failure the caller brought in is posted and cleared before ours.
void set_lock_failure(BRISMStatus* status, const char* text) {
  if (status != nullptr && status->ok == 0) {
    postWarningMessage("wbembrismi", status->message != nullptr ? status->message : "");
    clearBRISMStatus(status);
  }
  setBRISMStatus(status, 0, text);
}

const char* id_of(const Filer* filer) { return filer != nullptr ? filer->systemId : nullptr; }

}  // namespace

namespace wbr::core {

int cloning_users(const char* system_id) noexcept {
  wbr::MutexLock l(g_cloning_mu);
  CloningNode* node = g_cloning != nullptr ? find_cloning(system_id) : nullptr;
  return node != nullptr ? node->users : -1;
}

unsigned int cloning_locks() noexcept {
  wbr::MutexLock l(g_cloning_mu);
  return WSIList_getLength(g_cloning);
}

}  // namespace wbr::core

extern "C" {

void initializePendingVolumeList(BRISMStatus* status) noexcept { initialize_pending(g_volumes, status); }
void initializePendingLUNList(BRISMStatus* status) noexcept { initialize_pending(g_luns, status); }
void terminatePendingVolumeList(void) noexcept { terminate_pending(g_volumes); }
void terminatePendingLUNList(void) noexcept { terminate_pending(g_luns); }

int addPendingVolume(const Filer* filer, const char* name, BRISMStatus* status) noexcept {
  return add_pending(g_volumes, filer, name, status);
}
int addPendingLUN(const Filer* filer, const char* name, BRISMStatus* status) noexcept {
  return add_pending(g_luns, filer, name, status);
}
int deletePendingVolume(const Filer* filer, const char* name, BRISMStatus* status) noexcept {
  return delete_pending(g_volumes, filer, name, status);
}
int deletePendingLUN(const Filer* filer, const char* name, BRISMStatus* status) noexcept {
  return delete_pending(g_luns, filer, name, status);
}

void initializeCloningMutexList(BRISMStatus* status) noexcept {
  {
    wbr::MutexLock l(g_cloning_mu);
    if (g_cloning == nullptr && (g_cloning = WSIList_new()) == nullptr) {
      setBRISMStatus(status, 0, "Failed to create Cloning Mutex List.");
      return;
    }
  }
  wbr::Owner<WSIList, freeFilers> filers(WSIList_new());
  if (filers == nullptr) {
    setBRISMStatus(status, 0, "Insufficient memory");
    return;
  }
  getFilersFromDiskFile(status, filers.get());
  if (status != nullptr && status->ok == 0) return;
  for (WSIListNode* n = WSIList_getFirst(filers.get()); n != nullptr; n = WSIList_getNext(n)) {
    if (!addCloningMutexNode(static_cast<Filer*>(WSIList_getElement(n)), status)) break;
  }
}

void terminateCloningMutexList(void) noexcept {
  wbr::MutexLock l(g_cloning_mu);
  WSIList_free(g_cloning, free_cloning_node);
  g_cloning = nullptr;
}

int addCloningMutexNode(const Filer* filer, BRISMStatus* status) noexcept {
  const char* id = id_of(filer);
  if (id == nullptr) {
    setBRISMStatus(status, 0, "Failed to create a new Cloning Mutex Node.");
    return 0;
  }
  wbr::MutexLock l(g_cloning_mu);
  if (g_cloning == nullptr) {
    setBRISMStatus(status, 0, "Failed to add a node to the Cloning Mutex List.");
    return 0;
  }
  if (CloningNode* node = find_cloning(id)) {
    node->deleted = false;
    return 1;
  }
  return add_cloning(id, status) != nullptr ? 1 : 0;
}

int deleteCloningMutexNode(const Filer* filer, BRISMStatus*) noexcept {
  const char* id = id_of(filer);
  if (id == nullptr) return 1;
  wbr::MutexLock l(g_cloning_mu);
  CloningNode* node = g_cloning != nullptr ? find_cloning(id) : nullptr;
  if (node == nullptr || node->deleted) return 1;
  // A lock still held or waited for outlives its removal.
  if (node->users > 0) {
    node->deleted = true;
    return 1;
  }
  WSIList_remove(g_cloning, node);
  free_cloning_node(node);
  return 1;
}

void _lockCloningMutex(const Filer* filer, BRISMStatus* status, const char* caller) noexcept {
  postDebugMessage("wbembrismi: lockCloningMutex called from", caller);
  const char* id = id_of(filer);
  if (id == nullptr) return;
  CloningNode* node = nullptr;
  {
    wbr::MutexLock l(g_cloning_mu);
    if (g_cloning == nullptr) {
      set_lock_failure(status, "Failed to lock Cloning Mutex.");
      return;
    }
    // A system registered without a lock gets one now: a lock that locks
    // nothing would let two providers clone at once.
    node = find_cloning(id);
    if (node == nullptr && (node = add_cloning(id, status)) == nullptr) return;
    node->deleted = false;
    ++node->users;
  }
  int rc = wsi_mutex_lock(&node->mutex);
  wbr::MutexLock l(g_cloning_mu);
  if (rc != 0) {
    release_user(node);
    set_lock_failure(status, rc == EFAULT   ? "Failed to lock Cloning Mutex. Received EFAULT."
                             : rc == EINVAL ? "Failed to lock Cloning Mutex. Received EINVAL."
                                            : "Failed to lock Cloning Mutex.");
    return;
  }
  node->held = true;
  node->holder = pthread_self();
}

void _unlockCloningMutex(const Filer* filer, BRISMStatus* status, const char* caller) noexcept {
  postDebugMessage("wbembrismi: unlockCloningMutex called from", caller);
  const char* id = id_of(filer);
  if (id == nullptr) return;
  wbr::MutexLock l(g_cloning_mu);
  if (g_cloning == nullptr) return;
  CloningNode* node = find_cloning(id);
  if (node == nullptr) return;
  // Held by another thread or by none: unlocking it would be undefined.
  if (!node->held || !pthread_equal(node->holder, pthread_self())) {
    set_lock_failure(status, "Failed to unlock Cloning Mutex.");
    return;
  }
  node->held = false;
  if (wsi_mutex_unlock(&node->mutex) != 0) {
    node->held = true;
    set_lock_failure(status, "Failed to unlock Cloning Mutex.");
    return;
  }
  release_user(node);
}

}  // extern "C"
