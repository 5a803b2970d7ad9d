// The CIM-server stand-in (tests/host/cimhost.c) as a session a test
// drives: it registers the storage systems in a filer-list file, loads the
// test build of the library, waits for the cache-ready signal and then
// answers commands (read the inventory, wait for a posted text) until the
// session ends, when it unloads the library. The library's waits last
// `scale` times their length, so refresh periods pass in moments.
//
//   wbr_test::HostSession host({WBR_CIMHOST, WBR_TESTSEAM_LIB, {"sys7,127.0.0.1,PORT,7"}});
//   ASSERT_TRUE(host.wait(1, "Successfully cached the Storage System"));
//   wbr_test::Records volumes = host.read("sys7", "volumes");
//   host.finish();   // unloads; host.logs() holds every posted text
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "support/fakefiler.h"
#include "support/test_env.h"

namespace wbr_test {

struct HostOptions {
  std::string cimhost;  // the stand-in's program
  std::string library;  // the library it loads
  std::vector<std::string> filers;  // ID,HOST,PORT,MODE[,USER,PASSWORD]; MODE 7 or c
  std::string env;                  // extra NAME=VALUE words for the stand-in
  double scale = 0.01;              // of every wait of the library
  double ready_timeout = 60;        // bound of the ready signal and of each wait
  double unload_timeout = 30;
};

// One kind as the stand-in printed it: the records, or what it said
// instead ("none", "unavailable", "failed TEXT").
struct Records {
  bool ok = false;
  std::string what;
  Json items;  // an array of records
  size_t size() const { return items.size(); }
  const Json* find(const std::string& key, const std::string& value) const { return items.find(key, value); }
};
Records parse_records(const std::string& text);

// "ID,127.0.0.1,PORT,MODE" for a fake storage system.
std::string host_filer(const std::string& id, int port, char mode);

class HostSession {
 public:
  explicit HostSession(const HostOptions& options);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  bool ready() const { return ready_; }
  // Every kind of every system, keyed "ID KIND" (or "ID KIND NAME" for a
  // RAID group or plex).
  std::map<std::string, Records> read_all();
  Records read(const std::string& id, const std::string& kind, const std::string& name = "");
  // Until `count` texts posted since the load hold `text` (bounded by the
  // ready time-out); false when the bound passed.
  bool wait(int count, const std::string& text);
  // How many texts posted since the load hold `text`.
  int count(const std::string& text);
  // Until no caching thread works on the system's entry (bounded by the
  // ready time-out): a run whose end was posted has then swapped its entry
  // in or marked the old one offline.
  bool settle(const std::string& id);
  // wait(count, "Successfully cached the Storage System : 127.0.0.1"), then
  // settle(id): the count-th run's tree is the one readers see.
  bool cached(int count, const std::string& id);
  // After a change to the storage system: cached(), for the first run
  // that starts after now (the runs before it succeeded).
  bool cached_after_now(const std::string& id);
  // The kind read again and again (10 ms apart) until `count` posted texts
  // hold `text`, then twice more.
  std::vector<Records> read_while(int count, const std::string& id, const std::string& kind,
                                  const std::string& text);
  // The cache update FilerCache_CALL on the system with the names a and b
  // (no white space in them): "0" on success, "1 TEXT" on failure,
  // "unavailable" when the library does not export it.
  std::string update(const std::string& id, const std::string& call, const std::string& a = "",
                     const std::string& b = "");
  // The kind read `times` times in a row.
  std::vector<Records> loop(const std::string& id, const std::string& kind, int times);
  // A configuration command ("create ...", "resize ...", "grow ...", see
  // cimhost.c): "ok=N result=N message=TEXT", or what came instead.
  std::string configure(const std::string& line);
  // Ends the session (the library unloads); the stand-in's exit status.
  int finish();
  // Every posted text, "debug|SOURCE|TEXT" or "warning|SOURCE|TEXT" (known
  // after finish), and every line the stand-in printed.
  const std::vector<std::string>& logs() const { return logs_; }
  const std::string& output() const { return output_; }

 private:
  std::vector<std::string> command(const std::string& line);
  bool read_line(std::string* line, double timeout_s);

  TempDir home_;
  HostOptions options_;
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string pending_, output_;
  std::vector<std::string> logs_;
  bool ready_ = false;
  int status_ = -1;
};

}  // namespace wbr_test
