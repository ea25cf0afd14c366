#pragma once
// Recordsets over small tables on the throwaway server, and clients that record what they are
// told.
//
// Tables are temporary tables of the fixture's connection: each test program and each test
// sees only its own, whatever else runs against the same server.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connection/ConnectionFixture.h"
#include "recordset/AdoRecordSet.h"

namespace rstest {

// What one client heard: who, the code and the description.
struct Heard {
  std::string client;
  int32_t code = 0;
  host::Usual description;
};

// A bound client as an application writes one: an ordinary object that answers Notify through
// NoMethod. It records every notification in a journal (its own, or one shared by several
// clients to show their order), answers `answer` (which only code 2 asks for), and raises a
// runtime error for the code `raiseOn` when one is set.
class RecordingClient : public host::Object {
 public:
  void Init(std::string name = "client", std::vector<Heard>* journal = nullptr) {
    name_ = std::move(name);
    journal_ = journal ? journal : &own_;
  }

  host::Usual NoMethod(host::Symbol name, host::Args args) override {
    if (name != host::Symbol("NOTIFY")) return host::Object::NoMethod(name, args);
    const int32_t code = args[0].asLong();
    journal_->push_back({name_, code, args[1]});
    if (onNotify) onNotify(code);
    if (raiseOn && *raiseOn == code) host::Raise(raised);
    return answer;
  }

  // What this client heard, in order.
  std::vector<Heard> heard() const {
    std::vector<Heard> mine;
    for (const Heard& h : *journal_)
      if (h.client == name_) mine.push_back(h);
    return mine;
  }
  std::vector<int32_t> codes() const {
    std::vector<int32_t> out;
    for (const Heard& h : heard()) out.push_back(h.code);
    return out;
  }
  void forget() { journal_->clear(); }

  host::Usual answer{true};        // FALSE vetoes a move
  std::optional<int32_t> raiseOn;  // raise `raised` when this code arrives
  host::Ref<host::Error> raised = makeError("a client failed");
  std::function<void(int32_t code)> onNotify;  // runs before the answer, for clients that act

  static host::Ref<host::Error> makeError(const std::string& description) {
    auto e = host::New<host::Error>();
    e->Description = description;
    e->GenCode = uint32_t(host::ErrorCode::Arg);
    return e;
  }

 private:
  std::string name_;
  std::vector<Heard>* journal_ = &own_;
  std::vector<Heard> own_;
};

// A window that owns the model it is bound to (a recordset or a data server), as a real
// data-aware view does: the model holds the window in its client list, the window holds the
// model. The first time it hears `actOn` it runs `act` on its own reference to the model — lets
// it go, closes it, reopens it — in the middle of the model's operation that tells it. Calls made
// through `model` therefore reach the model through the very reference that `act` may reset.
template <class Model>
class OwningView : public host::Object {
 public:
  host::Usual NoMethod(host::Symbol name, host::Args args) override {
    if (name != host::Symbol("NOTIFY")) return host::Object::NoMethod(name, args);
    if (!acted && args[0].isNumeric() && args[0].asLong() == actOn && act) {
      acted = true;
      act(model);
    }
    return true;
  }

  host::Ref<Model> model;
  int32_t actOn = -1;
  std::function<void(host::Ref<Model>& model)> act;
  bool acted = false;
};

// Instances of a class alive: Counted<AdoRecordSet>::live.
template <class Base>
class Counted : public Base {
 public:
  Counted() { ++live; }
  ~Counted() override { --live; }
  static inline int live = 0;
};

// The notifications as text, "2 3(-1)", each description in parentheses when there is one;
// with names, "A:2 B:2".
inline std::string transcript(const std::vector<Heard>& heard, bool withNames = false) {
  std::string out;
  for (const Heard& h : heard) {
    if (!out.empty()) out += ' ';
    if (withNames) out += h.client + ':';
    out += std::to_string(h.code);
    const host::Usual& d = h.description;
    switch (d.type()) {
      case host::UsualType::Nil:
        break;
      case host::UsualType::Long:
        out += '(' + std::to_string(d.asLong()) + ')';
        break;
      case host::UsualType::String:
        out += "('" + d.asString() + "')";
        break;
      default:
        out += "(kind " + std::to_string(int(d.type())) + ')';
    }
  }
  return out;
}
inline std::string transcript(const RecordingClient& client) { return transcript(client.heard()); }

}  // namespace rstest

class RecordSetTest : public ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    if (IsSkipped()) return;
    conn = open();
  }

  // Creates (or replaces) a temporary table of the connection and fills it. `rows` are the
  // texts of VALUES tuples, without the parentheses.
  void makeTable(const std::string& name, const std::string& columns,
                 const std::vector<std::string>& rows = {}) {
    run("DROP TEMPORARY TABLE IF EXISTS " + name);
    run("CREATE TEMPORARY TABLE " + name + " (" + columns + ")");
    std::string values;
    for (const std::string& row : rows) values += (values.empty() ? "(" : ", (") + row + ")";
    if (!values.empty()) run("INSERT INTO " + name + " VALUES " + values);
  }

  // A table of n rows: ID 1..n and NAME "row<ID>", read back in ID order by rowsSql(name).
  void makeRows(const std::string& name, int n) {
    std::vector<std::string> rows;
    for (int i = 1; i <= n; ++i) rows.push_back(std::to_string(i) + ", 'row" + std::to_string(i) + "'");
    makeTable(name, "id INT PRIMARY KEY, name VARCHAR(20)", rows);
  }
  static std::string rowsSql(const std::string& name) {
    return "SELECT id, name FROM " + name + " ORDER BY id";
  }

  // A new recordset opened on the fixture's connection with the cursor type given (absent: the
  // new recordset's own, forward-only).
  host::Ref<AdoRecordSet> openRs(const std::string& sql, const host::Usual& cursorType = {}) {
    auto rs = host::New<AdoRecordSet>();
    rs->Open(host::Usual(sql), host::Usual(conn), cursorType);
    EXPECT_EQ(rs->State(), 1) << sql << ": " << lastError(*conn) << errorOf(*rs);
    return rs;
  }

  // Runs a statement on the fixture's connection, expecting no failure.
  void run(const std::string& sql) {
    const auto before = conn->Errors()->Count();
    exec(*conn, sql);
    ASSERT_EQ(conn->Errors()->Count(), before) << sql << ": " << lastError(*conn);
  }

  // The description of an object's last error, "" when there is none.
  static std::string errorOf(const AdoObject& o) {
    host::Ref<host::Object> e = o.Error();
    return e ? host::IVarGet(host::Usual(e), "DESCRIPTION").asString() : "";
  }

  // The ID of the current row as the row buffer holds it, after checking that both fields
  // come from the same row; 0 when there is no current row.
  static int32_t currentId(AdoRecordSet& rs) {
    host::Array row = rs.RowBuffer();
    if (row.size() == 0) return 0;
    const int32_t id = rs.FIELDGET("ID").asLong();
    EXPECT_EQ(row[0].asString(), std::to_string(id));
    EXPECT_EQ(rs.FIELDGET("NAME").asString(), "row" + std::to_string(id)) << "a row mixed from two rows";
    return id;
  }

  // The first values of the rows of a block read (GetRows or Data); {-1} for NIL.
  static std::vector<int32_t> idsOf(const host::Usual& rows) {
    if (rows.isNil()) return {-1};
    std::vector<int32_t> ids;
    for (const host::Usual& row : rows.asArray()) {
      host::Array values = row.asArray();
      ids.push_back(values.size() ? values[0].asLong() : 0);
      if (values.size() == 2) {
        EXPECT_EQ(values[1].asString(), "row" + std::to_string(ids.back())) << "a row mixed from two rows";
      }
    }
    return ids;
  }
  static std::vector<int32_t> range(int32_t first, int32_t last) {
    std::vector<int32_t> out;
    for (int32_t i = first; i <= last; ++i) out.push_back(i);
    return out;
  }

  template <class... A>
  static host::Ref<rstest::RecordingClient> client(A&&... args) {
    return host::New<rstest::RecordingClient>(std::forward<A>(args)...);
  }

  host::Ref<AdoConnection> conn;
};
