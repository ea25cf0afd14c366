// Moving about a small result: a random sequence of movements and block reads with random
// arguments (numbers in and out of range, extremes, and kinds that are no count at all) on a
// result of 0 to 8 rows whose ID column holds the row number, opened with a forward-only or a
// free cursor. The recordset takes the result over from its connection as it would a server's
// (ScriptedServer). After every call: RecNo is within 1..RecordCount+1; BoF and EoF agree with
// it; away from EOF the row buffer is the row at RecNo, at EOF it is empty; a block read answers
// consecutive rows and leaves the recordset after the last. A block read given more rows than
// remain reports the row error and leaves the position unsettled; the next movement settles it.
// A runtime error out of a call (an argument of the wrong kind) changes nothing.
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "ScriptedServer.h"
#include "recordset/AdoRecordSet.h"

using namespace host;

namespace {

// An argument for a count, a position or a start.
Usual argument(FuzzInput& in, int32_t rows) {
  switch (in.choose(11)) {
    case 0:
      return {};
    case 1:
      return Usual(std::numeric_limits<int32_t>::max() - int32_t(in.choose(2)));
    case 2:
      return Usual(std::numeric_limits<int32_t>::min() + int32_t(in.choose(2)));
    case 3:
      return Usual(int64_t(in.choose(2) ? 1 : -1) << 40);
    case 4:
      return Usual(uint32_t(in.choose(std::size_t(rows) + 3)));
    case 5:
      return Usual(double(in.choose(4)));
    case 6:
      return Usual("1");
    case 7:
      return Usual(true);
    default:  // the common case: around the rows
      return Usual(int32_t(in.choose(std::size_t(rows) + 7)) - 3);
  }
}

// A field list for GetRows.
Usual fieldList(FuzzInput& in) {
  switch (in.choose(10)) {
    case 0:
      return {};
    case 1:
      return Usual("ID");
    case 2:
      return Usual(Symbol("NAME"));
    case 3:
      return Usual(int32_t(2));
    case 4:
      return Usual(Array());
    case 5:
      return Usual(Array{Usual("name"), Usual(int32_t(1))});
    case 6:
      return Usual(Array{Usual("NOPE")});
    case 7:
      return Usual(Array{Usual(int32_t(3))});
    case 8:
      return Usual(false);
    default:
      return Usual(Array{Usual(int32_t(1))});
  }
}

// Field numbers for __Data, in and out of range.
Array fieldNumbers(FuzzInput& in) {
  Array fields;
  for (std::size_t n = in.choose(4); n > 0; --n) fields.push_back(Usual(int32_t(in.choose(5)) - 1));
  return fields;
}

struct Position {
  int32_t recNo;
  bool bof, eof;
  std::string buffer;
  bool operator==(const Position&) const = default;
};

Position positionOf(AdoRecordSet& rs) {
  std::string buffer;
  for (const Usual& text : rs.RowBuffer()) buffer += text.asString() + '|';
  return {rs.RecNo(), rs.BoF(), rs.EoF(), buffer};
}

// A block answered by GetRows or Data: consecutive rows from first on, to the last, each with
// the ID where the fields say it is (column index idAt, or none); the recordset after the last.
void checkBlock(AdoRecordSet& rs, const Array& block, int32_t first, int32_t rows, int idAt) {
  check(int32_t(block.size()) == rows - first + 1);
  for (std::size_t i = 0; i < block.size(); ++i) {
    const Array row = block[i].asArray();
    if (idAt >= 0) check(row[std::size_t(idAt)] == Usual(int32_t(first + int32_t(i))));
  }
  check(rs.RecNo() == rows + 1 && rs.EoF() && !rs.BoF() && rs.RowBuffer().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static ScriptedServer& server = ScriptedServer::instance();
  static const Ref<AdoConnection> connection = server.connect();
  FuzzInput in(data, size);

  const int32_t rows = int32_t(in.choose(9));
  const int32_t cursorType = int32_t(in.choose(5)) - 1;  // -1 to 3: 0 is forward-only
  std::vector<ScriptedServer::Row> table;
  for (int32_t i = 1; i <= rows; ++i) table.push_back({std::to_string(i), "row" + std::to_string(i)});
  ScriptedServer::Column id{"id", MYSQL_TYPE_LONG, 11, 0, 0, 63};
  ScriptedServer::Column name{"name", MYSQL_TYPE_VAR_STRING, 40, 0, 0, 33};
  server.answerWith({id, name}, table);
  auto rs = New<AdoRecordSet>();
  rs->Open(Usual("SELECT"), Usual(connection), Usual(cursorType));
  check(rs->State() == 1 && rs->RecordCount() == rows && rs->CursorType() == cursorType);

  bool unsettled = false;
  for (int step = 0; step < 64 && !in.empty(); ++step) {
    const Position before = positionOf(*rs);
    const Ref<Object> errorBefore = rs->Error();
    bool moved = false;  // a movement ran and set the position by its rules
    try {
      switch (in.choose(13)) {
        case 0: {
          const Usual count = argument(in, rows), start = argument(in, rows), fields = fieldList(in);
          const int32_t first = start.isNil() || start == Usual(int32_t(0)) ? before.recNo
                                : start == Usual(int32_t(1))                ? 1
                                                                            : rows;
          const Usual got = rs->GetRows(count, start, fields);
          if (got.type() == UsualType::Array) {
            const int idAt = fields.type() == UsualType::Array && fields.asArray().size() == 2 ? 1
                             : fields.type() == UsualType::Array && fields.asArray().size() == 1 &&
                                     fields.asArray()[0] == Usual(int32_t(1))
                                 ? 0
                             : fields.type() == UsualType::Array && !fields.asArray().empty() ? -1
                                                                                               : 0;
            checkBlock(*rs, got.asArray(), first, rows, idAt);
            unsettled = false;
          } else {
            check(got.isNil() && positionOf(*rs) == before);
          }
          break;
        }
        case 1: {
          const Array all = rs->Data();
          if (rows == 0) {
            check(all.size() == 0 && positionOf(*rs) == before);
          } else if (all.size() == 0) {
            unsettled = rs->Error() != errorBefore;  // only a failed read answers no rows
            check(unsettled);
          } else {
            checkBlock(*rs, all, 1, rows, 0);
            unsettled = false;
          }
          break;
        }
        case 2: {
          const Usual start = argument(in, rows), count = argument(in, rows);
          const Array fields = fieldNumbers(in);
          if (!start.isNumeric() || !count.isNumeric()) break;
          const Array got = rs->__Data(int32_t(start.asFloat() > 0 ? std::min(start.asFloat(), 1e9) : 0),
                                       uint32_t(count.asFloat() > 0 ? std::min(count.asFloat(), 1e9) : 0), fields);
          if (got.size() > 0) {
            for (const Usual& row : got) check(row.asArray().size() == fields.size());
            check(rs->RecNo() - int32_t(got.size()) >= 1);
            unsettled = false;
          } else if (rs->Error() != errorBefore) {
            unsettled = true;
          } else {
            check(positionOf(*rs) == before);
          }
          break;
        }
        case 3: {
          const Usual target = argument(in, rows);
          const bool inside = rs->GoTo(target);
          moved = cursorType != 0 && (target.isNil() || target.isNumeric()) && target.type() != UsualType::Float;
          if (inside) check(rs->RecNo() == (target.isNil() ? 1 : int32_t(target.asInt64())));
          break;
        }
        case 4: {
          const Usual count = argument(in, rows);
          const bool integer = count.isNil() || (count.isNumeric() && count.type() != UsualType::Float);
          const int64_t n = integer && !count.isNil() && count.asInt64() != 0 ? count.asInt64() : 1;
          rs->Skip(count);
          moved = integer && (cursorType != 0 || n == 1);
          break;
        }
        case 5:
          rs->GoTop();
          moved = cursorType != 0;
          break;
        case 6:
          rs->GoBottom();
          moved = cursorType != 0;
          break;
        case 7: {
          const Usual count = argument(in, rows), start = argument(in, rows);
          rs->Move(count, start);
          moved = cursorType != 0 && start.isNumeric() && start.type() != UsualType::Float && start.asInt64() >= 0 &&
                  start.asInt64() <= 2;
          break;
        }
        case 8:
          rs->MoveFirst();
          moved = cursorType != 0;
          break;
        case 9:
          rs->MoveLast();
          moved = cursorType != 0;
          break;
        case 10:
          rs->MovePrevious();
          moved = cursorType != 0;
          break;
        case 11:
          rs->MoveNext();
          moved = true;
          break;
        default: {
          // Reading a field changes nothing.
          (void)rs->FIELDGET(argument(in, rows));
          check(positionOf(*rs) == before);
          break;
        }
      }
    } catch (const RuntimeError&) {
      check(positionOf(*rs) == before);
    }
    if (moved) unsettled = false;

    // The position.
    const int32_t recNo = rs->RecNo();
    const bool bof = rs->BoF(), eof = rs->EoF();
    check(rs->RecordCount() == rows);
    check(recNo >= 1 && recNo <= rows + 1);
    const Array buffer = rs->RowBuffer();
    if (unsettled) {
      check(buffer.empty());
      continue;
    }
    if (rows == 0) check(recNo == 1 && bof && eof);
    if (eof) check(recNo == rows + 1 || (recNo == 1 && bof));
    if (!eof) check(recNo <= rows);
    if (bof && !eof) check(recNo == 1);
    // The row buffer: the row at RecNo, or nothing at EOF.
    if (eof) {
      check(buffer.empty() && rs->FIELDGET(Usual("ID")) == Usual(int32_t(0)));
    } else {
      check(buffer.size() == 2 && buffer[0] == Usual(std::to_string(recNo)));
      check(rs->FIELDGET(Usual("ID")) == Usual(recNo));
      check(rs->FIELDGET(Usual(int32_t(2))) == Usual("row" + std::to_string(recNo)));
    }
  }
  rs->Close();
  return 0;
}
