// Small operating-system helpers: file wrappers, directory creation, host
// look-up, IPv4 address helpers, the interface list, socket close, the
// trap-destination parser, key substitution, billing cycles, hex dumps and
// the microsecond clock.
#include "wbembrismi/utils.h"

#include <arpa/inet.h>
#include <assert.h>
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include "wbembrismi/array.h"
#include "wbembrismi/pool.h"
#include "wbembrismi/stab.h"
#include "wbembrismi/str_pattern.h"
#include "wbembrismi/syslog.h"
#include "wbembrismi/xthread.h"
#include "wbr/errno_saver.h"

namespace wbr_utils {
namespace {

// Gives the rest of the program C-callable functions over libc and socket calls, with the longer
// jobs split into helpers in the unnamed namespace that the extern "C" functions drive. The only
// state kept between calls is the host look-up's: one result record per thread, reached through a
// key that is made once. Strings and arrays handed back are fresh allocations for the caller to
// release, while a hostent pointer stays the property of its thread's record. A list that fails
// halfway is destroyed and not returned in part.
constexpr size_t kHostBufferSize = 512;
constexpr size_t kIfconfBufferSize = 2048;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Follows links, unlike the lstat test in utils_mkdir, so utils_mkdirp accepts a link to a
// directory as an existing component.
bool is_directory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory's mode is set through a descriptor of the directory itself,
// so a path swapped for a link after mkdir cannot redirect the chmod.
void apply_directory_mode(const char* path, mode_t mode) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    (void)fchmod(fd, mode);
    close(fd);
    return;
  }
  // A directory its owner may not read (mode 0300, or 0000 before the
  // chmod) still takes the mode: through a path descriptor, which fchmod
  // refuses, so by the descriptor's own name in /proc.
  fd = open(path, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  char self[32];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  (void)chmod(self, mode);
  close(fd);
}

// ---- Host look-up ----

struct HostRecord {
  struct hostent entry;
  char buffer[kHostBufferSize];
};

// Stays null when the key could not be made; the once control never runs the set-up again, so
// look-ups then fail for the life of the process.
xthread_local_s* utils_gethostname_key = nullptr;
pthread_once_t g_host_once = PTHREAD_ONCE_INIT;

// Runs at thread exit through the key's destructor, and has to match the calloc in
// thread_host_record.
void free_host_record(void* record) { free(record); }

void make_host_key() {
  assert(0 == utils_gethostname_key);
  utils_gethostname_key = xthread_local_new(free_host_record);
}

// Returns the calling thread's record, allocating it on the thread's first look-up. Null means
// that the key, the memory or the storing of the pointer failed.
HostRecord* thread_host_record() {
  xthread_once(&g_host_once, make_host_key);
  if (utils_gethostname_key == nullptr) return nullptr;
  auto* record = static_cast<HostRecord*>(xthread_local_get(utils_gethostname_key));
  if (record != nullptr) return record;
  record = static_cast<HostRecord*>(calloc(1, sizeof(HostRecord)));
  if (record == nullptr) return nullptr;
  if (xthread_local_set(utils_gethostname_key, record) != 0) {
    // An unstored record would be unreachable for the destructor at thread exit, so it is freed
    // here.
    free(record);
    return nullptr;
  }
  return record;
}

// ---- Addresses ----

char* dotted(uint32_t network_order) {
  struct in_addr a;
  a.s_addr = network_order;
  char text[INET_ADDRSTRLEN];
  if (inet_ntop(AF_INET, &a, text, sizeof text) == nullptr) return nullptr;
  return strdup(text);
}

void delete_table(void* item) { stab_delete(static_cast<stab*>(item)); }

// ---- Interfaces ----

// Fills the array; false (logged) on the first failing step.
bool collect_interfaces(int sock, array* out) {
  // The kernel writes ifreq records straight into this buffer, hence the alignment; ifc_len goes
  // in as the buffer's size and comes back as the number of bytes filled.
  alignas(struct ifreq) char buffer[kIfconfBufferSize];
  memset(buffer, 0, sizeof buffer);
  struct ifconf conf;
  conf.ifc_len = static_cast<int>(sizeof buffer);
  conf.ifc_buf = buffer;
  if (ioctl(sock, SIOCGIFCONF, &conf) < 0) {
    qorl_log(LOG_ERR, "Error getting interface info: %d\n", errno);
    return false;
  }
  size_t count = static_cast<size_t>(conf.ifc_len) / sizeof(struct ifreq);
  for (size_t i = 0; i < count; ++i) {
    struct ifreq record;
    memcpy(&record, buffer + i * sizeof(struct ifreq), sizeof record);
    if (record.ifr_addr.sa_family != AF_INET) continue;
    struct sockaddr_in addr;
    memcpy(&addr, &record.ifr_addr, sizeof addr);

    // The address, flags and netmask share one union inside ifreq, so an ioctl overwrites the
    // address. Queries therefore work on a copy, refreshed from record before the next one, and
    // addr is taken out beforehand.
    struct ifreq query = record;
    if (ioctl(sock, SIOCGIFFLAGS, &query) < 0) {
      qorl_log(LOG_ERR, "Error retrieving interface flags: %d\n", errno);
      return false;
    }
    // Only interfaces that are up and not loopback are listed; the others are passed over without
    // counting as a failure.
    if (!(query.ifr_flags & IFF_UP) || (query.ifr_flags & IFF_LOOPBACK)) continue;
    query = record;
    if (ioctl(sock, SIOCGIFNETMASK, &query) < 0) {
      qorl_log(LOG_ERR, "Error retrieving netmask: %d\n", errno);
      return false;
    }
    struct sockaddr_in mask;
    memcpy(&mask, &query.ifr_netmask, sizeof mask);

    char address_text[INET_ADDRSTRLEN], mask_text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &addr.sin_addr, address_text, sizeof address_text) == nullptr ||
        inet_ntop(AF_INET, &mask.sin_addr, mask_text, sizeof mask_text) == nullptr)
      return false;
    stab* entry = stab_new("address", address_text, "netmask", mask_text, nullptr);
    // A size other than 2 shows that one of the pairs did not get into the table. Until
    // array_append succeeds the table still belongs to this function, which is why it is deleted
    // here.
    if (entry == nullptr || stab_size(entry) != 2 || array_append(out, entry) != 0) {
      stab_delete(entry);
      return false;
    }
  }
  return true;
}

// ---- Trap destinations ----

// One entry ("community@host:port", "community@host", "host:port" or
// "host") as a table; false when out of memory.
bool add_trap_host(array* out, const char* entry) {
  array* pieces = str_split(entry, "([@:])", 3);
  if (pieces == nullptr) return false;
  int n = array_size(pieces);
  bool ok = true;
  if (n > 0) {
    auto piece = [&](int i) { return static_cast<const char*>(array_get(pieces, i)); };
    const char *host = piece(0), *port = nullptr, *community = nullptr;
    if (n == 2 && strchr(entry, '@') != nullptr) {
      community = piece(0);
      host = piece(1);
    } else if (n == 2) {
      port = piece(1);
    } else if (n >= 3) {
      community = piece(0);
      host = piece(1);
      port = piece(2);
    }
    stab* table = stab_new("host", host, nullptr);
    // The chain stops at the first failing step, and appending comes last, so a table that is
    // missing a field never reaches the array and can still be deleted here.
    ok = table != nullptr && stab_size(table) == 1 &&
         (port == nullptr || stab_add(table, "port", port) == 0) &&
         (community == nullptr || stab_add(table, "community", community) == 0) &&
         array_append(out, table) == 0;
    if (!ok) stab_delete(table);
  }
  array_delete(pieces);
  return ok;
}

// ---- Billing cycle ----

time_t local_midnight(const struct tm& base, int month, int day) {
  struct tm t = base;
  t.tm_hour = t.tm_min = t.tm_sec = 0;
  t.tm_mon = month;
  t.tm_mday = day;
  // Lets mktime work out whether summer time applies on the target day; the flag copied from base
  // belongs to another date and could shift the result by an hour.
  t.tm_isdst = -1;
  return mktime(&t);
}

// Writes a day such as "05 Mar". If the conversion fails or the text does not fit, the buffer
// holds an empty string, because strftime leaves its contents undefined in that case.
void format_day(time_t when, char* text, size_t size) {
  if (text == nullptr || size == 0) return;
  struct tm t;
  if (localtime_r(&when, &t) == nullptr || strftime(text, size, "%d %b", &t) == 0) text[0] = '\0';
}

}  // namespace
}  // namespace wbr_utils

using namespace wbr_utils;

extern "C" {

char* utils_getcwd(char* buf, size_t size) noexcept { return getcwd(buf, size); }
int utils_stat(const char* path, struct stat* st) noexcept { return stat(path, st); }
int utils_stat64(const char* path, struct stat64* st) noexcept { return stat64(path, st); }
int utils_access(const char* path, int mode) noexcept { return access(path, mode); }
int utils_rename(const char* from, const char* to) noexcept { return rename(from, to); }
int utils_chdir(const char* path) noexcept { return chdir(path); }
int utils_remove(const char* path) noexcept { return remove(path); }
int utils_unlink(const char* path) noexcept { return unlink(path); }
int utils_chmod(const char* path, mode_t mode) noexcept { return chmod(path, mode); }
int utils_system(const char* command) noexcept { return system(command); }
FILE* utils_fopen(const char* path, const char* mode) noexcept { return fopen(path, mode); }
FILE* utils_fopen64(const char* path, const char* mode) noexcept { return fopen64(path, mode); }

int utils_open(const char* path, int flags, mode_t mode) noexcept {
  if (flags & O_CREAT) return open(path, flags, mode);
  return open(path, flags);
}

// mkdir cuts the mode by the umask (0777 with umask 022 gives 0755), so the mode is set again
// afterwards. An existing directory also takes the mode, yet the call still returns -1 with
// EEXIST.
int utils_mkdir(const char* path, mode_t mode) noexcept {
  int rc = mkdir(path, mode);
  int saved = errno;
  if (rc == 0) {
    apply_directory_mode(path, mode);
  } else if (saved == EEXIST) {
    // Only a real directory gets the mode, never a file or a link's target.
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) apply_directory_mode(path, mode);
  }
  // Setting the mode may change errno, so callers such as utils_mkdirp get back the value that
  // mkdir itself left.
  errno = saved;
  return rc;
}

// Succeeds at once, leaving the mode alone, if the directory exists. Otherwise it looks backwards
// for the part that exists and creates the rest forwards. For "/a/b/c" with only "/a" present, end
// goes 6, 4, 2, and then "/a/b" and "/a/b/c" are made.
int utils_mkdirp(const char* path, mode_t mode) noexcept {
  if (path == nullptr || *path == '\0') {
    errno = path == nullptr ? EINVAL : ENOENT;  // nothing to create
    return -1;
  }
  struct stat st;
  if (stat(path, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return 0;
    errno = EEXIST;
    return -1;
  }
  size_t len = strlen(path);
  char* copy = strdup(path);
  if (copy == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  // Walk back to the deepest existing ancestor; end is the length of the
  // prefix that exists (0: none).
  size_t end = len;
  for (;;) {
    copy[end] = '\0';
    if (stat(copy, &st) == 0) break;
    // Only a missing entry justifies trying a shorter prefix; an error such as EACCES or ENOTDIR
    // would not be cured by creating directories.
    if (errno != ENOENT) {
      wbr::ErrnoSaver keep;
      free(copy);
      return -1;
    }
    // Drops the last name and then the separators before it. The scan reads path, not copy,
    // because copy has already been cut short with terminators.
    size_t cut = end;
    while (cut > 0 && !is_separator(path[cut - 1])) --cut;
    while (cut > 0 && is_separator(path[cut - 1])) --cut;
    end = cut;
    if (end == 0) break;
  }
  // Walk forward, creating each deeper component with the mode exactly.
  memcpy(copy, path, len + 1);
  for (size_t pos = end; pos < len;) {
    size_t next = pos + 1;
    while (next < len && !is_separator(path[next])) ++next;
    bool named = false;
    // Repeated or trailing separators give a piece without a name, as in "a//b"; there is nothing
    // to create for it, so it is skipped.
    for (size_t k = pos; k < next; ++k) named = named || !is_separator(path[k]);
    if (named) {
      char kept = copy[next];
      copy[next] = '\0';
      // A directory made meanwhile by someone else is as good as ours.
      if (utils_mkdir(copy, mode) != 0 && !(errno == EEXIST && is_directory(copy))) {
        wbr::ErrnoSaver keep;
        free(copy);
        return -1;
      }
      copy[next] = kept;
    }
    pos = next;
  }
  free(copy);
  return 0;
}

// The result lives in the thread's record: the caller must not free it, and the next look-up on
// the same thread overwrites it. An answer too large for the buffer ends in null, as an unknown
// name does.
struct hostent* utils_gethostbyname(const char* name) noexcept {
  if (name == nullptr) return nullptr;
  HostRecord* record = thread_host_record();
  if (record == nullptr) return nullptr;
  struct hostent* result = nullptr;
  int herr = 0;
  if (gethostbyname_r(name, &record->entry, record->buffer, sizeof record->buffer, &result,
                      &herr) != 0)
    return nullptr;
  return result;
}

int utils_isa_valid_ip_address(const char* text) noexcept {
  if (text == nullptr) return 0;
  int dots = 0;
  // inet_addr also takes short forms such as "10.1", so exactly three dots are demanded as well.
  for (const char* p = text; *p; ++p) dots += *p == '.';
  return dots == 3 && inet_addr(text) != INADDR_NONE;
}

uint32_t utils_get_network(const char* address, const char* mask) noexcept {
  if (address == nullptr || mask == nullptr || *address == '\0' || *mask == '\0') return 0;
  in_addr_t a = inet_addr(address), m = inet_addr(mask);
  if (a == INADDR_NONE || m == INADDR_NONE) return 0;
  return a & m;
}

// Zero from utils_get_network stands for "no network" and becomes null here; otherwise the caller
// frees the returned string.
char* utils_get_network_string(const char* address, const char* mask) noexcept {
  uint32_t network = utils_get_network(address, mask);
  return network == 0 ? nullptr : dotted(network);
}

int utils_mask_to_bitcount(uint32_t mask) noexcept {
  uint32_t host = ntohl(mask);
  if (host == 0) return 32;
  return 32 - __builtin_ctz(host);
}

char* utils_bitcount_to_mask(int bits) noexcept {
  if (bits < 1 || bits > 32) return nullptr;
  // A shift by 32 is undefined for a 32-bit value, so that case has its own branch. For 20 bits
  // the shift leaves 0xfff, and its complement 0xfffff000 prints as 255.255.240.0.
  uint32_t m = bits == 32 ? 0xffffffffu : ~(0xffffffffu >> bits);
  char text[16];
  snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(m >> 24),
           static_cast<int>((m >> 16) & 0xff), static_cast<int>((m >> 8) & 0xff),
           static_cast<int>(m & 0xff));
  return strdup(text);
}

// Null means failure; a host with no suitable interface gives an empty array. The datagram socket
// only serves as a handle for the ioctl calls and sends nothing.
array* utils_get_interfaces(void) noexcept {
  array* out = array_new(delete_table);
  if (out == nullptr) return nullptr;
  int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    qorl_log(LOG_ERR, "Error opening socket: %d\n", errno);
    array_delete(out);
    return nullptr;
  }
  bool ok = collect_interfaces(sock, out);
  close(sock);
  if (!ok) {
    array_delete(out);
    return nullptr;
  }
  return out;
}

int utils_get_sock_err(void) noexcept { return errno; }

int utils_close_sock(int sock) noexcept {
  // One close only: the descriptor is gone even when close fails, and a
  // retry could close one that another thread has just opened.
  int rc = close(sock);
  if (rc != 0) {
    wbr::ErrnoSaver keep;
    qorl_applog(nullptr, LOG_WARNING, "Error %d while closing socket", keep.saved());
  }
  return rc;
}

// Null stands for an empty list as well as for failure, and only failure is logged. Empty entries,
// as between the commas of "a,,b", are skipped.
array* utils_parse_traphosts(const char* list) noexcept {
  if (list == nullptr || *list == '\0') return nullptr;
  array* entries = str_split(list, ",", 0);
  array* out = nullptr;
  bool ok = entries != nullptr;
  if (ok && array_size(entries) > 0) {
    out = array_new(delete_table);
    ok = out != nullptr;
    for (int i = 0; ok && i < array_size(entries); ++i) {
      const char* entry = static_cast<const char*>(array_get(entries, i));
      if (entry != nullptr && *entry != '\0') ok = add_trap_host(out, entry);
    }
  }
  if (entries != nullptr) array_delete(entries);
  if (!ok) {
    qorl_log_no_memory("alarm trap hosts");
    if (out != nullptr) array_delete(out);
    return nullptr;
  }
  return out;
}

char* utils_substitute_strings(const char* text, const stab* table) noexcept {
  if (text == nullptr) return nullptr;
  char* result = strdup(text);
  hash_iter it;
  // Keys are applied one after another to the text so far, so an inserted value can itself be
  // changed by a later key. With A to B and B to C, "A" ends as C or B depending on the table's
  // iteration order.
  for (const char* key = stab_first(table, &it); result != nullptr && key != nullptr;
       key = stab_next(table, &it)) {
    char* replaced = str_replace(result, key, stab_get(table, key));
    free(result);
    result = replaced;
  }
  return result;
}

void utils_compute_billing_cycle(time_t now, int cycle_day, int previous, char* start_text,
                                 size_t start_size, char* end_text, size_t end_size,
                                 time_t* start, time_t* end, int* days) noexcept {
  struct tm base;
  if (localtime_r(&now, &base) == nullptr) return;
  // A cycle day of 0 or below counts back from the end of a month, so the current month's end is
  // day 0 of the next month: in March, day 0 of April is 31 March.
  int month = base.tm_mon + (cycle_day <= 0 ? 1 : 0);
  // A cycle day past the end of the month before can still lie after now
  // (day 31 on 2 March starts on 3 March), so step back until the cycle has
  // begun.
  for (int back = 0; back < 3 && now < local_midnight(base, month, cycle_day); ++back) --month;
  if (previous) --month;
  time_t first = local_midnight(base, month, cycle_day);
  // The cycle ends the day before the next one starts. With cycle day 15 on 10 March, it runs from
  // 15 February to 14 March.
  time_t last = local_midnight(base, month + 1, cycle_day - 1);
  if (start != nullptr) *start = first;
  if (end != nullptr) *end = last;
  format_day(first, start_text, start_size);
  format_day(last, end_text, end_size);
  if (days != nullptr)
    *days = static_cast<int>(floor(difftime(last, first) / 86400.0 + 0.5)) + 1;
}

// The caller must supply 2 * count + 1 bytes in out. The result is the number of input bytes, not
// of characters written.
int utils_hex(const void* bytes, int count, char* out) noexcept {
  static const char kDigits[] = "0123456789ABCDEF";
  const unsigned char* in = static_cast<const unsigned char*>(bytes);
  int i = 0;
  for (; i < count; ++i) {
    out[2 * i] = kDigits[in[i] >> 4];
    out[2 * i + 1] = kDigits[in[i] & 0xf];
  }
  out[2 * i] = '\0';
  return count;
}

int64_t utils_get_microseconds(void) noexcept {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // Widened before multiplying, so the product is computed in 64 bits. This is wall-clock time and
  // can jump when the clock is set.
  return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

int utils_is_win2k_terminal_services_client(void) noexcept { return 0; }

}  // extern "C"
