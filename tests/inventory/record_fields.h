// A record as a flat table of field name -> text, walked with the field
// lists of record_shapes.h, and the check of expected fields against it.
// Tests of the readers write their rows as {case, input, expected fields}
// and compare only the fields a row names:
//
//   records_test::expect_fields(records_test::fields(volume), {{"name", "vol0"}, {"online", "1"}}, "row");
//
// Texts read "(null)" when absent; numbers in decimal; a list of texts
// reads "a,b" and "(null)" when absent; a list of records gives its length
// under its name and each record's fields under "name[i].field". Parts the
// field lists leave unnamed are named by kind and order ("embedded0",
// "records0", "texts0", "cells0", "record0") unless the record's aliases
// below name them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "inventory/record_shapes.h"

namespace records_test {

using Fields = std::map<std::string, std::string>;

template <class T> struct FieldAliases { static Fields names() { return {}; } };
template <> struct FieldAliases<VolumeInfo> {
  static Fields names() { return {{"embedded0", "rawReserve"}, {"records0", "snapshots"}, {"texts0", "plexNames"}}; }
};

struct Dumper {
  const void* current;
  std::string prefix;
  Fields* out;
  Fields aliases;
  std::map<std::string, int> seen;

  template <class R> const R& rec() const { return *static_cast<const R*>(current); }
  std::string part(const char* kind) {
    std::string key = kind + std::to_string(seen[kind]++);
    auto alias = aliases.find(key);
    return prefix + (alias != aliases.end() ? alias->second : key);
  }
  static std::string text_of(const char* t) { return t != nullptr ? t : "(null)"; }

  template <class R> void text(char* R::* m, const char* name) { (*out)[prefix + name] = text_of(rec<R>().*m); }
  template <class R> void derived(char* R::*) {}
  template <class R, class N> void scalar(N R::* m, const char* name) {
    (*out)[prefix + name] = std::to_string(+(rec<R>().*m));
  }
  template <class R, class E> void embedded(E R::* m) { dump_into(&(rec<R>().*m), part("embedded") + ".", out); }
  template <class R> void texts(WSIList* R::* m) {
    const std::string key = part("texts");
    WSIList* l = rec<R>().*m;
    std::string joined = l == nullptr ? "(null)" : "";
    for (WSIListNode* n = WSIList_getFirst(l); n != nullptr; n = WSIList_getNext(n)) {
      if (n != WSIList_getFirst(l)) joined += ",";
      joined += text_of(static_cast<const char*>(WSIList_getElement(n)));
    }
    (*out)[key] = joined;
  }
  template <class R> void cells(WSIList* R::* m) {
    const std::string key = part("cells");
    WSIList* l = rec<R>().*m;
    std::string joined = l == nullptr ? "(null)" : "";
    for (WSIListNode* n = WSIList_getFirst(l); n != nullptr; n = WSIList_getNext(n)) {
      if (n != WSIList_getFirst(l)) joined += ",";
      joined += std::to_string(*static_cast<const uint16_t*>(WSIList_getElement(n)));
    }
    (*out)[key] = joined;
  }
  template <class T, class R> void records(WSIList* R::* m) {
    const std::string key = part("records");
    WSIList* l = rec<R>().*m;
    (*out)[key] = l == nullptr ? "(null)" : std::to_string(WSIList_getLength(l));
    int i = 0;
    for (WSIListNode* n = WSIList_getFirst(l); n != nullptr; n = WSIList_getNext(n), ++i)
      dump_into(static_cast<const T*>(WSIList_getElement(n)), key + "[" + std::to_string(i) + "].", out);
  }
  template <class T, class R> void record(T* R::* m) {
    const std::string key = part("record");
    const T* r = rec<R>().*m;
    if (r == nullptr) (*out)[key] = "(null)";
    else dump_into(r, key + ".", out);
  }
  template <class R, class E, std::size_t N> void vunit_entries(E (R::*)[N], int32_t R::*) {}

  template <class T>
  static void dump_into(const T* r, const std::string& prefix, Fields* out) {
    Dumper d{r, prefix, out, FieldAliases<T>::names(), {}};
    visit(d, static_cast<T*>(nullptr));
  }
};

template <class T>
Fields fields(const T* record) {
  Fields out;
  if (record != nullptr) Dumper::dump_into(record, "", &out);
  return out;
}

// Every expected field is present with its text; the row names the case.
inline void expect_fields(const Fields& actual, const Fields& expected, const std::string& row) {
  for (const auto& [key, value] : expected) {
    auto it = actual.find(key);
    if (it == actual.end()) {
      ADD_FAILURE() << row << ": no field " << key;
      continue;
    }
    EXPECT_EQ(it->second, value) << row << ": field " << key;
  }
}

}  // namespace records_test
