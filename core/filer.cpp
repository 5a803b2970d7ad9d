// The filer-list file: paths, the scrambled record format, reading with
// recovery from the backup, and the restore's rewrite.
#include "wbembrismi/filer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <array>

#include "filer_internal.h"
#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/wsilist.h"
#include "wbr/atomic_file.h"
#include "wbr/owner.h"

using wbr::core::kFilerRecordMax;
using wbr::core::RecordRead;

namespace {

constexpr char kSource[] = "Filer Data: ";
constexpr size_t kPathMax = 4097;  // path buffers, terminating zero included
constexpr size_t kIoMessageMax = 128;

using Text = wbr::Owner<char, wsifree>;
using ListOwner = wbr::Owner<WSIList, freeFilers>;

bool failed(const BRISMStatus* status) { return status != nullptr && status->ok == 0; }

// A message of at most Size bytes.
template <size_t Size, class... Args>
std::array<char, Size> formatted(const char* format, Args... args) {
  std::array<char, Size> text;
  snprintf(text.data(), Size, format, args...);
  return text;
}

// Helpers report their failures in the name of the exported call.
#define FAIL_AS(function, status, text) _setBRISMStatus((status), 0, (text), (function), __FILE__, __LINE__)

char* build_file_path(BRISMStatus* status, const char* name, const char* no_memory, const char* function) {
  if (failed(status)) return nullptr;
  Text dir(buildDatFilePath(status));
  if (dir == nullptr) return nullptr;
  Text path(static_cast<char*>(wsicalloc(kPathMax, 1)));
  if (path == nullptr) {
    FAIL_AS(function, status, no_memory);
    return nullptr;
  }
  // A cut path would name another file.
  int n = snprintf(path.get(), kPathMax, "%s/%s", dir.get(), name);
  if (n < 0 || static_cast<size_t>(n) >= kPathMax) {
    FAIL_AS(function, status, "Filer list path too long");
    return nullptr;
  }
  return path.release();
}

// Cuts an unscrambled line into its eight fields in place. Fields 1 to 7
// end at ':' (a run of ':' counts as one, a leading ':' is skipped); field
// 8 is all that follows the ':' that ends field 7. Returns 0, or the
// number of the first field missing.
int split_fields(char* line, char* fields[8]) {
  char* p = line;
  for (int i = 0; i < 7; ++i) {
    while (*p == ':') ++p;
    if (*p == '\0') return i + 1;
    fields[i] = p;
    p += strcspn(p, ":");
    if (*p == ':')
      *p++ = '\0';
    else if (i == 6)
      return 8;
  }
  if (*p == '\0') return 8;
  fields[7] = p;
  return 0;
}

// Hosts are stored with '-' for ':'; only an IPv6 address gets them back,
// so host names with hyphens read as written.
void restore_host_colons(char* host) {
  if (strchr(host, '-') == nullptr) return;
  Text candidate(wsistrdup(host));
  if (candidate == nullptr) return;
  for (char* c = candidate.get(); *c != '\0'; ++c) {
    if (*c == '-') *c = ':';
  }
  in6_addr addr;
  if (inet_pton(AF_INET6, candidate.get(), &addr) == 1) strcpy(host, candidate.get());
}

// Would the reader take this scrambled text back as the line it was made
// from? A byte scrambled to zero shortens the text, which then unscrambles
// with the wrong length into a line that does not split (or holds a zero).
bool reads_back(const char* text, size_t length) {
  if (length >= static_cast<size_t>(kFilerRecordMax)) return false;
  char line[kFilerRecordMax] = {};
  memcpy(line, text, length);
  basicDecode(line);
  if (strlen(line) != length) return false;
  char* fields[8];
  return split_fields(line, fields) == 0;
}

// The status message as a warning line of its own.
void post_recovery(const BRISMStatus* status) {
  const char* message = status->message != nullptr ? status->message : "File FILER_FILE is corrupted";
  size_t n = strlen(message);
  Text line(static_cast<char*>(wsicalloc(n + 2, 1)));
  if (line == nullptr) {
    postWarningMessage(kSource, message);
    return;
  }
  memcpy(line.get(), message, n);
  line.get()[n] = '\n';
  postWarningMessage(kSource, line.get());
}

// prepareBackupRestore; with keep_err the .err file made earlier in this
// read is kept and the corrupt .dat is dropped instead. Returns whether
// .err now holds the corrupt file.
bool prepare_restore(BRISMStatus* status, FILE* file, const char* dat, const char* back, const char* err,
                     bool keep_err) {
  clearBRISMStatus(status);
  postWarningMessage(kSource, "Corrupt FILER_FILE, trying backup file.\n");
  if (file != nullptr) fclose(file);
  bool made_err = false;
  if (!keep_err) {
    remove(err);
    if (rename(dat, err) != 0) {
      FAIL_AS("prepareBackupRestore", status, "Failed to rename .dat file to .err file");
      return false;
    }
    made_err = true;
  }
  remove(dat);
  if (rename(back, dat) != 0) {
    FAIL_AS("prepareBackupRestore", status, "Failed to rename FILER_BAK to FILER_FILE ");
    return made_err;
  }
  copyFilerDat(status, dat, back);
  return made_err;
}

// getStringAsFiler, telling a line that is not a filer line (*format_fault)
// from a record that could not be made (memory, connection set-up): only
// the first may send the file to recovery.
Filer* parse_filer_line(BRISMStatus* status, const char* line, bool* format_fault) {
  static const char* const kMissing[8] = {"Unable to decode System ID", "Unable to decode host name",
                                          "Unable to decode user name", "Unable to decode com type",
                                          "Unable to decode port",      "Unable to decode device type",
                                          "Unable to decode password",  "Unable to decode filer type"};
  *format_fault = false;
  Text copy(wsistrdup(line));
  if (copy == nullptr) {
    FAIL_AS("getStringAsFiler", status, "Unable to duplicate filer string");
    return nullptr;
  }
  char* f[8] = {};
  if (int missing = split_fields(copy.get(), f)) {
    *format_fault = true;
    FAIL_AS("getStringAsFiler", status, kMissing[missing - 1]);
    return nullptr;
  }
  restore_host_colons(f[1]);
  return createFiler(status, f[0], f[1], f[2], f[6], f[4], f[5], f[3], f[7]);
}

enum class Attempt { kDone, kCorrupt };

// One pass over cfilers.dat into records. kCorrupt: the file is still open
// in *file for the recovery.
Attempt read_records(BRISMStatus* status, FILE* f, WSIList* records, FILE** file) {
  *file = nullptr;
  for (;;) {
    char buffer[kFilerRecordMax] = {};
    RecordRead r = wbr::core::read_filer_record(status, f, buffer, sizeof buffer);
    if (r == RecordRead::kEnd) break;
    if (r == RecordRead::kRecord) {
      basicDecode(buffer);
      bool format_fault = false;
      Filer* filer = parse_filer_line(status, buffer, &format_fault);
      if (filer != nullptr && !WSIList_append(records, filer)) {
        freeFiler(filer);
        FAIL_AS("getFilersFromDiskFile", status, "Insufficient memory");
        break;
      }
      if (filer != nullptr) continue;
      // Out of memory is no reason to move the file away.
      if (!format_fault) break;
    }
    *file = f;
    return Attempt::kCorrupt;
  }
  fclose(f);
  return Attempt::kDone;
}

}  // namespace

namespace wbr::core {

RecordRead read_filer_record(BRISMStatus* status, FILE* file, char* buffer, int size) noexcept {
  if (failed(status)) return RecordRead::kFailed;
  if (file == nullptr || buffer == nullptr || size <= 0) {
    FAIL_AS("readFilerFromDisk", status,
            formatted<kIoMessageMax>("Unable to read string length, errno: %d", EINVAL).data());
    return RecordRead::kFailed;
  }
  unsigned char len[4];
  errno = 0;
  if (fread(len, 1, sizeof len, file) != sizeof len) {
    // Up to three stray bytes after the last record end the file cleanly.
    if (!ferror(file)) return RecordRead::kEnd;
    FAIL_AS("readFilerFromDisk", status,
            formatted<kIoMessageMax>("Unable to read string length, errno: %d", errno).data());
    return RecordRead::kFailed;
  }
  uint32_t n = static_cast<uint32_t>(len[0]) | static_cast<uint32_t>(len[1]) << 8 |
               static_cast<uint32_t>(len[2]) << 16 | static_cast<uint32_t>(len[3]) << 24;
  // The text and its terminating zero must fit.
  if (n >= static_cast<uint32_t>(kFilerRecordMax) || n >= static_cast<uint32_t>(size)) {
    FAIL_AS("readFilerFromDisk", status,
            formatted<kIoMessageMax>("Invalid Filer string length %u", static_cast<unsigned>(n)).data());
    return RecordRead::kFailed;
  }
  if (fread(buffer, 1, n, file) != n) {
    FAIL_AS(
        "readFilerFromDisk", status,
        formatted<kIoMessageMax>("Unable to read Filer string, errno: %d", ferror(file) ? errno : 0).data());
    return RecordRead::kFailed;
  }
  buffer[n] = '\0';
  return RecordRead::kRecord;
}

}  // namespace wbr::core

extern "C" {

char* buildDatFilePath(BRISMStatus* status) noexcept {
  if (failed(status)) return nullptr;
  if (const char* home = getenv("PEGASUS_HOME")) {
    char* dir = wsistrdup(home);
    if (dir == nullptr) setBRISMStatus(status, 0, "Insufficient memory");
    return dir;
  }
  char cwd[kPathMax];
  if (getcwd(cwd, sizeof cwd) == nullptr) {
    setBRISMStatus(status, 0, "Cannot get to current working directory.");
    return nullptr;
  }
  if (char* slash = strrchr(cwd, '/')) *slash = '\0';
  char* dir = wsistrdup(cwd);
  if (dir == nullptr) setBRISMStatus(status, 0, "Insufficient memory");
  return dir;
}

char* buildFilerDatPath(BRISMStatus* status) noexcept {
  return build_file_path(status, "cfilers.dat", "Insufficient meomory", __func__);
}
char* buildFilerBackPath(BRISMStatus* status) noexcept {
  return build_file_path(status, "cfilers.dat.back", "Insufficient memory", __func__);
}
char* buildFilerTmpPath(BRISMStatus* status) noexcept {
  return build_file_path(status, "cfilers.dat.tmp", "Insufficient memory", __func__);
}
char* buildFilerErrPath(BRISMStatus* status) noexcept {
  return build_file_path(status, "cfilers.dat.err", "Insufficient memory", __func__);
}

void basicEncode(char* text) noexcept {
  if (text == nullptr) return;
  size_t n = strlen(text);
  for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(static_cast<unsigned char>(text[i]) + n);
}

void basicDecode(char* text) noexcept {
  if (text == nullptr) return;
  size_t n = strlen(text);
  for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(static_cast<unsigned char>(text[i]) - n);
}

void writeFilerToDisk(BRISMStatus* status, FILE* file, const char* text) noexcept {
  if (failed(status) || text == nullptr) return;
  size_t n = strlen(text);
  if (!reads_back(text, n)) {
    setBRISMStatus(status, 0, "Refusing a Filer string that would not read back");
    return;
  }
  unsigned char len[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                          static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
  errno = 0;
  if (file == nullptr || fwrite(len, 1, sizeof len, file) != sizeof len) {
    setBRISMStatus(
        status, 0,
        formatted<kIoMessageMax>("Unable to write string length, errno: %d", file ? errno : EBADF).data());
    return;
  }
  if (fwrite(text, 1, n, file) != n) {
    setBRISMStatus(status, 0, formatted<kIoMessageMax>("Unable to write string, errno: %d", errno).data());
  }
}

void readFilerFromDisk(BRISMStatus* status, FILE* file, char* buffer, int size) noexcept {
  wbr::core::read_filer_record(status, file, buffer, size);
}

Filer* getStringAsFiler(BRISMStatus* status, const char* line) noexcept {
  bool format_fault = false;
  return parse_filer_line(status, line, &format_fault);
}

void getFilersFromDiskFile(BRISMStatus* status, WSIList* filers) noexcept {
  if (failed(status) || filers == nullptr) return;
  BRISMStatus own = BRISM_STATUS_INIT;
  if (status == nullptr) status = &own;
  wbr::ScopeExit clear_own([&] { clearBRISMStatus(&own); });
  Text dat(buildFilerDatPath(status));
  Text back(buildFilerBackPath(status));
  Text err(buildFilerErrPath(status));
  if (dat == nullptr || back == nullptr || err == nullptr) return;

  // The records of the last file opened: a restored file's records replace
  // those read from the corrupt one, so no system is listed twice.
  ListOwner kept;
  bool err_made = false;
  for (int attempt = 0;; ++attempt) {
    if (attempt >= 2) {
      remove(dat.get());
      remove(back.get());
      postDebugMessage(kSource, "Corrupt FILER_FILE AND FILER_BAK\n");
      postWarningMessage(kSource, "Corrupt FILER_FILE AND FILER_BAK\n");
      setBRISMStatus(status, 0, "Corrupt FILER_FILE AND FILER_BAK\n");
      break;
    }
    FILE* f = fopen(dat.get(), "rbe");
    if (f == nullptr) {
      if (errno != ENOENT)
        setBRISMStatus(status, 0,
                       formatted<kPathMax + 64>("Unable to open %s, errno: %d", dat.get(), errno).data());
      break;
    }
    ListOwner records(WSIList_new());
    if (records == nullptr) {
      fclose(f);
      setBRISMStatus(status, 0, "Insufficient memory");
      break;
    }
    FILE* open_file = nullptr;
    Attempt a = read_records(status, f, records.get(), &open_file);
    kept = std::move(records);
    if (a == Attempt::kDone) break;
    post_recovery(status);
    clearBRISMStatus(status);
    err_made = prepare_restore(status, open_file, dat.get(), back.get(), err.get(), err_made) || err_made;
    if (failed(status)) post_recovery(status);
    clearBRISMStatus(status);
  }
  if (kept != nullptr) WSIList_merge(filers, kept.release());
}

void prepareBackupRestore(BRISMStatus* status, FILE* file, const char* dat, const char* back,
                          const char* err) noexcept {
  prepare_restore(status, file, dat, back, err, false);
}

void copyFilerDat(BRISMStatus* status, const char* source, const char* target) noexcept {
  if (failed(status) || source == nullptr || target == nullptr) return;
  FILE* in = fopen(source, "rbe");
  if (in == nullptr) return;
  wbr::ScopeExit close_in([&] { fclose(in); });
  BRISMStatus own = BRISM_STATUS_INIT;
  if (status == nullptr) status = &own;
  wbr::ScopeExit clear_own([&] { clearBRISMStatus(&own); });
  // Written whole or not at all: a crash or a failed copy leaves the old
  // target in place.
  wbr::AtomicFile out;
  if (!out.open(target, 0600).ok()) {
    setBRISMStatus(status, 0, formatted<kPathMax + 64>("Unable to open %s", target).data());
    return;
  }
  for (;;) {
    char buffer[kFilerRecordMax] = {};
    RecordRead r = wbr::core::read_filer_record(status, in, buffer, sizeof buffer);
    if (r == RecordRead::kFailed) return;
    if (r == RecordRead::kEnd) break;
    writeFilerToDisk(status, out.file(), buffer);
    if (failed(status)) return;
  }
  wbr::Status st = out.commit();
  if (!st.ok())
    setBRISMStatus(status, 0,
                   formatted<kPathMax + 64>("Unable to write %s, errno: %d", target, st.sys_errno()).data());
}

}  // extern "C"
