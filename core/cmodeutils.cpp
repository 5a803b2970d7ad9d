// Cluster-mode list requests: their builders and the paging iterator.
#include "wbembrismi/cmodeutils.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <array>

#include "wbembrismi/brism_status.h"
#include "wbembrismi/brism_utils.h"
#include "wbembrismi/brismi.h"
#include "wbr/owner.h"

namespace {

using ElemOwner = wbr::Owner<vq_elem, freeElement>;

// A NULL status counts as not failed, so a caller that passes none still gets the work done and
// learns of a failure only from the return value.
bool failed(const BRISMStatus* status) { return status != nullptr && status->ok == 0; }

// A message of at most 256 bytes naming the request.
std::array<char, 256> about(const char* format, const char* name) {
  // Returned by value, so the pointer a caller takes with data() is good only until the end of
  // that full expression.
  std::array<char, 256> text;
  snprintf(text.data(), text.size(), format, name);
  return text;
}

// Sets the child's text, adding the child when the element has none.
bool put_child(vq_elem* parent, const char* name, const char* text) {
  // The existing child is overwritten because one request is sent for page after page; adding
  // instead would pile up a second "tag" or "max-records".
  if (vq_elem* child = getChildElement(parent, name)) return setElementContent(child, text) == 1;
  return addStringElement(parent, name, text) != nullptr;
}

bool put_count(vq_elem* parent, const char* name, int count) {
  // Room for any 32-bit int: -2147483648 takes 11 characters and the terminator.
  char text[16];
  snprintf(text, sizeof text, "%d", count);
  return put_child(parent, name, text);
}

bool is_child_marker(const char* entry) { return entry != nullptr && strcasecmp(entry, "_haschild") == 0; }

// Sends the current page; false when a failure went into the status.
bool invoke_page(CModeKAPIIter* it, BRISMStatus* status) {
  // The iterator goes before the reply whose list it walks. Both pointers are cleared at once,
  // because each early return below leaves the object to freeCModeKAPIIter, which would otherwise
  // free them again.
  releaseIterator(it->records);
  it->records = nullptr;
  freeElement(it->lastReply);
  it->lastReply = nullptr;
  // On the first page nextTag is still NULL, so a tag the request already carries goes out
  // unchanged.
  if (it->nextTag != nullptr && !put_child(it->request, "tag", it->nextTag)) {
    setBRISMStatus(status, 0, "Failed to add tag to API");
    return false;
  }
  it->lastReply = invokeServerElement(it->connection, it->request);
  if (it->lastReply == nullptr) {
    setBRISMStatus(status, 0, "Insufficient memory");
    return false;
  }
  if (!checkResultStatus(it->lastReply)) return true;  // tag and request stay as they were

  // An empty page is not the end; only a missing next-tag is. If tag "A" brings no records and
  // next-tag "B", the read goes on with "B"; if it brings "A" again, the check below ends it.
  vq_elem* list = getChildElement(it->lastReply, "attributes-list");
  bool has_records = list != nullptr && elementHasChildren(list) == 1;
  const char* next = getStringElement(it->lastReply, "next-tag");
  // A peer that answers an empty page with the tag it was sent would keep
  // the read going for ever.
  if (!has_records && next != nullptr && it->nextTag != nullptr && strcmp(next, it->nextTag) == 0) {
    setBRISMStatus(status, 0, "Empty page returned the tag it was sent");
    return false;
  }
  // The text belongs to lastReply, which the next page request frees, so the iterator keeps its
  // own copy. The old tag is dropped only once the copy exists; without a next-tag it becomes
  // NULL, which ends the paging.
  char* copy = next != nullptr ? wsistrdup(next) : nullptr;
  if (next != nullptr && copy == nullptr) {
    setBRISMStatus(status, 0, "Insufficient memory");
    return false;
  }
  wsifree(it->nextTag);
  it->nextTag = copy;
  if (has_records && (it->records = createIterator(list)) == nullptr) {
    setBRISMStatus(status, 0, "Insufficient memory");
    return false;
  }
  return true;
}

// Builds name > one empty element per field; NULL with the failure texts of
// the caller's kind.
struct FieldTexts {
  const char* create_group;
  const char* create_field;
  const char* add_field;
};

// The list ends with NULL and the caller owns the result. With child_markers, {"a", "_haschild",
// "b", NULL} gives the group the fields a and b, with _haschild placed inside a; without it, all
// three become siblings.
vq_elem* field_group(const char* name, const char* const* fields, bool child_markers, const FieldTexts& texts,
                     BRISMStatus* status) {
  ElemOwner group(createElement(name));
  if (group == nullptr) {
    setBRISMStatus(status, 0, texts.create_group);
    return nullptr;
  }
  for (const char* const* f = fields; *f != nullptr; ++f) {
    ElemOwner field(createElement(*f));
    if (field == nullptr) {
      setBRISMStatus(status, 0, texts.create_field);
      return nullptr;
    }
    // Reading f[1] stays within the list: *f is not the terminator, so f[1] is at worst the
    // closing NULL, which is_child_marker rejects.
    if (child_markers && is_child_marker(f[1])) {
      ++f;
      ElemOwner marker(createElement(*f));
      if (marker == nullptr || addChildElement(field.get(), marker.get()) == nullptr) {
        setBRISMStatus(status, 0, texts.create_field);
        return nullptr;
      }
      marker.release();
    }
    if (addChildElement(group.get(), field.get()) == nullptr) {
      setBRISMStatus(status, 0, texts.add_field);
      return nullptr;
    }
    // Ownership passes to the parent only after a successful add; until then an early return frees
    // the element through its owner.
    field.release();
  }
  return group.release();
}

}  // namespace

extern "C" {

// The iterator borrows connection and request: both must outlive it, and the caller still frees
// them. The request is changed here and again on each page that sends a tag.
CModeKAPIIter* newCModeKAPIIter(VqServerInfo* connection, vq_elem* request, int perPage,
                                BRISMStatus* status) noexcept {
  if (request == nullptr || perPage <= 0 || failed(status)) return nullptr;
  // Zeroed memory matters: started at 0 triggers the first request, and the NULL pointers let
  // freeCModeKAPIIter run on a half-built object.
  wbr::Owner<CModeKAPIIter, freeCModeKAPIIter> it(static_cast<CModeKAPIIter*>(wsicalloc(1, sizeof(CModeKAPIIter))));
  // Replaced, never added twice: a request from createCModeGetIterElement
  // may already carry one.
  if (it == nullptr || !put_count(request, "max-records", perPage)) {
    setBRISMStatus(status, 0, "Insufficient memory");
    return nullptr;
  }
  it->connection = connection;
  it->request = request;
  return it.release();
}

// Gives the next record, or the whole reply when the server refused a page, so callers must test
// the result with checkResultStatus. NULL means the end or a failure in status. A returned reply
// stays owned by the iterator and must not be freed.
vq_elem* getNextCModeKAPIIter(CModeKAPIIter* iter, BRISMStatus* status) noexcept {
  if (iter == nullptr || failed(status)) return nullptr;
  if (iter->started == 0) {
    if (!invoke_page(iter, status)) return nullptr;
    // started stays 0 here, so another call sends the first page again. A refusal of a later page
    // comes after started is set, and the call after it returns NULL.
    if (!checkResultStatus(iter->lastReply)) return iter->lastReply;
  } else if (iter->lastReply != nullptr && !checkResultStatus(iter->lastReply)) {
    return nullptr;  // the failed page has no records to walk
  }
  iter->started = 1;
  for (;;) {
    // records is NULL after an empty page; the loop then falls through to the tag test and fetches
    // the next page.
    if (vq_elem* record = getNextElement(iter->records)) return record;
    if (iter->nextTag == nullptr) return nullptr;
    if (!invoke_page(iter, status)) return nullptr;
    if (!checkResultStatus(iter->lastReply)) return iter->lastReply;
  }
}

void freeCModeKAPIIter(CModeKAPIIter* iter) noexcept {
  if (iter == nullptr) return;
  wsifree(iter->nextTag);
  freeElement(iter->lastReply);
  releaseIterator(iter->records);
  wsifree(iter);
}

vq_elem* createCModeGetIterElement(const char* name, char** tag, int perPage, BRISMStatus* status) noexcept {
  // Takes over the caller's tag before any check, so it is freed on every path, even when name is
  // NULL. It must therefore come from an allocation that wsifree can release.
  wbr::Owner<char, wsifree> tag_text(tag != nullptr ? *tag : nullptr);
  if (tag != nullptr) *tag = nullptr;
  if (name == nullptr || failed(status)) return nullptr;
  ElemOwner request(createElement(name));
  if (request == nullptr) {
    setBRISMStatus(status, 0, about("Unable to create API '%s'", name).data());
    return nullptr;
  }
  if (tag_text != nullptr && addStringElement(request.get(), "tag", tag_text.get()) == nullptr) {
    setBRISMStatus(status, 0, about("Unable to add tag to '%s'", name).data());
    return nullptr;
  }
  // A perPage of 0 or less sends no max-records.
  if (perPage > 0 && addIntElement(request.get(), "max-records", perPage) == nullptr) {
    setBRISMStatus(status, 0, about("Unable to add max-records to '%s'", name).data());
    return nullptr;
  }
  return request.release();
}

// Builds request > query > recordName and returns the innermost element for the caller to fill. It
// belongs to the request and must not be freed separately.
vq_elem* addAndReturnQueryBody(vq_elem* request, const char* recordName, BRISMStatus* status) noexcept {
  if (request == nullptr || recordName == nullptr || failed(status)) return nullptr;
  ElemOwner body(createElement(recordName));
  if (body == nullptr) {
    setBRISMStatus(status, 0, "Unable to create body element");
    return nullptr;
  }
  ElemOwner query(createElement("query"));
  if (query == nullptr) {
    setBRISMStatus(status, 0, "Unable to create query element");
    return nullptr;
  }
  if (addChildElement(query.get(), body.get()) == nullptr) {
    setBRISMStatus(status, 0, "Unable to add body to query element");
    return nullptr;
  }
  // From here query owns the record, so a failed add below needs to release only query.
  vq_elem* record = body.release();
  if (addChildElement(request, query.get()) == nullptr) {
    setBRISMStatus(status, 0, "Unable to add query to input");
    return nullptr;
  }
  query.release();
  return record;
}

// Builds request > desired-attributes > recordName > fields. The branch is attached last, so a
// failure before that leaves the request untouched; it shows only in status.
void addDesiredAttributes(vq_elem* request, const char* recordName, const char* const* fields,
                          BRISMStatus* status) noexcept {
  if (request == nullptr || recordName == nullptr || fields == nullptr || failed(status)) return;
  static constexpr FieldTexts kTexts{"Unable to create desired-attributes parameter",
                                     "Unable to append to 'desired-attributes'",
                                     "Unable to append to 'desired-attributes'"};
  ElemOwner record(field_group(recordName, fields, true, kTexts, status));
  if (record == nullptr) return;
  ElemOwner desired(createElement("desired-attributes"));
  if (desired == nullptr) {
    setBRISMStatus(status, 0, "Unable to create desired-attributes parameter");
    return;
  }
  if (addChildElement(desired.get(), record.get()) == nullptr) {
    setBRISMStatus(status, 0, "Unable to append 'desired-attributes' to api");
    return;
  }
  record.release();
  if (addChildElement(request, desired.get()) == nullptr) {
    setBRISMStatus(status, 0, "Unable to append 'desired-attributes' to api");
    return;
  }
  desired.release();
}

// Returns parent on success and failure alike, so only status tells them apart. A "_haschild"
// entry is an ordinary field here.
vq_elem* addVolumeAttributes(vq_elem* parent, const char* groupName, const char* const* fields,
                             BRISMStatus* status) noexcept {
  if (parent == nullptr || groupName == nullptr || fields == nullptr || failed(status)) return parent;
  static constexpr FieldTexts kTexts{"Unable to create volume-attributes parameter",
                                     "Unable to append to 'volume-attributes'",
                                     "Unable to append to ' volume-attributes'"};
  ElemOwner group(field_group(groupName, fields, false, kTexts, status));
  if (group == nullptr) return parent;
  if (addChildElement(parent, group.get()) == nullptr) {
    setBRISMStatus(status, 0, "Unable to append 'volume-attributes' to api");
    return parent;
  }
  group.release();
  return parent;
}

}  // extern "C"
