// The quota report of a cluster-mode storage system, and switching quotas
// on or resizing them on the volumes that have quota rules.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quotainfo_internal.h"
#include "records_internal.h"
#include "reply_walk_internal.h"
#include "wbembrismi/devicecontext.h"
#include "wbembrismi/volumeinfo.h"
#include "wbembrismi/wsi_thread.h"

namespace {

using namespace wbr::inv::kapi;

// Fetches the quota report of a cluster-mode storage system and, for a full report, first switches
// on or resizes the quotas of the volumes that have rules. getQuotaInfosKAPI drives both steps:
// activateQuotaOnVolumes matches the volume nodes against the names with rules and calls
// turnQuotaOnAndResize, then getQuotasCMode pages through the report and turns records into lines.
// Failures in the status stop the run, while a refused quota call is just posted as debug text and
// the next volume gets its turn.
constexpr const char* kSource = "QuotaInfo:";
constexpr int kMaxPolls = 20;
// Counts the first send too, so callQuotaKAPI waits at most 9 times.
constexpr int kMaxJobSends = 10;
// Length in characters, without the closing null.
constexpr std::size_t kTargetMax = 511;

void free_quotas(WSIList* list) noexcept { WSIList_free(list, wbr::inv::free_as<QuotaInfo, freeQuotaInfo>); }
using QuotaList = wbr::Owner<WSIList, free_quotas>;

// Debug text of source "QuotaInfo:" naming the volume (never a format).
void post_about(const char* format, const char* volume) noexcept {
  char text[255];
  std::snprintf(text, sizeof text, format, volume != nullptr ? volume : "");
  postDebugMessage(kSource, text);
}

// Leaves the status alone, so a volume whose quota call is refused does not stop
// activateQuotaOnVolumes.
void post_failure(vq_elem* reply, Filer* filer) noexcept {
  Text text(getErrorWithIP(reply, connection_of(filer)));
  if (text) postDebugMessage(kSource, text.get());
}

// A request with its "volume" child; empty with the step's failure text.
Elem volume_request(const char* api, const char* volume, BRISMStatus* status) noexcept {
  char text[128];
  Elem request(createElement(api));
  if (!request) {
    std::snprintf(text, sizeof text, "QuotaInfo: Failed to create '%s' api", api);
    setBRISMStatus(status, 0, text);
    return Elem();
  }
  if (addStringElement(request.get(), "volume", volume) == nullptr) {
    std::snprintf(text, sizeof text, "QuotaInfo: Failed to add 'volume' parameter to %s API", api);
    setBRISMStatus(status, 0, text);
    return Elem();
  }
  return request;
}

// Asks for just the two fields that resize_ended reads. The result is empty, with the failure in
// the status, when any step fails.
Elem job_request(long long job, BRISMStatus* status) noexcept {
  static const char* const kFields[] = {"job-state", "job-completion", nullptr};
  Elem request(createElement("job-get"));
  if (!request) {
    setBRISMStatus(status, 0, "QuotaInfo: Failed to create 'job-get' api");
    return Elem();
  }
  addDesiredAttributes(request.get(), "job-info", kFields, status);
  if (checkStatus(status) != 0) return Elem();
  // Room enough for any 64-bit number, which takes at most 20 characters with its sign.
  char id[32];
  std::snprintf(id, sizeof id, "%lld", job);
  if (addStringElement(request.get(), "job-id", id) == nullptr) {
    setBRISMStatus(status, 0, "QuotaInfo: Failed to add 'job-id' parameter to job-get API");
    return Elem();
  }
  return request;
}

// The "result-jobid" as a signed 64-bit number; 0 when absent or not one.
long long job_id(vq_elem* reply) noexcept {
  const char* text = getStringElement(reply, "result-jobid");
  if (text == nullptr) return 0;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an older error would make
  // a good id look bad.
  errno = 0;
  const long long id = std::strtoll(text, &end, 10);
  // No digits at all leaves end at text and gives 0; "12abc" still gives 12. The caller takes 0 as
  // no job.
  return errno == 0 && end != text ? id : 0;
}

// Ignores case; a NULL text equals nothing.
bool equals(const char* text, const char* word) noexcept { return text != nullptr && strcasecmp(text, word) == 0; }

// Whether a quota-on poll shows the end: quotas on.
bool quota_on_ended(vq_elem* reply, const char* volume) noexcept {
  const char* state = getStringElement(reply, "status");
  // A missing status is posted but does not end the polling, as a later reply may have it.
  if (state == nullptr) {
    post_about("Cannot retrieve status for quota-on job on volume %s", volume);
    return false;
  }
  return equals(state, "on");
}

// Whether a resize poll shows the end of the job. The completion text is
// read where the outcome depends on it: jobs that failed may have none.
bool resize_ended(vq_elem* reply, const char* volume) noexcept {
  vq_elem* info = getChildElement(getChildElement(reply, "attributes"), "job-info");
  const char* state = getStringElement(info, "job-state");
  if (state == nullptr) {
    post_about("Cannot retrieve status for quota-resize job on volume %s", volume);
    return false;
  }
  if (equals(state, "success")) {
    const char* completion = getStringElement(info, "job-completion");
    if (completion == nullptr) {
      post_about("Cannot retrieve Job completion for quota-resize job on volume %s", volume);
      return false;
    }
    // The state "success" is not enough: with any other completion text the polling goes on.
    return equals(completion, "Successful");
  }
  // A failed job ends the polling too, but the status stays as it was, so the remaining volumes
  // are still handled.
  for (const char* failed : {"quit", "failure", "error", "dead"}) {
    if (equals(state, failed)) {
      post_about("quota-resize job for volume %s went in one of these states, 'quit', 'failure', 'error', 'dead'",
                 volume);
      return true;
    }
  }
  if (equals(state, "dormant")) {
    post_about("quota-resize job for volume %s is in dormant state", volume);
    return true;
  }
  // Any other state means the job is still under way.
  return false;
}

// Polls until ended() says so, a poll fails, or 20 polls have shown no end.
template <class Ended>
void poll(Filer* filer, vq_elem* request, const char* volume, const char* gave_up, BRISMStatus* status,
          Ended ended) noexcept {
  for (int n = 1; n <= kMaxPolls; ++n) {
    Elem reply = send(connection_of(filer), request);
    // Unlike a refused quota call, a failed poll goes into the status and so stops the walk over
    // the volumes.
    if (!passed(reply.get())) {
      setErrorBRISMI(status, reply.get(), connection_of(filer));
      return;
    }
    if (ended(reply.get(), volume)) return;
    // The wait grows with the poll number: 1, 2, 3 and so on up to 20 seconds, 210 seconds in all
    // before giving up.
    waitSeconds(n);
  }
  post_about(gave_up, volume);
}

// The target without its parenthesised part, cut as strtok_r cuts it with
// "(" then ")"; NULL when there is no part inside the parentheses.
char* cut_target(const char* target, bool* no_memory) noexcept {
  *no_memory = false;
  // strtok_r writes into the text it cuts, so it works on a copy and the record stays intact.
  Text copy(wsistrdup(target));
  if (!copy) {
    *no_memory = true;
    return nullptr;
  }
  if (std::strchr(copy.get(), '(') == nullptr) return copy.release();
  char* save = nullptr;
  // "/vol/v1(tree)/x" is cut into "/vol/v1", "tree" and "/x", and the result is "/vol/v1/x". In
  // "a()" the second cut finds nothing, so NULL comes back. The same happens with "(b)c", because
  // strtok_r skips the leading parenthesis and takes "b)c" as the first part.
  const char* first = strtok_r(copy.get(), "(", &save);
  const char* second = first != nullptr ? strtok_r(nullptr, ")", &save) : nullptr;
  if (second == nullptr) return nullptr;
  // With no delimiters this takes all that is left, or NULL when nothing follows the closing
  // parenthesis.
  const char* third = strtok_r(nullptr, "", &save);
  char* cut = wbr::inv::concat({first, third});
  if (cut == nullptr) {
    *no_memory = true;
    return nullptr;
  }
  if (std::strlen(cut) > kTargetMax) cut[kTargetMax] = '\0';
  return cut;
}

}  // namespace

void addQuota(vq_elem* record, WSIList* list, BRISMStatus* status) noexcept {
  bool no_memory = false;
  Text target(cut_target(getStringElement(record, "quota-target"), &no_memory));
  if (!target) {
    // The flag tells the two empty results apart: lack of memory is a failure, while a target
    // without text in its parentheses is passed over.
    if (no_memory) setBRISMStatusMemory(status);
    return;
  }
  QuotaInfo* line = newQuotaInfo(
      target.get(), getStringElement(record, "volume"), getStringElement(record, "tree"),
      getStringElement(record, "disk-limit"), getStringElement(record, "disk-used"),
      getStringElement(record, "file-limit"), getStringElement(record, "files-used"),
      getStringElement(record, "quota-type"), getStringElement(record, "soft-disk-limit"),
      getStringElement(record, "soft-file-limit"));
  // All ten texts are there, so only memory can stop the line; a report
  // that silently lost a line would pass for a whole one.
  if (line == nullptr) {
    setBRISMStatusMemory(status);
    return;
  }
  append_or_free<QuotaInfo, freeQuotaInfo>(list, line, status);
}

void getQuotasCModeResults(vq_elem* record, WSIList* list, BRISMStatus* status) noexcept {
  static const char* const kFields[] = {"quota-target", "volume",    "tree",       "disk-limit",      "disk-used",
                                        "file-limit",   "files-used", "quota-type", "soft-disk-limit", "soft-file-limit"};
  // A record that lacks any of the ten is skipped without a failure. This check is also what lets
  // addQuota take a NULL line as lack of memory.
  for (const char* field : kFields) {
    if (getStringElement(record, field) == nullptr) return;
  }
  addQuota(record, list, status);
}

vq_elem* callQuotaKAPI(Filer* filer, vq_elem* request) noexcept {
  for (int sends = 1;; ++sends) {
    vq_elem* reply = invokeServerElement(connection_of(filer), request);
    // A NULL filer or one outside cluster mode gets a single send. The last allowed send returns
    // its reply whatever it says, which is what ends the loop.
    if (filer == nullptr || filer->clusterMode == 0 || passed(reply) || sends == kMaxJobSends) return reply;
    const char* reason = getResultErrorString(reply);
    if (reason == nullptr || std::strstr(reason, "Failed to load job") == nullptr ||
        std::strstr(reason, "Job exists") == nullptr)
      return reply;
    // This reply is dropped because another one follows; just the returned reply is left for the
    // caller to free.
    freeElement(reply);
    waitSeconds(1);
  }
}

WSIList* getQuotaVolumeEntries(Filer* filer, BRISMStatus* status) noexcept {
  static const char* const kFields[] = {"volume", nullptr};
  wbr::Owner<WSIList, wbr::inv::free_text_list> names(WSIList_new());
  if (!names) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  const Listing listing{"quota-list-entries-iter", "Insufficient memory", "quota-entry", kFields, nullptr, nullptr,
                        nullptr};
  // Compared with the previous name alone, so just neighbours are merged: v1, v1, v2, v1 gives v1,
  // v2, v1.
  const char* last = nullptr;
  each_record(connection_of(filer), listing, status, [&](vq_elem* record) {
    const char* volume = getStringElement(record, "volume");
    if (volume == nullptr || (last != nullptr && std::strcmp(volume, last) == 0)) return true;
    char* copy = wsistrdup(volume);
    if (copy == nullptr || WSIList_append(names.get(), copy) == 0) {
      wsifree(copy);
      setBRISMStatusMemory(status);
      return false;
    }
    // Points to the list's copy and not to the record's text, so it does not depend on how long
    // the record lives.
    last = copy;
    return true;
  });
  // A part-filled list is dropped, as volumes missing from it would look like volumes without
  // rules.
  if (checkStatus(status) != 0) return nullptr;
  return names.release();
}

int doesVolumeHaveQuotas(const char* volume, WSIList* names) noexcept {
  if (volume == nullptr) return 0;
  for (WSIListNode* n = WSIList_getFirst(names); n != nullptr; n = WSIList_getNext(n)) {
    const char* name = static_cast<const char*>(WSIList_getElement(n));
    // Case counts here, and the first match ends the search, so names listed twice do no harm.
    if (name != nullptr && std::strcmp(name, volume) == 0) return 1;
  }
  return 0;
}

void activateQuotaOnVolumes(Filer* filer, FilerDevices* devices, BRISMStatus* status) noexcept {
  wbr::Owner<WSIList, wbr::inv::free_text_list> names(getQuotaVolumeEntries(filer, status));
  if (!names || devices == nullptr) return;
  DeviceNodeList* volumes = devices->lists[DEVICE_KIND_VOLUME];
  // The status is tested before each volume, so a failure on one leaves those after it untouched.
  for (WSIList* at = DeviceNodeList_getFirst(volumes); at != nullptr && checkStatus(status) == 0;
       at = DeviceNodeList_getNext(volumes, at)) {
    DeviceNode* node = DeviceNodeList_getElement(at);
    if (node == nullptr || node->type != DEVICE_KIND_VOLUME || node->data == nullptr) continue;
    const char* name = static_cast<const VolumeInfo*>(node->data)->name;
    if (doesVolumeHaveQuotas(name, names.get()) == 1) turnQuotaOnAndResize(filer, name, status);
  }
}

void getQuotasCMode(Filer* filer, const char* path, FilerDevices* devices, WSIList* list,
                    BRISMStatus* status) noexcept {
  // The root volume name is a precondition; it is not part of the request.
  if (devices == nullptr || devices->rootVolumeName == nullptr) {
    setBRISMStatus(status, 0, "Unable to retrieve root volume");
    return;
  }
  Elem request(createElement("quota-report-iter"));
  if (!request) {
    setBRISMStatus(status, 0, "Unable to create 'quota-report-iter' api");
    return;
  }
  // Without a path the request asks for the whole report.
  if (path != nullptr && addStringElement(request.get(), "path", path) == nullptr) {
    setBRISMStatus(status, 0, "failed to add path to 'quota-report-iter'");
    return;
  }
  VqServerInfo* connection = connection_of(filer);
  wbr::Owner<CModeKAPIIter, freeCModeKAPIIter> it(newCModeKAPIIter(connection, request.get(), 1000, status));
  // The iterator does not change in the loop, so the condition just covers one that could not be
  // created; the breaks end the loop.
  while (it) {
    vq_elem* record = getNextCModeKAPIIter(it.get(), status);
    if (record == nullptr) break;
    if (!passed(it->lastReply)) {
      setErrorBRISMI(status, it->lastReply, connection);
      break;
    }
    getQuotasCModeResults(record, list, status);
    if (checkStatus(status) != 0) break;
  }
}

extern "C" {

// Asks for the quota status first: quotas that are on are resized through a job that is polled to
// its end, otherwise they are switched on and the status is polled until it says so. It can block
// for minutes. Requests that cannot be built and failed polls go into the status; refused calls
// and missing job ids are just posted.
void turnQuotaOnAndResize(Filer* filer, const char* volume, BRISMStatus* status) noexcept {
  Elem ask = volume_request("quota-status", volume, status);
  if (!ask) return;
  Elem state(callQuotaKAPI(filer, ask.get()));
  if (!passed(state.get())) {
    post_failure(state.get(), filer);
    return;
  }
  if (equals(getStringElement(state.get(), "status"), "on")) {
    Elem resize = volume_request("quota-resize", volume, status);
    if (!resize) return;
    Elem reply(callQuotaKAPI(filer, resize.get()));
    if (!passed(reply.get())) {
      post_failure(reply.get(), filer);
      return;
    }
    const long long job = job_id(reply.get());
    if (job == 0) {
      post_about("quota-resize for volume %s returned no job id", volume);
      return;
    }
    Elem request = job_request(job, status);
    if (!request) return;
    // The same job request is sent on every poll, so it has to stay alive until poll returns.
    poll(filer, request.get(), volume, "Quota rules were not resized for volume %s", status, resize_ended);
    return;
  }
  Elem on = volume_request("quota-on", volume, status);
  if (!on) return;
  Elem reply(callQuotaKAPI(filer, on.get()));
  if (!passed(reply.get())) post_failure(reply.get(), filer);
  // Sends the status request from the start again, and does so even after a refused quota-on,
  // whose failure was just posted.
  poll(filer, ask.get(), volume, "Quota was not turned on for volume %s", status, quota_on_ended);
}

WSIList* getQuotaInfosKAPI(Filer* filer, const char* path, FilerDevices* devices, BRISMStatus* status) noexcept {
  if (filer == nullptr) return nullptr;
  QuotaList list(WSIList_new());
  if (!list) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  // Outside cluster mode the result is an empty list, which differs from the NULL of a failure.
  if (filer->clusterMode == 0) return list.release();
  // Done before the report is read, and just for a full one; a call with a path changes nothing on
  // the storage system.
  if (path == nullptr) activateQuotaOnVolumes(filer, devices, status);
  // A failed activation means no report at all, and the owner frees the empty list.
  if (checkStatus(status) != 0) return nullptr;
  getQuotasCMode(filer, path, devices, list.get(), status);
  if (checkStatus(status) != 0) return nullptr;
  return list.release();
}

}  // extern "C"
