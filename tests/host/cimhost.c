/* A stand-in for the CIM server that hosts the library: it registers the
   storage systems in a filer-list file, waits for the library's cache-ready
   signal as the server would, reads the system facts through the exported
   getters and unloads the library.  Plain C on the public interface only;
   the library is loaded with dlopen, as the server loads its providers.

   cimhost --lib PATH --home DIR [options]
     --filer ID,HOST,PORT,MODE[,USER,PASSWORD]  a storage system (MODE 7 or
                                 c); written to DIR/cfilers.dat
     --shm NAME                 the ready object (default the real name)
     --ready-timeout S          bound of the wait for the ready signal (60)
     --unload-timeout S         bound of dlclose (60)
     --wait-text TEXT           after the signal, wait (same bound) for a
                                posted text holding TEXT; repeatable, and
                                a text given N times waits for N of them
     --cycles N                 load, read and unload N times (1)
     --table                    a table for people instead of key lines
     --inventory                after the facts, every object kind of each
                                system (cimhost_inventory.h); with --table
                                the counts and first records for people
     --commands                 after the signal, read commands from
                                standard input (below) until "quit" or
                                its end, instead of reading the facts
     --mirrors                  also list each system's mirror relations,
                                handing the library the server's broker

   Commands, each answered by its lines and then "done":
     read                       every object kind of every system
     read ID KIND [NAME]        one kind of one system
     wait N TEXT                wait (same bound) until N posted texts
                                since the load hold TEXT: "seen: TEXT" or
                                "missing: TEXT"
     count TEXT                 how many posted texts since the load
                                hold TEXT: "count: N TEXT"
     loop ID KIND N             read one kind N times in a row
     settle ID                  wait (same bound) until no caching thread
                                works on the system's entry, so a run
                                whose end was posted has swapped its
                                entry in or marked the old one offline:
                                "settled: ID" or "unsettled: ID"
     readwhile N ID KIND TEXT   read one kind again and again (a few ms
                                apart) until N posted texts hold TEXT,
                                then twice more
     create ID VOLUME AGGREGATE SIZE RESERVE
                                createFlexibleVolume ("-": no reserve text)
     resize ID VOLUME SIZE      changeFlexibleVolumeSize of the cached
                                record (or of one with only the name)
     grow ID LUNPATH TYPE SIZE  growLUNFlexibleVolume
                                each: "configured: ok=N result=N
                                message=TEXT" (result -1 when the call
                                has none)
     update ID CALL [A [B]]     the cache update FilerCache_CALL with
                                the names A and B (an online value for
                                the online calls; a share filter naming
                                no share for addShare and updateShare):
                                "updated: CALL RESULT [TEXT]"

   Key lines: "ready: MS", "seen: TEXT", "system: ID KEY=VALUE ...",
   "log: CHANNEL|SOURCE|TEXT" (line feeds as \n), "unload: MS"; with
   --mirrors "mirror: ID SOURCE DESTINATION STATE STATUS TIMESTAMP" per
   relation, "mirrors: ID ok|failed TEXT", and the broker's log among the
   texts as "log: broker|severity N[ id][ string]|TEXT".  Exit
   status 0 when every bound held and every text was seen. */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbembrismi/devicecacher.h"
#include "wbembrismi/fcports.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/filerlimits.h"
#include "wbembrismi/flexvol.h"
#include "wbembrismi/ipinfo.h"
#include "wbembrismi/services.h"
#include "wbembrismi/shareinfo.h"
#include "wbembrismi/storagesync.h"
#include "wbembrismi/sysinfo.h"
#include "wbembrismi/volumeinfo.h"
#include "wbembrismi/wsilist.h"

#include "cimhost_inventory.h"

#define MAX_FILERS 16
#define MAX_WAITS 16

struct filer_arg {
  char id[64], host[64], user[64], password[64];
  int port, cluster;
};

static struct {
  const char *lib, *home, *shm;
  double ready_timeout, unload_timeout;
  int cycles, table, mirrors, inventory, commands;
  struct filer_arg filers[MAX_FILERS];
  int nfilers;
  const char *waits[MAX_WAITS];
  int nwaits;
} opt = {.shm = "/PegasusBRISMsharedMemory", .ready_timeout = 60, .unload_timeout = 60, .cycles = 1};

/* ---- Every posted text, kept for the whole run ---- */

struct text {
  char channel; /* 'd' debug, 'w' warning */
  char *source, *line;
};
static pthread_mutex_t log_mu = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t log_cv;
static struct text *texts;
static size_t ntexts, captexts;

static void keep(char channel, const char *source, const char *line) {
  pthread_mutex_lock(&log_mu);
  if (ntexts == captexts) {
    size_t cap = captexts ? captexts * 2 : 256;
    struct text *grown = realloc(texts, cap * sizeof *texts);
    if (grown == NULL) {
      pthread_mutex_unlock(&log_mu);
      return;
    }
    texts = grown;
    captexts = cap;
  }
  texts[ntexts].channel = channel;
  texts[ntexts].source = strdup(source ? source : "(null)");
  texts[ntexts].line = strdup(line ? line : "(null)");
  ntexts++;
  pthread_cond_broadcast(&log_cv);
  pthread_mutex_unlock(&log_mu);
}
static void on_debug(const char *source, const char *line) { keep('d', source, line); }
static void on_warning(const char *source, const char *line) { keep('w', source, line); }

static struct timespec deadline_after(double seconds) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += (time_t)seconds;
  t.tv_nsec += (long)((seconds - (double)(time_t)seconds) * 1e9);
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec++;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

/* Waits until `count` kept texts (from index `from` on) hold `part`. */
static int wait_text(const char *part, size_t from, int count, double seconds) {
  struct timespec until = deadline_after(seconds);
  int found = 0;
  pthread_mutex_lock(&log_mu);
  for (;;) {
    found = 0;
    for (size_t i = from; i < ntexts; i++) found += strstr(texts[i].line, part) != NULL;
    if (found >= count || pthread_cond_timedwait(&log_cv, &log_mu, &until) == ETIMEDOUT) break;
  }
  found = 0;
  for (size_t i = from; i < ntexts; i++) found += strstr(texts[i].line, part) != NULL;
  pthread_mutex_unlock(&log_mu);
  return found >= count;
}

/* How many kept texts (from index `from` on) hold `part`. */
static int count_text(const char *part, size_t from) {
  int found = 0;
  pthread_mutex_lock(&log_mu);
  for (size_t i = from; i < ntexts; i++) found += strstr(texts[i].line, part) != NULL;
  pthread_mutex_unlock(&log_mu);
  return found;
}

/* Until a text is posted or `seconds` have passed. */
static void await_text(double seconds) {
  struct timespec until = deadline_after(seconds);
  pthread_mutex_lock(&log_mu);
  size_t seen = ntexts;
  while (ntexts == seen && pthread_cond_timedwait(&log_cv, &log_mu, &until) != ETIMEDOUT) {
  }
  pthread_mutex_unlock(&log_mu);
}

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* ---- The filer-list file, written as a provider would ---- */

static int write_filer_list(void) {
  char path[4200];
  snprintf(path, sizeof path, "%s/cfilers.dat", opt.home);
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  int ok = 1;
  for (int i = 0; i < opt.nfilers && ok; i++) {
    const struct filer_arg *f = &opt.filers[i];
    char host[64], line[512];
    snprintf(host, sizeof host, "%s", f->host);
    for (char *p = host; *p; p++)
      if (*p == ':') *p = '-';
    int n = snprintf(line, sizeof line, "%s:%s:%s:0:%d:%d:%s:%d", f->id, host, f->user, f->port,
                     f->cluster ? 4 : 0, f->password, f->cluster ? 1 : 0);
    unsigned char record[4 + sizeof line];
    record[0] = (unsigned char)(n & 0xff);
    record[1] = (unsigned char)((n >> 8) & 0xff);
    record[2] = record[3] = 0;
    for (int k = 0; k < n; k++) record[4 + k] = (unsigned char)((unsigned char)line[k] + n);
    ok = write(fd, record, (size_t)n + 4) == (ssize_t)n + 4;
  }
  return close(fd) == 0 && ok;
}

/* ---- The ready handshake, the CIM server's side ---- */

static volatile int32_t *open_ready_word(void) {
  shm_unlink(opt.shm);
  int fd = shm_open(opt.shm, O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return NULL;
  void *map = MAP_FAILED;
  if (ftruncate(fd, 4) == 0) map = mmap(NULL, 4, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return NULL;
  volatile int32_t *word = map;
  *word = 1; /* the server waits for the cache */
  return word;
}

/* ---- The library ---- */

struct lib {
  void *handle;
  __typeof__(&setMessageFuncs) setMessageFuncs;
  __typeof__(&startBRISMI) startBRISMI;
  __typeof__(&_createServerInfo) create_server;
  __typeof__(&wsistrdup) wsistrdup;
  __typeof__(&wsicalloc) wsicalloc;
  __typeof__(&wsifree) wsifree;
  __typeof__(&freeFiler) freeFiler;
  __typeof__(&clearBRISMStatus) clearBRISMStatus;
  __typeof__(&FilerCache_lockEntry) lockEntry;
  __typeof__(&FilerCache_releaseEntry) releaseEntry;
  __typeof__(&getBRISMSysInfo) getBRISMSysInfo;
  __typeof__(&freeBRISMSysInfo) freeBRISMSysInfo;
  __typeof__(&getSystemVersion) getSystemVersion;
  __typeof__(&getFCPStatus) getFCPStatus;
  __typeof__(&getISCSIStatus) getISCSIStatus;
  __typeof__(&getNFSStatus) getNFSStatus;
  __typeof__(&getCIFSServerInfo) getCIFSServerInfo;
  __typeof__(&freeCIFSServerInfo) freeCIFSServerInfo;
  __typeof__(&getCFStatus) getCFStatus;
  __typeof__(&freeCFStatus) freeCFStatus;
  __typeof__(&filerHasSpares) filerHasSpares;
  __typeof__(&getLicensedServices) getLicensedServices;
  __typeof__(&getIPInfo) getIPInfo;
  __typeof__(&freeIPInfo) freeIPInfo;
  __typeof__(&getFCTPList) getFCTPList;
  __typeof__(&freeFCTPInfo) freeFCTPInfo;
  __typeof__(&getISCSIList) getISCSIList;
  __typeof__(&freeISCSIProtEndPt) freeISCSIProtEndPt;
  __typeof__(&getFilerRAIDConfigInfo) getFilerRAIDConfigInfo;
  __typeof__(&freeFilerRAIDConfigInfo) freeFilerRAIDConfigInfo;
  __typeof__(&WSIList_getFirst) WSIList_getFirst;
  __typeof__(&WSIList_getNext) WSIList_getNext;
  __typeof__(&WSIList_getElement) WSIList_getElement;
  __typeof__(&WSIList_free) WSIList_free;
  __typeof__(&createFlexibleVolume) createFlexibleVolume;
  __typeof__(&changeFlexibleVolumeSize) changeFlexibleVolumeSize;
  __typeof__(&growLUNFlexibleVolume) growLUNFlexibleVolume;
  __typeof__(&findVolume) findVolume;
  __typeof__(&freeVolume) freeVolume;
  __typeof__(&WSIList_new) WSIList_new;
  __typeof__(&getTandrelInfo) getTandrelInfo;
  __typeof__(&freeTandrelInfo) freeTandrelInfo;
};

#define BIND(l, field, name)                                                  \
  do {                                                                        \
    *(void **)(&(l)->field) = dlsym((l)->handle, name);                       \
    if ((l)->field == NULL) {                                                 \
      fprintf(stderr, "cimhost: %s missing: %s\n", name, dlerror());         \
      return 0;                                                               \
    }                                                                         \
  } while (0)

static int bind_library(struct lib *l) {
  BIND(l, setMessageFuncs, "setMessageFuncs");
  BIND(l, startBRISMI, "startBRISMI");
  BIND(l, create_server, "_createServerInfo");
  BIND(l, wsistrdup, "wsistrdup");
  BIND(l, wsicalloc, "wsicalloc");
  BIND(l, wsifree, "wsifree");
  BIND(l, freeFiler, "freeFiler");
  BIND(l, clearBRISMStatus, "clearBRISMStatus");
  BIND(l, lockEntry, "FilerCache_lockEntry");
  BIND(l, releaseEntry, "FilerCache_releaseEntry");
  BIND(l, getBRISMSysInfo, "getBRISMSysInfo");
  BIND(l, freeBRISMSysInfo, "freeBRISMSysInfo");
  BIND(l, getSystemVersion, "getSystemVersion");
  BIND(l, getFCPStatus, "getFCPStatus");
  BIND(l, getISCSIStatus, "getISCSIStatus");
  BIND(l, getNFSStatus, "getNFSStatus");
  BIND(l, getCIFSServerInfo, "getCIFSServerInfo");
  BIND(l, freeCIFSServerInfo, "freeCIFSServerInfo");
  BIND(l, getCFStatus, "getCFStatus");
  BIND(l, freeCFStatus, "freeCFStatus");
  BIND(l, filerHasSpares, "filerHasSpares");
  BIND(l, getLicensedServices, "getLicensedServices");
  BIND(l, getIPInfo, "getIPInfo");
  BIND(l, freeIPInfo, "freeIPInfo");
  BIND(l, getFCTPList, "getFCTPList");
  BIND(l, freeFCTPInfo, "freeFCTPInfo");
  BIND(l, getISCSIList, "getISCSIList");
  BIND(l, freeISCSIProtEndPt, "freeISCSIProtEndPt");
  BIND(l, getFilerRAIDConfigInfo, "getFilerRAIDConfigInfo");
  BIND(l, freeFilerRAIDConfigInfo, "freeFilerRAIDConfigInfo");
  BIND(l, WSIList_getFirst, "WSIList_getFirst");
  BIND(l, WSIList_getNext, "WSIList_getNext");
  BIND(l, WSIList_getElement, "WSIList_getElement");
  BIND(l, WSIList_free, "WSIList_free");
  BIND(l, createFlexibleVolume, "createFlexibleVolume");
  BIND(l, changeFlexibleVolumeSize, "changeFlexibleVolumeSize");
  BIND(l, growLUNFlexibleVolume, "growLUNFlexibleVolume");
  BIND(l, findVolume, "findVolume");
  BIND(l, freeVolume, "freeVolume");
  BIND(l, WSIList_new, "WSIList_new");
  BIND(l, getTandrelInfo, "getTandrelInfo");
  BIND(l, freeTandrelInfo, "freeTandrelInfo");
  return inventory_bind(l->handle);
}

/* A Filer record as a provider makes one: the library's allocator, and a
   connection of its own. */
static Filer *make_filer(const struct lib *l, const struct filer_arg *f) {
  Filer *filer = l->wsicalloc(1, sizeof *filer);
  if (filer == NULL) return NULL;
  filer->systemId = l->wsistrdup(f->id);
  filer->host = l->wsistrdup(f->host);
  filer->user = l->wsistrdup(f->user);
  filer->password = l->wsistrdup(f->password);
  filer->port = f->port;
  filer->serverType = f->cluster ? 4 : 0;
  filer->clusterMode = f->cluster;
  filer->connection = l->create_server(f->host, f->user, f->password, filer->serverType, 0, f->port,
                                          __FILE__, __LINE__);
  return filer;
}

struct facts {
  int locked, online, cached_once, clustered;
  int major, minor, micro, max_volumes, max_luns;
  char version[128];
  int have_info, valid, port;
  char model[64], system_id[64], name[64], serial[64], revision[64], prod_type[64], host[64];
  /* The protocol services, failover, file-system state and lists, each
     list as its names joined by ','. */
  int fcp, iscsi, nfs, spares, fs_state;
  char cifs[64], failover[96], licences[192], interfaces[192], fc_ports[192], portals[192], raid[64];
};


static void copy_text(char *to, size_t size, const char *text) { snprintf(to, size, "%s", text ? text : "-"); }

/* Appends part to the list text, after a ',' unless it is the first. */
static void join(char *to, size_t size, const char *part) {
  size_t n = strlen(to);
  if (n < size) snprintf(to + n, size - n, "%s%s", n ? "," : "", part);
}

/* The getters of the system facts, as a provider calls them. */
static void read_services(const struct lib *l, Filer *filer, struct facts *out) {
  BRISMStatus status = BRISM_STATUS_INIT;
  out->fcp = l->getFCPStatus(filer, &status);
  out->iscsi = l->getISCSIStatus(filer, &status);
  out->nfs = l->getNFSStatus(filer, &status);
  out->spares = l->filerHasSpares(filer);
  l->clearBRISMStatus(&status);
  CIFSServerInfo *cifs = l->getCIFSServerInfo(filer, &status);
  snprintf(out->cifs, sizeof out->cifs, "%s%s%s", cifs && cifs->status ? cifs->status : "-",
           cifs && cifs->cifsServer ? " " : "", cifs && cifs->cifsServer ? cifs->cifsServer : "");
  l->freeCIFSServerInfo(cifs);
  CFStatus *cf = l->getCFStatus(filer, &status);
  if (cf != NULL) snprintf(out->failover, sizeof out->failover, "%u/%s", cf->enabled, cf->state);
  else copy_text(out->failover, sizeof out->failover, NULL);
  l->freeCFStatus(cf);
  l->clearBRISMStatus(&status);

  WSIList *names = l->getLicensedServices(filer, &status);
  for (WSIList *p = l->WSIList_getFirst(names); p != NULL; p = l->WSIList_getNext(p))
    join(out->licences, sizeof out->licences, l->WSIList_getElement(p));
  l->WSIList_free(names, l->wsifree);
  l->clearBRISMStatus(&status);
  WSIList *ips = l->getIPInfo(filer, NULL, &status);
  for (WSIList *p = l->WSIList_getFirst(ips); p != NULL; p = l->WSIList_getNext(p))
    join(out->interfaces, sizeof out->interfaces, ((IPInfo *)l->WSIList_getElement(p))->name);
  for (WSIList *p = l->WSIList_getFirst(ips); p != NULL; p = l->WSIList_getNext(p))
    l->freeIPInfo(l->WSIList_getElement(p));
  l->WSIList_free(ips, NULL);
  WSIList *ports = l->getFCTPList(filer, NULL, NULL, &status);
  for (WSIList *p = l->WSIList_getFirst(ports); p != NULL; p = l->WSIList_getNext(p))
    join(out->fc_ports, sizeof out->fc_ports, ((FCTPInfo *)l->WSIList_getElement(p))->name);
  for (WSIList *p = l->WSIList_getFirst(ports); p != NULL; p = l->WSIList_getNext(p))
    l->freeFCTPInfo(l->WSIList_getElement(p));
  l->WSIList_free(ports, NULL);
  WSIList *portals = l->getISCSIList(filer, NULL, NULL, &status);
  for (WSIList *p = l->WSIList_getFirst(portals); p != NULL; p = l->WSIList_getNext(p)) {
    const ISCSIProtEndPt *e = l->WSIList_getElement(p);
    char one[96];
    snprintf(one, sizeof one, "%s:%d#%d", e->interfaceName, e->portalGroupTag, e->portalIndex);
    join(out->portals, sizeof out->portals, one);
  }
  for (WSIList *p = l->WSIList_getFirst(portals); p != NULL; p = l->WSIList_getNext(p))
    l->freeISCSIProtEndPt(l->WSIList_getElement(p));
  l->WSIList_free(portals, NULL);
  FilerRAIDConfigInfo *raid = l->getFilerRAIDConfigInfo(&status, filer);
  if (raid != NULL)
    snprintf(out->raid, sizeof out->raid, "%d/%d/%d %d/%d/%d %d/%d/%d", raid->raid0Minimum, raid->raid0Default,
             raid->raid0Maximum, raid->raid4Minimum, raid->raid4Default, raid->raid4Maximum, raid->raidDpMinimum,
             raid->raidDpDefault, raid->raidDpMaximum);
  l->freeFilerRAIDConfigInfo(raid);
  l->clearBRISMStatus(&status);
  char *lists[] = {out->licences, out->interfaces, out->fc_ports, out->portals};
  for (size_t i = 0; i < sizeof lists / sizeof lists[0]; i++)
    if (lists[i][0] == '\0') strcpy(lists[i], "-");
}

static void read_facts(const struct lib *l, Filer *filer, struct facts *out) {
  BRISMStatus status = BRISM_STATUS_INIT;
  memset(out, 0, sizeof *out);
  CachedFiler *entry = l->lockEntry(filer, &status);
  if (entry != NULL) {
    out->locked = 1;
    out->online = entry->online;
    out->cached_once = entry->cachedOnce;
    out->clustered = entry->filerData.isClustered;
    out->max_volumes = entry->filerData.maxVolumes;
    out->max_luns = entry->filerData.maxLUNs;
    out->fs_state = entry->filerData.fileSystemStatus;
    l->releaseEntry(filer);
  }
  l->clearBRISMStatus(&status);

  char *text = NULL;
  int32_t major = 0, minor = 0, micro = 0;
  l->getSystemVersion(filer, &status, &major, &minor, &micro, &text);
  out->major = major;
  out->minor = minor;
  out->micro = micro;
  copy_text(out->version, sizeof out->version, text);
  l->wsifree(text);
  l->clearBRISMStatus(&status);

  BRISMSysInfo *info = l->getBRISMSysInfo(&status, filer);
  if (info != NULL) {
    out->have_info = 1;
    out->valid = (int)info->valid;
    out->port = info->port;
    copy_text(out->model, sizeof out->model, info->model);
    copy_text(out->system_id, sizeof out->system_id, info->systemId);
    copy_text(out->name, sizeof out->name, info->name);
    copy_text(out->serial, sizeof out->serial, info->serialNumber);
    copy_text(out->revision, sizeof out->revision, info->revision);
    copy_text(out->prod_type, sizeof out->prod_type, info->prodType);
    copy_text(out->host, sizeof out->host, info->host);
    l->freeBRISMSysInfo(info);
  }
  l->clearBRISMStatus(&status);
  read_services(l, filer, out);
}

/* ---- The broker the server hands its providers ---- */

/* logMessage keeps each text with the posted ones, as the server's log
   would take it. */
static BRISMBrokerStatus broker_log(const BRISMBroker *broker, int severity, const char *id, const char *text,
                                    const void *string) {
  char source[64];
  (void)broker;
  snprintf(source, sizeof source, "severity %d%s%s", severity, id != NULL ? " id" : "",
           string != NULL ? " string" : "");
  keep('b', source, text != NULL ? text : "(null)");
  BRISMBrokerStatus done = {0, NULL};
  return done;
}

static const BRISMBrokerEncFT broker_table = {1, broker_log};
static const BRISMBroker broker = {NULL, NULL, &broker_table};

static void read_mirrors(const struct lib *l, Filer *filer, const struct filer_arg *f) {
  BRISMStatus status = BRISM_STATUS_INIT;
  WSIList *list = l->WSIList_new();
  l->getTandrelInfo(&broker, &status, filer, list);
  for (WSIListNode *at = l->WSIList_getFirst(list); at != NULL; at = l->WSIList_getNext(at)) {
    const TandrelInfo *t = l->WSIList_getElement(at);
    printf("mirror: %s %s %s %s %s %d\n", f->id, t->sourceLocation, t->destinationLocation, t->state, t->status,
           (int)t->mirrorTimestamp);
  }
  printf("mirrors: %s %s%s%s\n", f->id, status.ok ? "ok" : "failed",
         status.message != NULL ? " " : "", status.message != NULL ? status.message : "");
  l->freeTandrelInfo(list);
  l->clearBRISMStatus(&status);
}

static void print_keys(const struct filer_arg *f, const struct facts *x) {
  printf("system: %s locked=%d online=%d cached=%d clustered=%d version=%d.%d.%d text=%s "
         "maxvolumes=%d maxluns=%d\n",
         f->id, x->locked, x->online, x->cached_once, x->clustered, x->major, x->minor, x->micro, x->version,
         x->max_volumes, x->max_luns);
  if (x->have_info)
    printf("sysinfo: %s valid=%d model=%s id=%s name=%s serial=%s revision=%s prodtype=%s host=%s port=%d\n",
           f->id, x->valid, x->model, x->system_id, x->name, x->serial, x->revision, x->prod_type, x->host,
           x->port);
  else
    printf("sysinfo: %s none\n", f->id);
  printf("facts: %s fcp=%d iscsi=%d nfs=%d cifs=%s failover=%s fs=%d spares=%d licences=%s interfaces=%s "
         "fcports=%s portals=%s raid=%s\n",
         f->id, x->fcp, x->iscsi, x->nfs, x->cifs, x->failover, x->fs_state, x->spares, x->licences, x->interfaces,
         x->fc_ports, x->portals, x->raid);
}

static void print_table(const struct facts *x, int n) {
  static const char *rows[] = {"mode",     "online",       "release", "version text", "clustered",
                               "name",     "system id",    "model",   "serial",       "revision",
                               "prod-type", "max volumes", "max LUNs",    "FCP iSCSI NFS", "CIFS",
                               "failover",  "file system", "spares",      "licences",      "IP interfaces",
                               "FC ports",  "iSCSI portals", "RAID sizes"};
  printf("\n%-14s", "");
  for (int i = 0; i < n; i++) printf(i + 1 < n ? "  %-40s" : "  %s", opt.filers[i].id);
  printf("\n");
  for (size_t r = 0; r < sizeof rows / sizeof rows[0]; r++) {
    printf("%-14s", rows[r]);
    for (int i = 0; i < n; i++) {
      char cell[160];
      const struct facts *f = &x[i];
      switch (r) {
        case 0: snprintf(cell, sizeof cell, "%s", opt.filers[i].cluster ? "cluster" : "7-mode"); break;
        case 1: snprintf(cell, sizeof cell, "%s", f->online ? "yes" : "no"); break;
        case 2: snprintf(cell, sizeof cell, "%d.%d.%d", f->major, f->minor, f->micro); break;
        case 3: snprintf(cell, sizeof cell, "%.40s", f->version); break;
        case 4: snprintf(cell, sizeof cell, "%s", f->clustered ? "yes" : "no"); break;
        case 5: snprintf(cell, sizeof cell, "%s", f->have_info ? f->name : "-"); break;
        case 6: snprintf(cell, sizeof cell, "%s", f->have_info ? f->system_id : "-"); break;
        case 7: snprintf(cell, sizeof cell, "%s", f->have_info ? f->model : "-"); break;
        case 8: snprintf(cell, sizeof cell, "%s", f->have_info ? f->serial : "-"); break;
        case 9: snprintf(cell, sizeof cell, "%s", f->have_info ? f->revision : "-"); break;
        case 10: snprintf(cell, sizeof cell, "%s", f->have_info ? f->prod_type : "-"); break;
        case 11: snprintf(cell, sizeof cell, "%d", f->max_volumes); break;
        case 12: snprintf(cell, sizeof cell, "%d", f->max_luns); break;
        case 13: snprintf(cell, sizeof cell, "%s %s %s", f->fcp ? "on" : "off", f->iscsi ? "on" : "off",
                          f->nfs ? "on" : "off"); break;
        case 14: snprintf(cell, sizeof cell, "%s", f->cifs); break;
        case 15: snprintf(cell, sizeof cell, "%.40s", f->failover); break;
        case 16: snprintf(cell, sizeof cell, "%d", f->fs_state); break;
        case 17: snprintf(cell, sizeof cell, "%s", f->spares ? "yes" : "no"); break;
        case 18: snprintf(cell, sizeof cell, "%.40s", f->licences); break;
        case 19: snprintf(cell, sizeof cell, "%.40s", f->interfaces); break;
        case 20: snprintf(cell, sizeof cell, "%.40s", f->fc_ports); break;
        case 21: snprintf(cell, sizeof cell, "%.40s", f->portals); break;
        default: snprintf(cell, sizeof cell, "%s", f->raid); break;
      }
      printf(i + 1 < n ? "  %-40s" : "  %s", cell);
    }
    printf("\n");
  }
}

static void print_line_escaped(const char *s) {
  for (; *s; s++) {
    if (*s == '\n')
      fputs("\\n", stdout);
    else
      putchar(*s);
  }
}

/* The cache update calls by the shape of their arguments. */
typedef int (*update1_fn)(Filer *, const char *, BRISMStatus *);
typedef int (*update2_fn)(Filer *, const char *, const char *, BRISMStatus *);
typedef int (*online_fn)(Filer *, const char *, int32_t, BRISMStatus *);
typedef int (*share_fn)(Filer *, const char *, ShareInfoFilter *, BRISMStatus *);
typedef void (*dir_fn)(Filer *, const char *, const char *, BRISMStatus *);

static int is_one_of(const char *call, const char *const *names) {
  for (; *names != NULL; names++)
    if (strcmp(call, *names) == 0) return 1;
  return 0;
}

/* Runs FilerCache_CALL on the loaded library; prints its outcome. */
static void run_update(const struct lib *l, Filer *filer, const char *call, const char *a, const char *b) {
  static const char *const two[] = {"renameAggregate", "changeDiskState", "addMappedLUNToIGroup",
                                    "removeMappedLUNFromIGroup", "addInitiatorToIGroup",
                                    "removeInitiatorFromIGroup", "renameIGroup", NULL};
  static const char *const online[] = {"onlineLUN", "onlineVolume", "onlineAggregate", NULL};
  static const char *const share[] = {"addShare", "updateShare", "deleteShare", NULL};
  char symbol[128];
  snprintf(symbol, sizeof symbol, "FilerCache_%s", call);
  void *fn = dlsym(l->handle, symbol);
  if (fn == NULL) {
    printf("updated: %s unavailable\n", call);
    return;
  }
  BRISMStatus status = BRISM_STATUS_INIT;
  ShareInfoFilter filter;
  memset(&filter, 0, sizeof filter);
  int result = 0;
  /* Function pointers from dlsym, copied as the binder does. */
  if (strcmp(call, "addDir") == 0) {
    dir_fn f;
    memcpy(&f, &fn, sizeof f);
    f(filer, a, b, &status);
    result = status.ok ? 0 : 1;
  } else if (is_one_of(call, two)) {
    update2_fn f;
    memcpy(&f, &fn, sizeof f);
    result = f(filer, a, b, &status);
  } else if (is_one_of(call, online)) {
    online_fn f;
    memcpy(&f, &fn, sizeof f);
    result = f(filer, a, b != NULL ? (int32_t)atoi(b) : 1, &status);
  } else if (is_one_of(call, share)) {
    share_fn f;
    memcpy(&f, &fn, sizeof f);
    result = f(filer, a, strcmp(call, "deleteShare") == 0 ? NULL : &filter, &status);
  } else {
    update1_fn f;
    memcpy(&f, &fn, sizeof f);
    result = f(filer, a, &status);
  }
  printf("updated: %s %d%s%s\n", call, result, status.message != NULL ? " " : "",
         status.message != NULL ? status.message : "");
  l->clearBRISMStatus(&status);
}

static int find_filer(const char *id) {
  for (int i = 0; i < opt.nfilers; i++)
    if (strcmp(opt.filers[i].id, id) == 0) return i;
  return -1;
}

/* A configuration command, as a provider calls it; 0 when the line is
   none. */
static int configure(const struct lib *l, Filer **filers, const char *line) {
  char verb[16] = "", id[64] = "", a[256] = "", b[256] = "", c[64] = "";
  unsigned long long size = 0;
  int type = 0, result = -1;
  if (sscanf(line, "%15s %63s %255s", verb, id, a) != 3 || find_filer(id) < 0) return 0;
  Filer *filer = filers[find_filer(id)];
  BRISMStatus status = BRISM_STATUS_INIT;
  if (strcmp(verb, "create") == 0 && sscanf(line, "%*s %*s %*s %255s %llu %63s", b, &size, c) == 3) {
    l->createFlexibleVolume(filer, a, (uint64_t)size, b, strcmp(c, "-") == 0 ? NULL : c, &status);
  } else if (strcmp(verb, "resize") == 0 && sscanf(line, "%*s %*s %*s %llu", &size) == 1) {
    VolumeInfo *cached = l->findVolume(filer, NULL, a, BRISM_VOLUME_ANY, &status);
    l->clearBRISMStatus(&status);
    VolumeInfo bare;
    memset(&bare, 0, sizeof bare);
    bare.name = a;
    l->changeFlexibleVolumeSize(NULL, cached ? cached : &bare, filer, (uint64_t)size, &status);
    l->freeVolume(cached);
  } else if (strcmp(verb, "grow") == 0 && sscanf(line, "%*s %*s %*s %d %llu", &type, &size) == 2) {
    result = l->growLUNFlexibleVolume(NULL, filer, a, type, (uint64_t)size, &status);
  } else {
    return 0;
  }
  printf("configured: ok=%d result=%d message=%s\n", (int)status.ok, result, status.message ? status.message : "-");
  l->clearBRISMStatus(&status);
  return 1;
}

/* The commands of standard input, on the loaded library; 1 when every
   wait was met. */
static int run_commands(const struct lib *l, size_t first_text) {
  Filer *filers[MAX_FILERS];
  int ok = 1;
  for (int i = 0; i < opt.nfilers; i++) filers[i] = make_filer(l, &opt.filers[i]);
  char line[4096];
  while (fgets(line, sizeof line, stdin) != NULL) {
    line[strcspn(line, "\r\n")] = '\0';
    char id[64] = "", kind[64] = "", name[1024] = "", second[1024] = "";
    int count = 0, n = 0;
    if (strcmp(line, "quit") == 0) break;
    if (strcmp(line, "read") == 0) {
      for (int i = 0; i < opt.nfilers; i++)
        if (filers[i] != NULL) inventory_read_all(stdout, opt.filers[i].id, filers[i]);
    } else if (sscanf(line, "read %63s %63s %1023[^\n]", id, kind, name) >= 2 && find_filer(id) >= 0) {
      inventory_read(stdout, id, filers[find_filer(id)], kind, name[0] ? name : NULL);
    } else if (sscanf(line, "wait %d %n", &count, &n) == 1 && n > 0) {
      int seen = wait_text(line + n, first_text, count, opt.ready_timeout);
      printf("%s: %s\n", seen ? "seen" : "missing", line + n);
      ok = ok && seen;
    } else if (strncmp(line, "count ", 6) == 0) {
      printf("count: %d %s\n", count_text(line + 6, first_text), line + 6);
    } else if (sscanf(line, "readwhile %d %63s %63s %n", &count, id, kind, &n) == 3 && n > 0 &&
               find_filer(id) >= 0) {
      struct timespec until = deadline_after(opt.ready_timeout), t;
      int more = 2;
      while (more > 0) {
        inventory_read(stdout, id, filers[find_filer(id)], kind, NULL);
        clock_gettime(CLOCK_MONOTONIC, &t);
        if (wait_text(line + n, first_text, count, 0.01) || t.tv_sec > until.tv_sec) more--;
      }
    } else if (sscanf(line, "settle %63s", id) == 1 && find_filer(id) >= 0) {
      struct timespec until = deadline_after(opt.ready_timeout), t;
      int busy;
      do {
        busy = inventory_in_progress(filers[find_filer(id)]) != 0;
        clock_gettime(CLOCK_MONOTONIC, &t);
        if (busy) await_text(0.005); /* paced by the posted texts */
      } while (busy && t.tv_sec <= until.tv_sec);
      printf("%s: %s\n", busy ? "unsettled" : "settled", id);
    } else if (sscanf(line, "update %63s %63s %1023s %1023s", id, kind, name, second) >= 2 &&
               find_filer(id) >= 0) {
      run_update(l, filers[find_filer(id)], kind, name[0] ? name : NULL, second[0] ? second : NULL);
    } else if (sscanf(line, "loop %63s %63s %d", id, kind, &count) == 3 && find_filer(id) >= 0) {
      for (int k = 0; k < count; k++) inventory_read(stdout, id, filers[find_filer(id)], kind, NULL);
    } else if (!configure(l, filers, line)) {
      printf("unknown: %s\n", line);
    }
    printf("done\n");
    fflush(stdout);
  }
  for (int i = 0; i < opt.nfilers; i++)
    if (filers[i] != NULL) l->freeFiler(filers[i]);
  return ok;
}

/* One load, read and unload; 1 when every bound held. */
static int cycle(int index) {
  int ok = 1;
  volatile int32_t *word = open_ready_word();
  if (word == NULL) {
    fprintf(stderr, "cimhost: cannot create %s: %s\n", opt.shm, strerror(errno));
    return 0;
  }
  size_t first_text;
  pthread_mutex_lock(&log_mu);
  first_text = ntexts;
  pthread_mutex_unlock(&log_mu);

  struct lib l;
  memset(&l, 0, sizeof l);
  double t0 = now_ms();
  l.handle = dlopen(opt.lib, RTLD_NOW | RTLD_LOCAL);
  if (l.handle == NULL) {
    fprintf(stderr, "cimhost: %s\n", dlerror());
    return 0;
  }
  if (!bind_library(&l)) return 0;
  l.setMessageFuncs(on_debug, on_warning);
  char message[512] = "";
  if (l.startBRISMI(message, (int)sizeof message) != 1) {
    printf("start: failed %s\n", message);
    ok = 0;
  }

  struct timespec until = deadline_after(opt.ready_timeout);
  int ready = 0;
  for (;;) {
    ready = *word == 2;
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    if (ready || t.tv_sec > until.tv_sec || (t.tv_sec == until.tv_sec && t.tv_nsec >= until.tv_nsec)) break;
    struct timespec nap = {0, 5 * 1000 * 1000}; /* the server polls its word */
    nanosleep(&nap, NULL);
  }
  double ready_ms = now_ms() - t0;
  if (opt.table)
    printf(ready ? "cache ready after %.0f ms (cycle %d)\n" : "no ready signal within %.0f ms (cycle %d)\n",
           ready_ms, index);
  else
    printf(ready ? "ready: %.0f\n" : "ready: timeout %.0f\n", ready_ms);
  ok = ok && ready;
  for (int i = 0; i < opt.nwaits; i++) {
    int count = 1; /* a text given again waits for one more of it */
    for (int k = 0; k < i; k++) count += strcmp(opt.waits[k], opt.waits[i]) == 0;
    int seen = wait_text(opt.waits[i], first_text, count, opt.ready_timeout);
    printf("%s: %s\n", seen ? "seen" : "missing", opt.waits[i]);
    ok = ok && seen;
  }

  fflush(stdout);
  if (opt.commands) {
    ok = run_commands(&l, first_text) && ok;
  } else {
    struct facts facts[MAX_FILERS];
    for (int i = 0; i < opt.nfilers; i++) {
      Filer *filer = make_filer(&l, &opt.filers[i]);
      if (filer == NULL) return 0;
      read_facts(&l, filer, &facts[i]);
      if (!opt.table) print_keys(&opt.filers[i], &facts[i]);
      if (opt.inventory && !opt.table) inventory_read_all(stdout, opt.filers[i].id, filer);
      if (opt.mirrors) read_mirrors(&l, filer, &opt.filers[i]);
      l.freeFiler(filer);
    }
    if (opt.table) print_table(facts, opt.nfilers);
    for (int i = 0; i < opt.nfilers && opt.table && opt.inventory; i++) {
      Filer *filer = make_filer(&l, &opt.filers[i]);
      if (filer == NULL) return 0;
      inventory_summary(stdout, opt.filers[i].id, filer, 3);
      l.freeFiler(filer);
    }
  }

  double t1 = now_ms();
  dlclose(l.handle);
  double unload_ms = now_ms() - t1;
  if (unload_ms > opt.unload_timeout * 1e3) ok = 0;
  if (!opt.table) printf("unload: %.0f\n", unload_ms);
  munmap((void *)word, 4);
  shm_unlink(opt.shm);
  return ok;
}

static int parse_filer(const char *arg, struct filer_arg *f) {
  char mode[8] = "";
  memset(f, 0, sizeof *f);
  strcpy(f->user, "admin");
  strcpy(f->password, "secret");
  int n = sscanf(arg, "%63[^,],%63[^,],%d,%7[^,],%63[^,],%63s", f->id, f->host, &f->port, mode, f->user,
                 f->password);
  f->cluster = mode[0] == 'c';
  return n >= 4 && (mode[0] == '7' || mode[0] == 'c');
}

int main(int argc, char **argv) {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&log_cv, &attr);
  pthread_condattr_destroy(&attr);

  for (int i = 1; i < argc; i++) {
    const char *a = argv[i], *v = i + 1 < argc ? argv[i + 1] : NULL;
    int flag = strcmp(a, "--table") == 0 || strcmp(a, "--inventory") == 0 || strcmp(a, "--commands") == 0 ||
               strcmp(a, "--mirrors") == 0;
    int takes = v != NULL && !flag;
    if (strcmp(a, "--table") == 0)
      opt.table = 1;
    else if (strcmp(a, "--inventory") == 0)
      opt.inventory = 1;
    else if (strcmp(a, "--commands") == 0)
      opt.commands = 1;
    else if (strcmp(a, "--mirrors") == 0)
      opt.mirrors = 1;
    else if (!takes)
      goto usage;
    else if (strcmp(a, "--lib") == 0)
      opt.lib = v;
    else if (strcmp(a, "--home") == 0)
      opt.home = v;
    else if (strcmp(a, "--shm") == 0)
      opt.shm = v;
    else if (strcmp(a, "--ready-timeout") == 0)
      opt.ready_timeout = atof(v);
    else if (strcmp(a, "--unload-timeout") == 0)
      opt.unload_timeout = atof(v);
    else if (strcmp(a, "--cycles") == 0)
      opt.cycles = atoi(v);
    else if (strcmp(a, "--wait-text") == 0 && opt.nwaits < MAX_WAITS)
      opt.waits[opt.nwaits++] = v;
    else if (strcmp(a, "--filer") == 0 && opt.nfilers < MAX_FILERS) {
      if (!parse_filer(v, &opt.filers[opt.nfilers++])) goto usage;
    } else
      goto usage;
    i += takes;
  }
  if (opt.lib == NULL || opt.home == NULL) goto usage;
  if (opt.nfilers > 0 && !write_filer_list()) {
    fprintf(stderr, "cimhost: cannot write the filer list in %s\n", opt.home);
    return 2;
  }
  setenv("PEGASUS_HOME", opt.home, 1);

  int ok = 1;
  for (int c = 1; c <= opt.cycles; c++) ok = cycle(c) && ok;
  if (!opt.table) {
    pthread_mutex_lock(&log_mu);
    for (size_t i = 0; i < ntexts; i++) {
      const char *channel = texts[i].channel == 'd' ? "debug" : texts[i].channel == 'b' ? "broker" : "warning";
      printf("log: %s|%s|", channel, texts[i].source);
      print_line_escaped(texts[i].line);
      putchar('\n');
    }
    pthread_mutex_unlock(&log_mu);
  }
  for (size_t i = 0; i < ntexts; i++) {
    free(texts[i].source);
    free(texts[i].line);
  }
  free(texts);
  return ok ? 0 : 1;

usage:
  fprintf(stderr, "usage: cimhost --lib PATH --home DIR [--filer ID,HOST,PORT,MODE[,USER,PASSWORD]]... "
                  "[--shm NAME] [--ready-timeout S] [--unload-timeout S] [--wait-text TEXT]... "
                  "[--cycles N] [--table] [--mirrors]\n");
  return 2;
}
