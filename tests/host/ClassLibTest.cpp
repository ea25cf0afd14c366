#include <gtest/gtest.h>
#include <functional>
#include <utility>

#include "host/Host.h"
#include "host/classlib/DataField.h"
#include "host/classlib/DataServer.h"
#include "host/classlib/FieldSpec.h"
#include "host/classlib/HyperLabel.h"

using namespace host;

TEST(ClassLib, FieldSpecAnswersWhatItWasMadeFrom) {
  // By name, as the data-server adapter makes them, and from C++.
  const Usual byName =
      CreateInstance("FIELDSPEC", {Usual("PRICE"), Usual("N"), Usual(int32_t(12)), Usual(int32_t(2))});
  ASSERT_TRUE(IsInstanceOf(byName, "FIELDSPEC"));
  EXPECT_EQ(IVarGet(byName, "VALTYPE"), Usual("N"));
  EXPECT_EQ(IVarGet(byName, "LENGTH"), Usual(int32_t(12)));
  EXPECT_EQ(IVarGet(byName, "DECIMALS"), Usual(int32_t(2)));

  // Kept as given: kinds and display formats are not normalised.
  auto fieldSpec = New<FieldSpec>(Usual("WHEN"), Usual("D"), Usual::Float(8, 3, 0), Usual());
  EXPECT_EQ(fieldSpec->ValType(), Usual("D"));
  EXPECT_EQ(fieldSpec->Length().type(), UsualType::Float);
  EXPECT_EQ(fieldSpec->Length().floatLength(), 3);
  EXPECT_TRUE(fieldSpec->Decimals().isNil());
}

TEST(ClassLib, HyperLabelKeepsANameSymbolAndACaption) {
  auto label = New<HyperLabel>(Usual(Symbol("price")), Usual("Unit price"));
  EXPECT_EQ(label->NameSym(), Symbol("PRICE"));
  EXPECT_EQ(label->Caption(), Usual("Unit price"));

  const Usual byName = CreateInstance("HYPERLABEL", {Usual("qty"), Usual("Quantity")});
  EXPECT_EQ(IVarGet(byName, "NAMESYM"), Usual(Symbol("QTY"))) << "a name given as text becomes its symbol";
  EXPECT_EQ(IVarGet(byName, "CAPTION"), Usual("Quantity"));

  auto unnamed = New<HyperLabel>();
  EXPECT_EQ(unnamed->NameSym(), Symbol(""));
  EXPECT_TRUE(unnamed->Caption().isNil());
  EXPECT_TRUE(CatchRuntimeError([] { New<HyperLabel>(Usual(int32_t(5))); })) << "a number is no name";
}

TEST(ClassLib, DataFieldJoinsALabelAndASpec) {
  auto label = New<HyperLabel>(Usual("PRICE"), Usual("Price"));
  auto fieldSpec = New<FieldSpec>(Usual("PRICE"), Usual("N"), Usual(int32_t(10)), Usual(int32_t(2)));
  auto field = New<DataField>(Usual(label), Usual(fieldSpec));
  EXPECT_EQ(field->HyperLabel().get(), label.get()) << "the same objects, not copies";
  EXPECT_EQ(field->FieldSpec().get(), fieldSpec.get());
  EXPECT_EQ(field->Name(), Symbol("PRICE"));

  const Usual u(field);
  EXPECT_EQ(IVarGet(u, "NAME"), Usual(Symbol("PRICE")));
  EXPECT_EQ(IVarGet(u, "HYPERLABEL").asObject().get(), label.get());
  EXPECT_EQ(IVarGet(u, "FIELDSPEC").asObject().get(), fieldSpec.get());

  // A name in place of a label makes one, captioned with the name as given.
  for (const Usual& name : {Usual("qty"), Usual(Symbol("qty"))}) {
    const Usual made = CreateInstance("DATAFIELD", {name, Usual(fieldSpec)});
    EXPECT_EQ(IVarGet(made, "NAME"), Usual(Symbol("QTY")));
    const Usual madeLabel = IVarGet(made, "HYPERLABEL");
    ASSERT_TRUE(IsInstanceOf(madeLabel, "HYPERLABEL"));
    EXPECT_EQ(IVarGet(madeLabel, "CAPTION"), name);
  }

  // Objects of the wrong classes are not taken: no label, no FieldSpec, the empty name.
  auto bare = New<DataField>(Usual(fieldSpec), Usual(label));
  EXPECT_EQ(bare->Name(), Symbol(""));
  EXPECT_FALSE(bare->HyperLabel());
  EXPECT_FALSE(bare->FieldSpec());
  EXPECT_EQ(IVarGet(Usual(bare), "HYPERLABEL").type(), UsualType::Object) << "no object, not NIL";
}

namespace {

// A data server with one field, NAME, whose own FieldPos tells its clients first: the base's
// field-describing operations find the field through it, so each of them calls out.
class TellingServer : public DataServer {
 public:
  static const ClassInfo& Class() {
    static const ClassInfo& info = ClassBuilder<TellingServer>("TESTTELLINGSERVER", &DataServer::Class())
                                       .method("FIELDPOS", [](TellingServer& s, const Usual& f) { return s.FieldPos(f); })
                                       .build();
    return info;
  }
  const ClassInfo& classInfo() const override { return Class(); }
  TellingServer() {
    ++live;
    auto fieldSpec = New<FieldSpec>(Usual("NAME"), Usual("C"), Usual(10), Usual(0));
    auto label = New<class HyperLabel>(Usual(Symbol("NAME")), Usual("Name"));
    dataFields_ = Usual(Array::Of(Usual(New<class DataField>(Usual(label), Usual(fieldSpec)))));
    fieldCount_ = 1;
  }
  ~TellingServer() override { --live; }
  int32_t FieldPos(const Usual& field) override {
    clients_.notify(Usual(99), {});
    return DataServer::FieldPos(field);
  }
  Usual FIELDPUT(const Usual&, const Usual& value) override { return value; }
  static inline int live = 0;
};

// A window that owns its data server and lets it go when told anything.
class LettingGoWindow : public Object {
 public:
  Usual NoMethod(Symbol name, Args args) override {
    if (name != Symbol("NOTIFY")) return Object::NoMethod(name, args);
    server.reset();
    return true;
  }
  Ref<TellingServer> server;
};

}  // namespace

// Each operation of the base that finds a field through an overridable FieldPos may meet the
// release of the server's last reference there; the server lives until the operation returns.
TEST(ClassLib, ADataServerLivesThroughItsOwnOperationWhenAClientLetsItGo) {
  using Operation = std::function<Usual(Ref<TellingServer>&)>;
  const std::pair<const char*, Operation> operations[] = {
      {"FieldName", [](Ref<TellingServer>& s) { return s->FieldName("NAME"); }},
      {"FieldSym", [](Ref<TellingServer>& s) { return Usual(s->FieldSym("NAME")); }},
      {"DataField", [](Ref<TellingServer>& s) { return s->DataField("NAME"); }},
      {"FieldHyperLabel", [](Ref<TellingServer>& s) { return s->FieldHyperLabel("NAME"); }},
      {"a field read as a variable", [](Ref<TellingServer>& s) { return s->NoIVarPut(Symbol("NAME"), Usual(7)); }},
  };
  for (const auto& [name, run] : operations) {
    SCOPED_TRACE(name);
    auto window = New<LettingGoWindow>();
    window->server = New<TellingServer>();
    ASSERT_TRUE(window->server->RegisterClient(Usual(window)));
    const Usual answer = run(window->server);  // through the reference the window resets
    EXPECT_FALSE(window->server);
    EXPECT_FALSE(answer.isNil()) << "the field was found";
    EXPECT_EQ(TellingServer::live, 0);
  }
}
