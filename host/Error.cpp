/*
 * Builds the host's ERROR class and raises runtime errors. Each Raise function starts a fresh
 * Error through runtimeError, which sets the fields common to all. It then fills in the fields of
 * its own case and throws the error as a RuntimeError, which CatchRuntimeError turns back into the
 * error object.
 */
#include "host/Error.h"

#include "host/ClassInfo.h"
#include "host/Text.h"

namespace host {

const ClassInfo& Error::Class() {
  // A function-local static, so the class description is built once, on the first call, and C++
  // lets only one thread run that first build. Each ivar entry makes a property reachable by its
  // host name.
  static const ClassInfo& info = ClassBuilder<Error>("ERROR", &Object::Class())
                                     .init(&Error::Init)
                                     .ivar("SUBSYSTEM", &Error::SubSystem)
                                     .ivar("OPERATION", &Error::Operation)
                                     .ivar("DESCRIPTION", &Error::Description)
                                     .ivar("FILENAME", &Error::FileName)
                                     .ivar("SUBCODETEXT", &Error::SubCodeText)
                                     .ivar("ARG", &Error::Arg)
                                     .ivar("STACK", &Error::Stack)
                                     .ivar("SUBCODE", &Error::SubCode)
                                     .ivar("GENCODE", &Error::GenCode)
                                     .ivar("OSCODE", &Error::OsCode)
                                     .ivar("SEVERITY", &Error::Severity)
                                     .ivar("TRIES", &Error::Tries)
                                     .ivar("FILEHANDLE", &Error::FileHandle)
                                     .ivar("ARGNUM", &Error::ArgNum)
                                     .ivar("ARGTYPE", &Error::ArgType)
                                     .ivar("ARGTYPEREQ", &Error::ArgTypeReq)
                                     .ivar("MAXSIZE", &Error::MaxSize)
                                     .ivar("SUBSTITUTETYPE", &Error::SubstituteType)
                                     .ivar("CANDEFAULT", &Error::CanDefault)
                                     .ivar("CANRETRY", &Error::CanRetry)
                                     .ivar("CANSUBSTITUTE", &Error::CanSubstitute)
                                     .ivar("FUNCPTR", &Error::FuncPtr)
                                     .ivar("FUNCSYM", &Error::FuncSym)
                                     .ivar("CALLFUNCSYM", &Error::CallFuncSym)
                                     .build();
  return info;
}

namespace {
const ClassRegistrar errorClass(Error::Class);

// Severity of an error that stops the operation (the host's ES_ERROR).
constexpr uint32_t kSeverityError = 2;

// The shared start of every raised error: the subsystem is always BASE and the severity always 2,
// and GenCode is the enum's number, so ErrorCode::Bound gives GenCode 2.
Ref<Error> runtimeError(ErrorCode code, std::string description) {
  auto e = New<Error>();
  e->SubSystem = "BASE";
  e->GenCode = uint32_t(code);
  e->Severity = kSeverityError;
  e->Description = std::move(description);
  return e;
}
}  // namespace

RuntimeError::RuntimeError(Ref<Error> error) : error_(std::move(error)) {}

void Raise(Ref<Error> error) { throw RuntimeError(std::move(error)); }

void RaiseConversionError(UsualType given, UsualType wanted) {
  auto e = runtimeError(ErrorCode::DataType, ErrString(uint32_t(ErrorCode::DataType)) + ": " +
                                                 TypeString(uint32_t(given)) + " cannot be converted to " +
                                                 TypeString(uint32_t(wanted)));
  e->ArgType = uint32_t(given);
  e->ArgTypeReq = uint32_t(wanted);
  e->Operation = "conversion";
  Raise(std::move(e));
}

// For position 5 and size 3, the description is the Bound error text followed by ": array access 5
// outside 1..3", and Arg holds "5".
void RaiseBoundError(int64_t position, std::size_t size) {
  auto e =
      runtimeError(ErrorCode::Bound, ErrString(uint32_t(ErrorCode::Bound)) + ": array access " +
                                         std::to_string(position) + " outside 1.." + std::to_string(size));
  e->Operation = "array access";
  e->Arg = std::to_string(position);
  Raise(std::move(e));
}

// The caller picks the code, such as NoMethod or NoVar. The description joins that code's text
// with the class and member written as CLASS:MEMBER.
void RaiseNoMember(ErrorCode code, Symbol cls, Symbol member) {
  auto e = runtimeError(code, ErrString(uint32_t(code)) + ": " + cls.text() + ":" + member.text());
  e->FuncSym = member;
  e->Operation = member.text();
  Raise(std::move(e));
}

}  // namespace host
