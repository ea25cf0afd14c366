#pragma once
// DataServer: the host class library's base of data servers, the objects data-aware windows
// and browsers bind to. This base keeps what a subclass fills (the field count, one DataField
// per field, the bound clients) and answers the field-describing part of the protocol from it.
// It holds no data of its own and writes nothing: every writing operation answers that the
// server is read-only and sets Status to say so.
//
// Ownership: the client list holds references to the clients; a client that holds its server
// makes a cycle, which Close (or UnRegisterClient) breaks. Used by one thread at a time.

#include <cstdint>

#include "host/ClassInfo.h"
#include "host/classlib/ClientList.h"
#include "host/classlib/DataField.h"

namespace host {

class DataServer : public Object {
 public:
  static const ClassInfo& Class();
  const ClassInfo& classInfo() const override { return Class(); }

  void Init();
  // Lets go of the per-result state; answers TRUE.
  virtual Usual Close();

  // Early-bound operations, in slot order. The base keeps no locks: these do nothing.
  virtual void __SetupLocks();
  virtual void __ClearLocks();
  virtual Array __Clients() const;  // a copy of the client list

  // Clients. TRUE when added (removed); FALSE when already there (not there) or not an object.
  virtual bool RegisterClient(const Usual& client);
  virtual bool UnRegisterClient(const Usual& client);

  // Fields, from the field table. A field is a position (1-based), a name or a symbol.
  virtual int32_t FieldPos(const Usual& field);
  virtual int32_t FCount() const;
  virtual Usual FieldName(const Usual& field);       // the name's text, or NIL
  virtual Symbol FieldSym(const Usual& field);       // the empty symbol when not found
  virtual Usual DataField(const Usual& field);       // the DataField, or no object
  virtual Usual FieldHyperLabel(const Usual& field);  // its HyperLabel, or no object
  virtual Usual FieldStatus(const Usual& field);     // NIL: no field is ever invalid
  virtual bool FieldValidate(const Usual& field, const Usual& value = {});
  virtual Usual FieldGetFormatted(const Usual& field);  // FIELDGET as text
  virtual bool SetDataField(const Usual& field, const Usual& dataField);  // the structure is fixed

  // The server's own label and state.
  virtual Usual HyperLabel() const;
  virtual Usual Name() const;
  virtual Symbol NameSym() const;
  virtual Usual Status() const;
  virtual int32_t ConcurrencyControl() const;
  virtual void PreInit() {}
  virtual void PostInit() {}
  virtual std::string AsString() const;

  // Writing: refused, with Status saying why.
  virtual Usual FIELDPUT(const Usual& field, const Usual& value);
  virtual bool Append(const Usual& release = {});
  virtual bool Delete();
  virtual bool Seek(const Usual& key = {}, const Usual& softSeek = {});
  virtual bool RLOCK(const Usual& record = {});
  virtual bool FLOCK();
  virtual bool UnLock(const Usual& record = {});
  virtual bool RLockVerify();
  virtual bool Update();
  virtual bool Rollback();

  // A field read or written by name as if it were a variable of the server.
  Usual NoIVarGet(Symbol name) override;
  Usual NoIVarPut(Symbol name, const Usual& value) override;

 protected:
  // The data field that FieldPos (sent to this server, so that a subclass's is used) finds, or
  // none; held, so that it outlives the server should an override let go of it.
  Ref<class DataField> fieldOf(const Usual& field);
  // FieldPos sent to this server, so that a subclass's is used.
  int32_t fieldPosOf(const Usual& field);
  bool refuseWrite();

  // Per-result state the base lets go of in Close; a subclass resets them as well.
  Ref<Object> lockOwner_;
  Usual lockState_;
  int32_t fieldCount_ = 0;
  Usual dataFields_;  // an Array of DataField, or NIL for none
  ClientList clients_;
  Ref<class HyperLabel> status_;
};

}  // namespace host
