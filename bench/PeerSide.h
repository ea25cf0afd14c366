#pragma once
// One program of the peer benchmark: a client library reading the peer table the way its own
// documentation shows, every value converted and folded into a Checksum. The benchmark measures
// each side's load and point calls and nothing else: connecting happens before.
//
// Failures inside load or point are thrown (std::runtime_error, with the library's message).

#include <memory>
#include <string>
#include <vector>

#include "bench/PeerChecksum.h"

namespace peers {

class PeerSide {
 public:
  virtual ~PeerSide() = default;
  // Connects to the server in benchserver::server; false, with the reason, when it cannot.
  virtual bool connect(std::string& failure) = 0;
  // One result read whole: every row, every value.
  virtual void load(const std::string& statement, Checksum& sum) = 0;
  // Each statement's single row read whole.
  virtual void point(const std::vector<std::string>& statements, Checksum& sum) = 0;
};

// The raw client library (libmariadb) with conversions written by hand.
std::unique_ptr<PeerSide> makeRawSide();
// SOCI 4 over its MySQL backend.
std::unique_ptr<PeerSide> makeSociSide();
// MySQL Connector/C++ 1.1 (its JDBC-like interface).
std::unique_ptr<PeerSide> makeCppConnSide();
// adomysql: AdoConnection and AdoRecordSet.
std::unique_ptr<PeerSide> makeOursSide();

}  // namespace peers
