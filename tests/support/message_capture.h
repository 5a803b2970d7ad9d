// Collects what the core posts through its two log callbacks. Only for test
// binaries that link the core (wbr_core). One capture at a time: it
// registers its callbacks for its lifetime and unregisters them after.
//
//   wbr_test::MessageCapture cap;
//   ... call the core ...
//   EXPECT_EQ(cap.warnings(), std::vector<std::string>{"At ...: text"});
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "wbembrismi/brismi.h"

namespace wbr_test {

struct PostedMessage {
  bool warning;  // false: debug channel
  std::string source, text;
};

class MessageCapture {
 public:
  MessageCapture() {
    clear();
    setMessageFuncs(&OnDebug, &OnWarning);
  }
  ~MessageCapture() { setMessageFuncs(nullptr, nullptr); }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  std::vector<PostedMessage> all() const {
    std::lock_guard<std::mutex> l(mu());
    return store();
  }
  // Texts of one channel, optionally of one source only.
  std::vector<std::string> debug(const std::string& source = "") const { return texts(false, source); }
  std::vector<std::string> warnings(const std::string& source = "") const { return texts(true, source); }
  void clear() {
    std::lock_guard<std::mutex> l(mu());
    store().clear();
  }

 private:
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static std::vector<PostedMessage>& store() {
    static std::vector<PostedMessage> s;
    return s;
  }
  static void Add(bool warning, const char* source, const char* text) {
    std::lock_guard<std::mutex> l(mu());
    store().push_back({warning, source ? source : "(null)", text ? text : "(null)"});
  }
  static void OnDebug(const char* source, const char* text) { Add(false, source, text); }
  static void OnWarning(const char* source, const char* text) { Add(true, source, text); }
  std::vector<std::string> texts(bool warning, const std::string& source) const {
    std::vector<std::string> out;
    for (const auto& m : all())
      if (m.warning == warning && (source.empty() || m.source == source)) out.push_back(m.text);
    return out;
  }
};

}  // namespace wbr_test
