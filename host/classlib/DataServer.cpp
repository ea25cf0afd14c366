/*
 * Registers the DATASERVER class, binding each protocol name to a member, and answers the field
 * part of that protocol from fieldCount_ and dataFields_, which nothing here assigns. Every lookup
 * by field goes through fieldPosOf, which sends FieldPos to the object itself so that a subclass's
 * override decides the position. fieldOf then picks the DataField at that 1-based position.
 * Writing operations go through refuseWrite, which answers FALSE and leaves a READONLY HyperLabel
 * in status_. NoIVarGet and NoIVarPut turn a variable name that FieldPos knows into FIELDGET or
 * FIELDPUT sent to the object.
 */
#include "host/classlib/DataServer.h"

#include "host/SelfCall.h"
#include "host/Text.h"
#include "host/classlib/Hooks.h"

namespace host {

const ClassInfo& DataServer::Class() {
  using D = DataServer;
  // Built once, on the first call. FIELDPOS is registered under the shared hook rather than a
  // plain name, so fieldPosOf's CallOwn reaches an override through that same hook.
  static const ClassInfo& info =
      ClassBuilder<D>("DATASERVER", &Object::Class())
          .init(&D::Init)
          .method("CLOSE", &D::Close)
          .method("__SETUPLOCKS", &D::__SetupLocks)
          .method("__CLEARLOCKS", &D::__ClearLocks)
          .access("__CLIENTS", &D::__Clients)
          .method("REGISTERCLIENT", &D::RegisterClient)
          .method("UNREGISTERCLIENT", &D::UnRegisterClient)
          .method(hooks::FieldPos(), [](D& d, const Usual& field) { return d.FieldPos(field); })
          .access("FCOUNT", &D::FCount)
          .method("FIELDNAME", &D::FieldName)
          .method("FIELDSYM", &D::FieldSym)
          .method("DATAFIELD", &D::DataField)
          .method("FIELDHYPERLABEL", &D::FieldHyperLabel)
          .method("FIELDSTATUS", &D::FieldStatus)
          .method("FIELDVALIDATE", &D::FieldValidate)
          .method("FIELDGETFORMATTED", &D::FieldGetFormatted)
          .method("SETDATAFIELD", &D::SetDataField)
          .access("HYPERLABEL", &D::HyperLabel)
          .access("NAME", &D::Name)
          .access("NAMESYM", &D::NameSym)
          .access("STATUS", &D::Status)
          .access("CONCURRENCYCONTROL", &D::ConcurrencyControl)
          .method("PREINIT", &D::PreInit)
          .method("POSTINIT", &D::PostInit)
          .method("ASSTRING", &D::AsString)
          .method("FIELDPUT", &D::FIELDPUT)
          .method("APPEND", &D::Append)
          .method("DELETE", &D::Delete)
          .method("SEEK", &D::Seek)
          .method("RLOCK", &D::RLOCK)
          .method("FLOCK", &D::FLOCK)
          .method("UNLOCK", &D::UnLock)
          .method("RLOCKVERIFY", &D::RLockVerify)
          .method("UPDATE", &D::Update)
          .method("ROLLBACK", &D::Rollback)
          .build();
  return info;
}

namespace {
// Registers the class during static initialization.
const ClassRegistrar registrar(DataServer::Class);
}

void DataServer::Init() {}

// Drops only the lock owner and lock state; status_ keeps any READONLY label set earlier.
Usual DataServer::Close() {
  lockOwner_.reset();
  lockState_ = Usual();
  return Usual(true);
}

void DataServer::__SetupLocks() {}
void DataServer::__ClearLocks() {}

Array DataServer::__Clients() const { return clients_.copy(); }
bool DataServer::RegisterClient(const Usual& client) { return clients_.add(client); }
bool DataServer::UnRegisterClient(const Usual& client) { return clients_.remove(client); }

// Numeric input is a 1-based position checked against fieldCount_ and then truncated. With
// fieldCount_ 3, 2.7 gives 2, 4 gives 0, and 0.5 passes the range test but truncates to 0. A
// symbol or string is matched in table order against each DataField's HyperLabel name; any other
// kind gives 0.
int32_t DataServer::FieldPos(const Usual& field) {
  if (field.isNumeric()) {
    const double n = field.asFloat();
    return n > 0 && n <= double(fieldCount_) ? int32_t(n) : 0;
  }
  Symbol name;
  if (field.type() == UsualType::Symbol) {
    name = field.asSymbol();
  } else if (field.isString()) {
    // A name that is no symbol yet is no field's: looking it up must not make one.
    std::optional<Symbol> found = Symbol::Find(field.asStringView());
    if (!found) return 0;
    name = *found;
  } else {
    return 0;
  }
  if (dataFields_.type() != UsualType::Array) return 0;
  const Array fields = dataFields_.asArray();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Entries that are not DataField objects are skipped, and a field with no HyperLabel is never
    // found by name. With duplicate names, the first one wins.
    auto* df = dynamic_cast<class DataField*>(fields[i].objectBorrowed());
    if (df && df->HyperLabel() && df->HyperLabel()->NameSym() == name) return int32_t(i + 1);
  }
  return 0;
}

int32_t DataServer::fieldPosOf(const Usual& field) {
  // A non-numeric answer from an override counts as 0, which means no field.
  const Usual answer = CallOwn(*this, Class(), hooks::FieldPos(), [&] { return FieldPos(field); }, field);
  return answer.isNumeric() ? int32_t(answer.asInt64()) : 0;
}

Ref<class DataField> DataServer::fieldOf(const Usual& field) {
  const KeepAlive alive(*this);  // FieldPos may be overridden
  const int32_t position = fieldPosOf(field);
  // The table is read only after the send, so it reflects whatever the override left. A position
  // within fieldCount_ but past the end of the array still yields no field.
  if (position < 1 || dataFields_.type() != UsualType::Array) return {};
  const Array fields = dataFields_.asArray();
  if (std::size_t(position) > fields.size()) return {};
  return Ref<class DataField>(dynamic_cast<class DataField*>(fields[std::size_t(position - 1)].objectBorrowed()));
}

int32_t DataServer::FCount() const { return fieldCount_; }

Usual DataServer::FieldName(const Usual& field) {
  const Ref<class DataField> df = fieldOf(field);
  return df ? Usual(df->Name().text()) : Usual();
}

Symbol DataServer::FieldSym(const Usual& field) {
  const Ref<class DataField> df = fieldOf(field);
  return df ? df->Name() : Symbol();
}

Usual DataServer::DataField(const Usual& field) {
  const Ref<class DataField> df = fieldOf(field);
  return Usual(Ref<Object>(df));
}

Usual DataServer::FieldHyperLabel(const Usual& field) {
  const Ref<class DataField> df = fieldOf(field);
  return Usual(df ? Ref<Object>(df->HyperLabel()) : Ref<Object>());
}

Usual DataServer::FieldStatus(const Usual&) { return {}; }
bool DataServer::FieldValidate(const Usual&, const Usual&) { return true; }

Usual DataServer::FieldGetFormatted(const Usual& field) {
  // FIELDGET is sent by name, so a subclass's own FIELDGET supplies the value that is turned into
  // text.
  return Usual(host::AsString(Send(*this, "FIELDGET", {field})));
}

bool DataServer::SetDataField(const Usual&, const Usual&) { return refuseWrite(); }

Usual DataServer::HyperLabel() const { return Usual(Ref<Object>()); }
Usual DataServer::Name() const { return {}; }
Symbol DataServer::NameSym() const { return {}; }
Usual DataServer::Status() const { return Usual(Ref<Object>(status_)); }
int32_t DataServer::ConcurrencyControl() const { return 0; }
// classInfo is virtual, so a subclass answers with its own registered class name.
std::string DataServer::AsString() const { return classInfo().name().text(); }

bool DataServer::refuseWrite() {
  // The label is made on the first refusal only; later refusals keep that same object.
  if (!status_) status_ = New<class HyperLabel>(Usual(Symbol::Permanent("READONLY")), Usual("The data server is read-only."));
  return false;
}

Usual DataServer::FIELDPUT(const Usual&, const Usual&) {
  refuseWrite();
  return {};
}
bool DataServer::Append(const Usual&) { return refuseWrite(); }
bool DataServer::Delete() { return refuseWrite(); }
// Seek and UnLock are not refusals, so they leave status_ unset.
bool DataServer::Seek(const Usual&, const Usual&) { return false; }
bool DataServer::RLOCK(const Usual&) { return refuseWrite(); }
bool DataServer::FLOCK() { return refuseWrite(); }
bool DataServer::UnLock(const Usual&) { return true; }
bool DataServer::RLockVerify() { return refuseWrite(); }
bool DataServer::Update() { return refuseWrite(); }
bool DataServer::Rollback() { return refuseWrite(); }

Usual DataServer::NoIVarGet(Symbol name) {
  const KeepAlive alive(*this);  // FieldPos may be overridden, and FIELDGET is sent after it
  // The name goes in as a symbol, so FieldPos takes its symbol branch. Names it rejects fall to
  // Object's own handling.
  if (fieldPosOf(Usual(name)) > 0) return Send(*this, "FIELDGET", {Usual(name)});
  return Object::NoIVarGet(std::move(name));
}

Usual DataServer::NoIVarPut(Symbol name, const Usual& value) {
  const KeepAlive alive(*this);
  if (fieldPosOf(Usual(name)) > 0) return Send(*this, "FIELDPUT", {Usual(name), value});
  return Object::NoIVarPut(std::move(name), value);
}

}  // namespace host
