// Filer-list reader on arbitrary cfilers.dat and cfilers.dat.back contents:
// no crash, no leak, no read or write past a buffer, and a file the read
// did not move away is left byte for byte.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "wbembrismi/brism_status.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/wsilist.h"

namespace {

std::string g_dir;

std::string path(const char* suffix) { return g_dir + "/cfilers.dat" + suffix; }

void put(const char* suffix, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path(suffix).c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

std::string get(const char* suffix) {
  std::string out;
  FILE* f = std::fopen(path(suffix).c_str(), "rb");
  if (f == nullptr) return "<none>";
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

void remove_dir() {
  for (const char* s : {"", ".back", ".err"}) unlink(path(s).c_str());
  rmdir(g_dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/filer_list_fuzz.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  g_dir = tmpl;
  std::atexit(remove_dir);
  setenv("PEGASUS_HOME", g_dir.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Byte 0: bit 0 set means no backup; bytes 1-2 (little-endian): where
  // the rest splits into the file and its backup.
  if (size < 3) return 0;
  size_t rest = size - 3;
  size_t split = static_cast<size_t>(data[1] | data[2] << 8);
  if (split > rest) split = rest;
  for (const char* s : {"", ".back", ".err"}) unlink(path(s).c_str());
  put("", data + 3, split);
  if ((data[0] & 1) == 0) put(".back", data + 3 + split, rest - split);
  std::string before = get("");

  BRISMStatus status = BRISM_STATUS_INIT;
  WSIList* list = WSIList_new();
  getFilersFromDiskFile(&status, list);
  for (WSIListNode* n = WSIList_getFirst(list); n != nullptr; n = WSIList_getNext(n)) {
    Filer* f = static_cast<Filer*>(WSIList_getElement(n));
    if (f == nullptr || f->systemId == nullptr || f->host == nullptr || f->connection == nullptr) std::abort();
  }
  if (access(path(".err").c_str(), F_OK) != 0 && get("") != before) std::abort();
  freeFilers(list);
  clearBRISMStatus(&status);
  return 0;
}
