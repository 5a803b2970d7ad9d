/* Demo of the API client through the library's public C interface: starts
   the fake storage system of the tests on 127.0.0.1, then sends
   "system-get-version" and "system-get-info" over HTTP and over HTTPS
   with the peer verified against the fake's own CA, printing each request
   and the results tree.

   Usage: invoke_demo [FAKEFILER_PY [PYTHON]] */
#include <errno.h>
#include <ftw.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "wbembrismi/wbembrismi.h"

#ifndef DEMO_FAKEFILER
#define DEMO_FAKEFILER "tests/fakefiler/fakefiler.py"
#endif
#ifndef DEMO_PYTHON
#define DEMO_PYTHON "python3"
#endif

struct fake {
  pid_t pid;
  int stdin_fd;  /* the fake stops when this closes */
  int http, https;
  char certs[512];
};

/* The number after "KEY": in the fake's JSON line, or 0. */
static int json_int(const char *line, const char *key) {
  char pattern[64];
  snprintf(pattern, sizeof pattern, "\"%s\": ", key);
  const char *p = strstr(line, pattern);
  return p != NULL ? atoi(p + strlen(pattern)) : 0;
}

static int start_fake(struct fake *f, const char *script, const char *python, const char *dir) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return 0;
  snprintf(f->certs, sizeof f->certs, "%s/certs", dir);
  char parent[32];
  snprintf(parent, sizeof parent, "%d", (int)getpid());
  f->pid = fork();
  if (f->pid < 0) return 0;
  if (f->pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    execlp(python, python, "-B", script, "--certs", f->certs, "--stdin-watch", "--parent-pid", parent,
           "--lifetime", "300", (char *)NULL);
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  f->stdin_fd = in[1];
  /* The fake writes one JSON line with its ports once it is ready. */
  char line[1024];
  size_t used = 0;
  while (used + 1 < sizeof line) {
    ssize_t n = read(out[0], line + used, 1);
    if (n <= 0 || line[used] == '\n') break;
    used++;
  }
  line[used] = '\0';
  close(out[0]);
  f->http = json_int(line, "http");
  f->https = json_int(line, "https");
  if (f->http == 0 || f->https == 0) {
    fprintf(stderr, "the fake storage system did not start: %s\n", line);
    return 0;
  }
  return 1;
}

static void stop_fake(struct fake *f) {
  if (f->stdin_fd >= 0) close(f->stdin_fd);
  if (f->pid > 0) waitpid(f->pid, NULL, 0);
}

static int remove_entry(const char *path, const struct stat *st, int flag, struct FTW *ftw) {
  (void)st;
  (void)flag;
  (void)ftw;
  return remove(path);
}

/* Sends one request and prints it and its results; 1 when passed. */
static int call(VqServerInfo *s, const char *api) {
  vq_elem *request = vq_elem_new(api);
  if (request == NULL) return 0;
  printf("--- request:\n");
  vq_elem_printf_stdout(request);
  vq_elem *results = vq_server_invoke_elem(s, request);
  vq_elem_free(request);
  if (results == NULL) {
    printf("--- no results: %s\n", strerror(errno));
    return 0;
  }
  int passed = vq_results_status(results);
  printf("--- results (%s):\n", passed ? "passed" : "failed");
  vq_elem_printf_stdout(results);
  if (!passed) printf("reason: %s (errno %d)\n", vq_results_reason(results), vq_results_errno(results));
  vq_elem_free(results);
  return passed;
}

static int run(const char *label, VqServerInfo *s) {
  int ok = 1;
  printf("\n===== %s\n", label);
  ok &= call(s, "system-get-version");
  ok &= call(s, "system-get-info");
  vq_server_close(s);
  return ok;
}

int main(int argc, char **argv) {
  const char *script = argc > 1 ? argv[1] : DEMO_FAKEFILER;
  const char *python = argc > 2 ? argv[2] : DEMO_PYTHON;
  signal(SIGPIPE, SIG_DFL); /* the library never raises it */

  char dir[] = "/tmp/wbembrismi-demo-XXXXXX";
  if (mkdtemp(dir) == NULL) {
    perror("mkdtemp");
    return 1;
  }
  /* Anything the library logs stays in the demo's own directory. */
  char logdir[sizeof dir + 1];
  snprintf(logdir, sizeof logdir, "%s/", dir);
  syslog_force_directory(logdir);

  char message[256];
  if (!vq_startup(message, sizeof message)) {
    fprintf(stderr, "%s\n", message);
    return 1;
  }
  struct fake f = {-1, -1, 0, 0, ""};
  int ok = start_fake(&f, script, python, dir);
  if (ok) {
    printf("fake storage system: http %d, https %d\n", f.http, f.https);

    VqServerInfo *s = vq_server_open("127.0.0.1", 1, 3);
    ok &= s != NULL && vq_server_set_admin_user(s, "admin", "secret") && vq_server_set_port(s, f.http) &&
          vq_server_set_timeout(s, 30);
    if (s != NULL) ok &= run("HTTP", s);

    char ca[600];
    snprintf(ca, sizeof ca, "%s/ca.pem", f.certs);
    s = vq_server_open("127.0.0.1", 1, 3);
    ok &= s != NULL && vq_server_set_admin_user(s, "admin", "secret") &&
          vq_server_set_transport(s, VQ_TRANSPORT_TYPE_HTTPS, NULL, f.https) &&
          vq_server_set_server_cert_verification(s, 1) && vq_server_set_ca_certs(s, ca) &&
          vq_server_set_timeout(s, 30);
    if (s != NULL) ok &= run("HTTPS, peer verified against the fake's CA", s);
  }
  stop_fake(&f);
  vq_shutdown();
  nftw(dir, remove_entry, 8, FTW_DEPTH | FTW_PHYS);
  printf("\n%s\n", ok ? "demo passed" : "demo FAILED");
  return ok ? 0 : 1;
}
