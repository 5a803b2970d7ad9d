// Once-per-process set-up of the TLS library.
#include "wbembrismi/ssl_util.h"

#include <assert.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <stdint.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "shttpc_internal.h"
#include "wbembrismi/pool.h"
#include "wbembrismi/proc.h"
#include "wbembrismi/syslog.h"
#include "wbembrismi/xthread.h"
#include "wbembrismi/quoril_rand.h"

namespace {

pthread_once_t ssl_util_once = PTHREAD_ONCE_INIT;
// Set when the one-time set-up begins; the forwards below require it.
std::atomic<int> ssl_util_initizalized{0};
// Set only when the whole set-up succeeded.
std::atomic<int> ssl_util_ready{0};
std::atomic<int> ssl_util_runs{0};
// Published once the table is complete; the callback may run on threads
// that never went through ssl_util_init.
std::atomic<xthread_mutex_s**> ssl_util_locks{nullptr};
std::atomic<int> ssl_util_nlocks{0};

// Blocks of ISAAC output fed to the TLS library before its status is
// checked; it seeds itself from the operating system, so more never helps.
constexpr int kMaxSeedBlocks = 4;
// Seed files are small; a cap keeps a strange one from stalling the set-up.
constexpr size_t kMaxSeedFileBytes = 1 << 20;

void ssl_util_seed_file(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  unsigned char buf[4096];
  size_t total = 0;
  while (total < kMaxSeedFileBytes) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    RAND_add(buf, static_cast<int>(n), 0.0);
    total += static_cast<size_t>(n);
  }
  close(fd);
}

// Mixes predictable extra material into the generator; it is never
// credited as entropy (the TLS library's own seeding stays in charge).
bool ssl_util_prng_init() {
  uint32_t now = static_cast<uint32_t>(time(nullptr));
  RAND_add(&now, 4, 0.0);
  uint32_t pid = static_cast<uint32_t>(proc_getpid());
  RAND_add(&pid, 4, 0.0);
  static const char* const files[] = {"/etc/hosts", "/etc/group", "/etc/resolv.conf"};
  for (const char* f : files) ssl_util_seed_file(f);
  unsigned char block[256];
  for (int i = 0; i < kMaxSeedBlocks; i++) {
    quoril_rand_bytes(block, static_cast<int>(sizeof block));
    RAND_add(block, sizeof block, 0.0);
    if (RAND_status() == 1) break;
  }
  return RAND_status() == 1;
}

bool ssl_util_init_threads() {
  int n = CRYPTO_num_locks_func();
  if (n < 1) n = 1;
  auto** locks = static_cast<xthread_mutex_s**>(
      POOL_ZALLOC(pool_default(), static_cast<unsigned>(n * sizeof(xthread_mutex_s*))));
  if (locks == nullptr) {
    qorl_log_no_memory("ssl_util_locks");
    return false;
  }
  for (int i = 0; i < n; i++) {
    locks[i] = xthread_mutex_new();
    if (locks[i] == nullptr) {
      qorl_log(LOG_ERR, "Failed to create SSL lock %d.\n", i);
      for (int j = 0; j < i; j++) xthread_mutex_delete(locks[j]);
      pool_free(pool_default(), locks);
      return false;
    }
  }
  ssl_util_nlocks.store(n, std::memory_order_relaxed);
  ssl_util_locks.store(locks, std::memory_order_release);
  CRYPTO_set_locking_callback_func(ssl_util_lock_callback);
  CRYPTO_set_id_callback_func(ssl_util_thread_id_callback);
  return true;
}

void ssl_util_one_time_init() {
  ssl_util_runs.fetch_add(1, std::memory_order_relaxed);
  ssl_util_initizalized.store(1, std::memory_order_release);
  if (SSL_library_init_func() != 1) return;
  SSL_load_error_strings_func();
  SSL_add_all_algorithms_func();
  if (!ssl_util_prng_init()) return;
  if (!ssl_util_init_threads()) return;
  ssl_util_ready.store(1, std::memory_order_release);
}

}  // namespace

int wbr::net::ssl_util_setup_runs() { return ssl_util_runs.load(std::memory_order_relaxed); }

extern "C" int ssl_util_init(void) noexcept {
  xthread_once(&ssl_util_once, ssl_util_one_time_init);
  return ssl_util_ready.load(std::memory_order_acquire);
}

extern "C" void ssl_util_lock_callback(int mode, int n, const char* file, int line) noexcept {
  (void)file;
  (void)line;
  xthread_mutex_s** locks = ssl_util_locks.load(std::memory_order_acquire);
  if (locks == nullptr || n < 0 || n >= ssl_util_nlocks.load(std::memory_order_relaxed)) return;
  if (mode & CRYPTO_LOCK)
    xthread_mutex_lock(locks[n]);
  else
    xthread_mutex_unlock(locks[n]);
}

extern "C" unsigned long ssl_util_thread_id_callback(void) noexcept {
  return static_cast<unsigned long>(xthread_id());
}

extern "C" int CRYPTO_num_locks_func(void) noexcept { return CRYPTO_num_locks(); }

extern "C" void CRYPTO_set_locking_callback_func(void (*func)(int, int, const char*, int)) noexcept {
  assert(ssl_util_initizalized);
  // The TLS library locks itself and ignores the callback.
  (void)func;
  CRYPTO_set_locking_callback(func);
}

extern "C" void CRYPTO_set_id_callback_func(unsigned long (*func)(void)) noexcept {
  assert(ssl_util_initizalized);
  (void)func;
  CRYPTO_set_id_callback(func);
}

extern "C" int SSL_library_init_func(void) noexcept {
  assert(ssl_util_initizalized);
  return SSL_library_init();
}

extern "C" void SSL_load_error_strings_func(void) noexcept {
  assert(ssl_util_initizalized);
  SSL_load_error_strings();
}

extern "C" void SSL_add_all_algorithms_func(void) noexcept {
  assert(ssl_util_initizalized);
  OPENSSL_add_all_algorithms_noconf();
}
