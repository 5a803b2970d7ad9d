// One invocation round trip on loopback against the fake storage system
// (tests/fakefiler, python3), and as the reference the same POST sent by
// curl to the same server.  The curl figures are per request, from one
// curl process sending kCurlBatch requests, so its start-up is spread
// out; "fresh" opens a connection per request (as an invocation without
// keep-alive does), "reused" keeps one (as keep-alive does).  The counter
// cpu_us is the CPU time (user and system) per request of the client alone:
// the invoking thread for the library, the curl process for curl.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "wbembrismi/vq.h"
#include "wbembrismi/vq_elem.h"
#include "wbembrismi/vq_invoke.h"
#include "wbembrismi/vq_results.h"
#include "wbembrismi/vq_server.h"

extern char **environ;

namespace {

constexpr int kCurlBatch = 200;

double cpu_us(const rusage &ru) {
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e6 + ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
}

double thread_cpu_us() {
  rusage ru{};
  getrusage(RUSAGE_THREAD, &ru);
  return cpu_us(ru);
}

std::string source_dir() {
  const char *env = std::getenv("WBR_SOURCE_DIR");
  if (env != nullptr && *env != '\0') return env;
  std::string here = __FILE__;  // .../bench/invoke_bench.cpp
  return here.substr(0, here.rfind("/bench/"));
}

// The fake storage system for the whole run; it stops when its standard
// input closes (at exit).
struct Fake {
  pid_t pid = -1;
  int stdin_fd = -1;
  int http = 0;
  std::string dir;

  Fake() {
    char tmpl[] = "/tmp/wbr-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    dir = tmpl;
    std::string script = source_dir() + "/tests/fakefiler/fakefiler.py";
    std::string parent = std::to_string(getpid());
    std::vector<std::string> args = {"python3", "-B", script, "--stdin-watch", "--parent-pid", parent};
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    int rc = posix_spawnp(&pid, "python3", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    stdin_fd = in[1];
    if (rc != 0) {
      pid = -1;
      close(out[0]);
      return;
    }
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    auto at = line.find("\"http\": ");
    if (at != std::string::npos) http = std::atoi(line.c_str() + at + 8);
  }
  ~Fake() {
    if (stdin_fd >= 0) close(stdin_fd);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

Fake &fake() {
  static Fake f;
  return f;
}

VqServerInfo *handle(bool keep_alive) {
  VqServerInfo *s = vq_server_open("127.0.0.1", 1, 3);
  vq_server_set_admin_user(s, "admin", "secret");
  vq_server_set_port(s, fake().http);
  vq_server_set_timeout(s, 30);
  if (keep_alive) {
    vq_server_set_server_type(s, VQ_SERVER_TYPE_PMX);
    vq_server_set_keep_alive(s, 1);
  }
  return s;
}

void invoke_loop(benchmark::State &state, bool keep_alive) {
  if (fake().http == 0) {
    state.SkipWithError("the fake storage system did not start");
    return;
  }
  VqServerInfo *s = handle(keep_alive);
  vq_elem *request = vq_elem_new("system-get-version");
  double cpu = 0;
  for (auto _ : state) {
    double before = thread_cpu_us();
    vq_elem *r = vq_server_invoke_elem(s, request);
    cpu += thread_cpu_us() - before;
    if (vq_results_status(r) != 1) state.SkipWithError("invocation failed");
    vq_elem_free(r);
  }
  state.counters["cpu_us"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  vq_elem_free(request);
  vq_server_close(s);
}

void BM_InvokeFresh(benchmark::State &state) { invoke_loop(state, false); }
void BM_InvokeKeepAlive(benchmark::State &state) { invoke_loop(state, true); }

// The envelope the library sends for the same request, as curl's body.
std::string request_file(bool keep_alive) {
  std::string path = fake().dir + "/request.xml";
  FILE *f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return "";
  std::fprintf(f,
               "<?xml version='1.0' encoding='utf-8' ?>\n<!DOCTYPE quoril SYSTEM '%s'>\n"
               "<quoril version=\"1.3\" xmlns=\"%s\"><system-get-version/></quoril>",
               keep_alive ? VQ_DTD_PMX : VQ_DTD_FILER, WBEMBRISMI_API_NAMESPACE);
  std::fclose(f);
  return path;
}

void curl_loop(benchmark::State &state, bool reuse) {
  if (fake().http == 0) {
    state.SkipWithError("the fake storage system did not start");
    return;
  }
  std::string body = request_file(reuse);
  // The library's URL without the brackets, which curl keeps for IPv6.
  char url[256];
  std::snprintf(url, sizeof url, "http://127.0.0.1:%d/%s", fake().http,
                reuse ? "apis/XMLrequest" : "servlets/quoril.servlets.admin.XMLrequest_filer");
  std::vector<std::string> args = {"curl", "-s", "--fail", "-u", "admin:secret",
                                   "--data-binary", "@" + body, "-H", "Content-Type:", "-H", "Accept:",
                                   "-H", "User-Agent:"};
  if (!reuse) args.insert(args.end(), {"-H", "Connection: close"});
  for (int i = 0; i < kCurlBatch; ++i) args.push_back(url);
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Every reply goes to /dev/null (curl's -o covers only one URL).
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  double cpu = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "curl", &fa, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("curl cannot be started");
      break;
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    cpu += cpu_us(ru) / kCurlBatch;
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
    state.SetIterationTime(elapsed / kCurlBatch);
  }
  state.counters["cpu_us"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  posix_spawn_file_actions_destroy(&fa);
}

void BM_CurlFresh(benchmark::State &state) { curl_loop(state, false); }
void BM_CurlReused(benchmark::State &state) { curl_loop(state, true); }

}  // namespace

BENCHMARK(BM_InvokeFresh)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CurlFresh)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_InvokeKeepAlive)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CurlReused)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(10);
