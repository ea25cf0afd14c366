#pragma once
// The host's Error class, its general error codes, and RuntimeError: a runtime error of the
// host carried as a C++ exception.
//
// Threads: an Error object is used by one thread at a time; a RuntimeError is a value.

#include <cstdint>
#include <exception>
#include <string>

#include "host/Object.h"

namespace host {

// General error codes of the host (the Error object's GenCode).
enum class ErrorCode : uint32_t {
  Arg = 1,
  Bound = 2,
  StrOverflow = 3,
  NumOverflow = 4,
  ZeroDiv = 5,
  NumErr = 6,
  Syntax = 7,
  Complexity = 8,
  Mem = 11,
  NoFunc = 12,
  NoMethod = 13,
  NoVar = 14,
  NoAlias = 15,
  NoVarMethod = 16,
  Create = 20,
  Open = 21,
  Close = 22,
  Read = 23,
  Write = 24,
  Print = 25,
  Unsupported = 30,
  Limit = 31,
  Corruption = 32,
  DataType = 33,
  DataWidth = 34,
};

class Error : public Object {
 public:
  static const ClassInfo& Class();
  const ClassInfo& classInfo() const override { return Class(); }
  void Init() {}

  // The properties, readable and writable by name with the types the host gives them.
  std::string SubSystem, Operation, Description, FileName, SubCodeText, Arg, Stack;
  uint32_t SubCode = 0, GenCode = 0, OsCode = 0, Severity = 0, Tries = 0, FileHandle = 0, ArgNum = 0,
           ArgType = 0, ArgTypeReq = 0, MaxSize = 0, SubstituteType = 0;
  bool CanDefault = false, CanRetry = false, CanSubstitute = false;
  void* FuncPtr = nullptr;
  Symbol FuncSym, CallFuncSym;
};

class RuntimeError : public std::exception {
 public:
  explicit RuntimeError(Ref<Error> error);
  Ref<Object> error() const { return error_; }
  Error& details() const noexcept { return *error_; }
  const char* what() const noexcept override { return error_->Description.c_str(); }

 private:
  Ref<Error> error_;
};

[[noreturn]] void Raise(Ref<Error> error);
[[noreturn]] void RaiseConversionError(UsualType given, UsualType wanted);
[[noreturn]] void RaiseBoundError(int64_t position, std::size_t size);
[[noreturn]] void RaiseNoMember(ErrorCode code, Symbol cls, Symbol member);

// Runs f under an error handler: a runtime error it raises is answered as its error object
// (empty when f ran through).
template <class F>
Ref<Object> CatchRuntimeError(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const RuntimeError& e) {
    return e.error();
  }
  return {};
}

}  // namespace host
