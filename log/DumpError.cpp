#include "log/DumpError.h"

#include <string>
#include <string_view>

#include "host/ClassInfo.h"
#include "host/Text.h"

using namespace host;

namespace logfile {

namespace {

// The sub-code of errors that carry an exception record in their properties.
constexpr uint32_t kExceptionSubCode = 5333;

constexpr std::string_view kBanner = "***********************ERROR********************************";
constexpr std::string_view kRule = "--------------------";

// Every label is 17 characters: the name padded to 16, then a colon.
std::string label(std::string_view name) {
  std::string text(name);
  text.resize(16, ' ');
  return text + ':';
}

// The 32 bits of a value as eight hexadecimal digits: a number's value, a pointer's address, a
// symbol's number. The error class gives these properties no other kind; anything else is
// shown as text rather than hidden behind zeros.
std::string hex(const Usual& value) {
  switch (value.type()) {
    case UsualType::Nil:
      return Hex32(0);
    case UsualType::Ptr:
      return Hex32(uint32_t(reinterpret_cast<std::uintptr_t>(value.asPtr())));
    case UsualType::Symbol:
      return Hex32(value.asSymbol().number());
    case UsualType::DWord:
      return Hex32(value.asDWord());
    case UsualType::Long:
      return Hex32(uint32_t(value.asLong()));
    case UsualType::Int64:
      return Hex32(uint32_t(uint64_t(value.asInt64())));
    default:
      return AsString(value);
  }
}

class RecordWriter {
 public:
  RecordWriter(FileHandle handle, const Usual& error) : handle_(handle), error_(error) {}

  void line(std::string_view text) { FWriteLine(handle_, text); }
  Usual get(const char* name) { return IVarGet(error_, name); }  // looked up as text: nothing interned

  // Label and the property as text.
  void text(const char* name, const char* property) { line(label(name) + AsString(get(property))); }
  void typeName(const char* name, const char* property) {
    line(label(name) + TypeString(get(property).asDWord()));
  }
  void hex32(const char* name, const char* property) { line(label(name) + hex(get(property))); }

  // The call stack, one line per level between apostrophes; the pieces are what lies between
  // CR LF pairs, and the first empty piece ends them.
  void stack() {
    static const Symbol kStack = Symbol::Permanent("STACK");
    if (!IsAccess(error_, kStack)) return;
    const std::string levels = AsString(IVarGet(error_, kStack));
    if (Empty(Usual(levels))) return;
    const std::string first = label("Stack");
    const std::string following = label("");
    std::size_t from = 0;
    for (bool isFirst = true;; isFirst = false) {
      const std::size_t end = levels.find("\r\n", from);
      const std::string_view piece =
          std::string_view(levels).substr(from, end == std::string::npos ? std::string::npos : end - from);
      if (piece.empty()) return;
      line((isFirst ? first : following) + "'" + std::string(piece) + "'");
      if (end == std::string::npos) return;
      from = end + 2;
    }
  }

 private:
  FileHandle handle_;
  const Usual& error_;
};

}  // namespace

void WriteErrorRecord(FileHandle handle, const Usual& error) {
  RecordWriter w(handle, error);
  w.line(kBanner);
  w.line(Version());
  w.line(DToC(Today()) + " " + Time());
  w.line(" ");
  w.line("Error Object created:");
  w.line(kRule);
  w.text("SubSystem", "SUBSYSTEM");
  w.text("SubCode", "SUBCODE");
  w.line(label("GenCode") + ErrString(w.get("GENCODE").asDWord()));
  w.stack();
  if (w.get("SUBCODE") == Usual(kExceptionSubCode)) {
    w.hex32("ExceptionCode", "OSCODE");
    w.hex32("ExceptionFlags", "ARGTYPE");
    w.hex32("ExceptionAddress", "FUNCPTR");
    w.text("ParamNumber", "ARGNUM");
    w.hex32("ExceptionInfo", "FUNCSYM");
  } else {
    w.text("OsCode", "OSCODE");
    w.typeName("ArgType", "ARGTYPE");
    w.text("FuncPtr", "FUNCPTR");
    w.text("ArgNum", "ARGNUM");
    w.text("FuncSym", "FUNCSYM");
  }
  w.text("Severity", "SEVERITY");
  w.text("CanDefault", "CANDEFAULT");
  w.text("CanRetry", "CANRETRY");
  w.text("CanSubstitute", "CANSUBSTITUTE");
  w.text("Operation", "OPERATION");
  w.text("Description", "DESCRIPTION");
  w.text("FileName", "FILENAME");
  w.text("Tries", "TRIES");
  w.text("FileHandle", "FILEHANDLE");
  w.text("SubCodeText", "SUBCODETEXT");
  w.text("Arg", "ARG");
  w.typeName("ArgTypeReq", "ARGTYPEREQ");
  w.text("MaxSize", "MAXSIZE");
  w.typeName("SubstituteType", "SUBSTITUTETYPE");
  w.text("CallFuncSym", "CALLFUNCSYM");
  w.line(kRule);
}

}  // namespace logfile
