// A stand-in for the CIM server's broker as the mirror listing sees it
// (storagesync.h): its encapsulated table's logMessage keeps every call.
//
//   cim_test::Broker broker;
//   getTandrelInfo(broker.get(), &status, filer, list);
//   EXPECT_EQ(broker.calls().size(), 1u);
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "wbembrismi/storagesync.h"

namespace cim_test {

struct LoggedMessage {
  int severity;
  bool has_id;      // a message id was given
  std::string text;
  bool has_string;  // a string object was given
};

class Broker {
 public:
  Broker() = default;
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;
  const BRISMBroker* get() const { return &broker_; }
  std::vector<LoggedMessage> calls() const {
    std::lock_guard<std::mutex> l(mu_);
    return calls_;
  }
  void clear() {
    std::lock_guard<std::mutex> l(mu_);
    calls_.clear();
  }

 private:
  // The broker's handle leads back to its keeper, as a CIM server's does.
  static BRISMBrokerStatus Log(const BRISMBroker* broker, int severity, const char* id, const char* text,
                               const void* string) {
    auto* self = static_cast<Broker*>(broker->hdl);
    std::lock_guard<std::mutex> l(self->mu_);
    self->calls_.push_back({severity, id != nullptr, text != nullptr ? text : "(null)", string != nullptr});
    return BRISMBrokerStatus{0, nullptr};
  }

  mutable std::mutex mu_;
  std::vector<LoggedMessage> calls_;
  BRISMBrokerEncFT table_{1, &Log};
  BRISMBroker broker_{this, nullptr, &table_};
};

}  // namespace cim_test
