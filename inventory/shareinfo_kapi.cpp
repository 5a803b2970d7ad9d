// The CIFS shares, their access lists and the NFS exports of a storage
// system, read from its 7-mode iterators or its cluster-mode listings.
#include "igroupinfo_kapi_internal.h"
#include "wbembrismi/cli.h"
#include "wbembrismi/devicecontext.h"
#include "wbembrismi/filer.h"
#include "wbembrismi/shareinfo.h"

using namespace wbr::inv::kapi;

namespace {

// Reads shares from the storage system itself. getShareInfosKAPI packs connection, name filter,
// list and status into one Read, then runs up to three steps: the CIFS shares, their access lists
// and, outside cluster mode, the NFS exports. The order matters, because access entries are
// attached to records that the share step has already put into the list. Failures travel in the
// shared status, so ok(r) is tested between the steps, and a failure left at the end discards the
// whole list.
struct Read {
  Filer* filer;
  VqServerInfo* connection;
  const char* shareName;  // the filter's, or NULL
  WSIList* shares;
  BRISMStatus* status;
};

bool ok(const Read& r) noexcept { return checkStatus(r.status) == 0; }

// "-iter-next" with the tag and a page of 1000; empty when it cannot be made.
Elem iter_next_request(const char* api, const char* tag) noexcept {
  Elem request = request_with(api, "tag", tag);
  // A request without its page size is dropped whole, so the callers need to test only for an
  // empty Elem.
  if (request && addIntElement(request.get(), "maximum", 1000) == nullptr) request.reset();
  return request;
}

// Closes a 7-mode iterator; the reply is not read.
void iter_end(const Read& r, const char* api, const char* tag) noexcept {
  // A close request that cannot be built is passed over without touching the status, so it cannot
  // spoil shares already read.
  Elem request = request_with(api, "tag", tag);
  if (request) send(r.connection, request.get());
}

// ---- 7-mode CIFS shares ----

void read_cifs_page(const Read& r, vq_elem* reply) noexcept {
  Iter it(createIterator(getChildElement(reply, "cifs-shares")));
  if (!it) {
    setBRISMStatusMemory(r.status);
    return;
  }
  while (vq_elem* entry = getNextElement(it.get())) {
    const char* name = getStringElement(entry, "share-name");
    // An entry without a name ends the read as a failure, whereas cifs_shares_cmode passes over
    // such a record. The mount point is not tested here.
    if (name == nullptr || addShare(BRISM_SHARE_CIFS, getStringElement(entry, "mount-point"), name, r.shares) != 1) {
      setBRISMStatusMemory(r.status);
      return;
    }
  }
}

// The listing takes three calls: start returns a tag, next is repeated with that tag, and end
// closes the iterator.
void cifs_shares_7mode(const Read& r) noexcept {
  Elem start = request_with("cifs-share-list-iter-start", "share-name", r.shareName);
  if (!start) {
    setBRISMStatus(r.status, 0, "Failed to create API 'cifs-share-list-iter-start'");
    return;
  }
  Elem started = send(r.connection, start.get());
  if (!passed(started.get())) {
    const int err = getResultErrorNum(started.get());
    // CIFS not set up or switched off: no shares.
    if (err != 13008 && err != 13200 && err != 13201) setErrorBRISMI(r.status, started.get(), r.connection);
    return;
  }
  // The tag points into the reply held by started, which therefore has to live until iter_end has
  // used it. A reply without a tag counts as no shares.
  const char* tag = getStringElement(started.get(), "tag");
  if (tag == nullptr) return;
  for (;;) {
    Elem next = iter_next_request("cifs-share-list-iter-next", tag);
    if (!next) {
      setBRISMStatus(r.status, 0, "Failed to create API 'cifs-share-list-iter-next'");
      break;
    }
    Elem page = send(r.connection, next.get());
    if (!passed(page.get())) {
      setErrorBRISMI(r.status, page.get(), r.connection);
      break;
    }
    read_cifs_page(r, page.get());
    // The end shows as a page with zero records: 2500 shares sent in full pages take 1000, 1000,
    // 500 and then an empty page. A missing count reads as 0, so the loop cannot run on without
    // one.
    if (!ok(r) || getIntElement(page.get(), "records", 0) == 0) break;
  }
  // The breaks above lead here as well, so an iterator that was started is closed after a failed
  // page too.
  iter_end(r, "cifs-share-list-iter-end", tag);
}

// ---- 7-mode access lists ----

// The entries of one share's "user-acl-info"; false when the read must end.
bool add_acl_entries(const Read& r, ShareInfo* share, vq_elem* users) noexcept {
  Iter it(createIterator(users));
  if (!it) {
    setBRISMStatus(r.status, 0, "Failed to locate access-rights iter");
    return false;
  }
  while (vq_elem* entry = getNextElement(it.get())) {
    const char* qualified = getStringElement(entry, "user-name");
    if (qualified == nullptr) continue;
    const char* rights = getStringElement(entry, "access-rights");
    // An entry without a user was skipped above, but a user without rights ends the whole read, as
    // the access list would otherwise be incomplete without notice.
    if (rights == nullptr) {
      setBRISMStatus(r.status, 0, "Unable to retrieve access-rights field");
      return false;
    }
    char* user_raw = nullptr;
    char* domain_raw = nullptr;
    parseACLUserName(qualified, &user_raw, &domain_raw, r.status);
    // The raw texts get their owners before the status is tested, so both returns below free them.
    Text user(user_raw), domain(domain_raw);
    if (!ok(r)) return false;
    addACLToShareInfo(share, user.get(), domain.get(), rights, r.status);
    if (!ok(r)) return false;
  }
  return true;
}

void read_acl_page(const Read& r, vq_elem* reply) noexcept {
  vq_elem* acls = getChildElement(reply, "cifs-share-acls");
  if (acls == nullptr) return;
  Iter it(createIterator(acls));
  if (!it) {
    setBRISMStatus(r.status, 0, "Failed to create cifs-share-acls iterator");
    return;
  }
  while (vq_elem* entry = getNextElement(it.get())) {
    vq_elem* users = getChildElement(entry, "user-acl-info");
    if (users == nullptr) continue;
    const char* name = getStringElement(entry, "share-name");
    // The name may stand on the entry or inside its "user-acl-info", and the entry's own comes
    // first.
    if (name == nullptr) name = getStringElement(users, "share-name");
    if (name == nullptr) {
      setBRISMStatus(r.status, 0, "Failed to retrieve share-name");
      return;
    }
    // The start request already carries the name filter; it is applied again here to what the
    // reply holds.
    if (passesStringFilter(r.shareName, name) != 1) continue;
    // A share made between the two listings has no record yet: skip it.
    ShareInfo* share = findShareInfoInList(r.shares, name);
    if (share == nullptr) continue;
    if (!add_acl_entries(r, share, users)) return;
  }
}

// Starts the access-list iterator: its reply, or empty with the failure
// recorded.
Elem start_acl_iter(const Read& r) noexcept {
  // Each failure in here comes back as an empty Elem, which acls_7mode takes as its cue to use the
  // command line instead.
  Elem start(createElement("cifs-share-acl-list-iter-start"));
  if (!start) {
    setBRISMStatus(r.status, 0, "Failed to create the cifs session start API ");
    return Elem();
  }
  if (r.shareName != nullptr && addStringElement(start.get(), "share-name", r.shareName) == nullptr) {
    setBRISMStatus(r.status, 0, "Failed to create API 'cifs-share-acl-list-iter-start'");
    return Elem();
  }
  Elem reply = send(r.connection, start.get());
  if (!passed(reply.get())) {
    setErrorBRISMI(r.status, reply.get(), r.connection);
    return Elem();
  }
  // The tag is tested here, so acls_7mode can read it from the returned reply without another
  // check.
  if (getStringElement(reply.get(), "tag") == nullptr) {
    setBRISMStatus(r.status, 0, "failed to find cifs-share-acl \t\t\titeration tag");
    return Elem();
  }
  return reply;
}

void acls_7mode(const Read& r) noexcept {
  Elem started = start_acl_iter(r);
  if (!started) {
    // Without the iterator the command line still lists the entries.
    clearBRISMStatus(r.status);
    // The failure of the iterator had to be cleared first: left in the status, it would make
    // getShareInfosKAPI discard the shares already listed. From here on the status tells only how
    // the command line did.
    getShareACLInfoCLI(r.status, r.shareName, r.shares, r.filer);
    return;
  }
  const char* tag = getStringElement(started.get(), "tag");
  for (;;) {
    Elem next = iter_next_request("cifs-share-acl-list-iter-next", tag);
    if (!next) {
      setBRISMStatus(r.status, 0, "Failed to cifs-share-acl-list-iter-next API");
      break;
    }
    Elem page = send(r.connection, next.get());
    if (!passed(page.get())) {
      setErrorBRISMI(r.status, page.get(), r.connection);
      break;
    }
    // Unlike in the share listing, an empty page is recognised before it is read.
    if (getIntElement(page.get(), "records", 0) == 0) break;
    read_acl_page(r, page.get());
    if (!ok(r)) break;
  }
  Elem end = request_with("cifs-share-acl-list-iter-end", "tag", tag);
  if (!end) {
    // A failure from the loop is the one worth reporting, so this text is set only when the loop
    // ended well.
    if (ok(r)) setBRISMStatus(r.status, 0, "Failed to cifs-share-acl-list-iter-end API");
    return;
  }
  send(r.connection, end.get());
}

// ---- 7-mode NFS exports ----

void nfs_exports(const Read& r) noexcept {
  // The share name filter goes out as a path, because an NFS share is recorded below with its path
  // as its name.
  Elem request = request_with("nfs-exportfs-list-rules", "pathname", r.shareName);
  if (!request) {
    setBRISMStatus(r.status, 0, "Failed to create API 'nfs-exportfs-list-rules'");
    return;
  }
  Elem reply = send(r.connection, request.get());
  if (!passed(reply.get())) {
    // NFS switched off: no exports.
    if (getResultErrorNum(reply.get()) != 13008) setErrorBRISMI(r.status, reply.get(), r.connection);
    return;
  }
  Iter it(createIterator(getChildElement(reply.get(), "rules")));
  if (!it) {
    setBRISMStatusMemory(r.status);
    return;
  }
  while (vq_elem* rule = getNextElement(it.get())) {
    const char* path = getStringElement(rule, "pathname");
    // A rule without a path is recorded as the export of "/", under that name too.
    if (path == nullptr) path = "/";
    if (addShare(BRISM_SHARE_NFS, path, path, r.shares) != 1) {
      setBRISMStatusMemory(r.status);
      return;
    }
  }
}

// ---- Cluster mode ----

void cifs_shares_cmode(const Read& r, FilerDevices* devices) noexcept {
  // Without a known root volume nothing is asked of the system, and the failure set here makes
  // getShareInfosKAPI return NULL.
  if (devices == nullptr || devices->rootVolumeName == nullptr) {
    setBRISMStatus(r.status, 0, "Unable to retrieve root volume");
    return;
  }
  static const char* const kFields[] = {"path", "share-name", "volume", nullptr};
  // The initialisers go by position: the request, the text for a request that cannot be made, the
  // record name and the wanted fields, then the filter's field, its value and the text for a
  // filter that cannot be added.
  const Listing listing{"cifs-share-get-iter", "Unable to create 'cifs-share-get-iter' api", "cifs-share", kFields,
                        "share-name", r.shareName, "failed to add share-name to 'cifs-share-get-iter'"};
  each_record(r.connection, listing, r.status, [&](vq_elem* record) {
    const char* path = getStringElement(record, "path");
    const char* name = getStringElement(record, "share-name");
    // The volume is not stored, but a record without one is passed over just like a record without
    // path or name. The callback returns false only after it has set a failure.
    if (path == nullptr || name == nullptr || getStringElement(record, "volume") == nullptr) return true;
    if (addShare(BRISM_SHARE_CIFS, path, name, r.shares) == 1) return true;
    setBRISMStatusMemory(r.status);
    return false;
  });
}

void acls_cmode(const Read& r) noexcept {
  static const char* const kFields[] = {"share", "permission", "user-or-group", nullptr};
  const Listing listing{"cifs-share-access-control-get-iter",
                        "Unable to create 'cifs-share-access-control-get-iter' api",
                        "cifs-share-access-control",
                        kFields,
                        "share",
                        r.shareName,
                        "failed to add share to 'cifs-share-access-control'"};
  each_record(r.connection, listing, r.status, [&](vq_elem* record) {
    const char* name = getStringElement(record, "share");
    const char* permission = getStringElement(record, "permission");
    const char* qualified = getStringElement(record, "user-or-group");
    if (name == nullptr || permission == nullptr || qualified == nullptr) return true;
    char* user_raw = nullptr;
    char* domain_raw = nullptr;
    parseACLUserName(qualified, &user_raw, &domain_raw, r.status);
    Text user(user_raw), domain(domain_raw);
    // The account is parsed before its share is looked up, so a user name with a colon ends the
    // read even when the share is not in the list.
    if (!ok(r)) return false;
    ShareInfo* share = findShareInfoInList(r.shares, name);
    // A share that has no record is skipped and the listing goes on.
    if (share == nullptr) return true;
    addACLToShareInfo(share, user.get(), domain.get(), permission, r.status);
    return ok(r);
  });
}

void free_share(void* share) noexcept { freeShareInfo(static_cast<ShareInfo*>(share)); }

}  // namespace

// Returns a list that the caller frees, empty when there are no shares, or NULL with the status
// failed. Without a filter both protocols are read.
extern "C" WSIList* getShareInfosKAPI(Filer* filer, const ShareInfoFilter* filter, FilerDevices* devices,
                                      BRISMStatus* status) noexcept {
  WSIList* shares = WSIList_new();
  if (shares == nullptr) {
    setBRISMStatusMemory(status);
    return nullptr;
  }
  const Read r{filer, filer != nullptr ? filer->connection : nullptr, filter != nullptr ? filter->shareName : nullptr,
               shares, status};
  const int32_t type = filter != nullptr ? filter->type : BRISM_SHARE_ANY;
  const bool cluster = filer != nullptr && filer->clusterMode != 0;
  if (type != BRISM_SHARE_NFS) {
    if (cluster)
      cifs_shares_cmode(r, devices);
    else
      cifs_shares_7mode(r);
    if (ok(r)) {
      if (cluster)
        acls_cmode(r);
      else
        acls_7mode(r);
    }
  }
  // Exports are read only outside cluster mode, and not after a failure, since the list would be
  // discarded anyway.
  if (type != BRISM_SHARE_CIFS && !cluster && ok(r)) nfs_exports(r);
  if (!ok(r)) {
    WSIList_free(shares, free_share);
    return nullptr;
  }
  return shares;
}
