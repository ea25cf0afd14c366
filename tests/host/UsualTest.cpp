/*
 * Tests of host::Usual and Array. They pin the numeric kind codes, how strings are stored on
 * either side of the 14-byte inline limit, that arrays are held by reference, how a FLOAT keeps
 * its display format, the host's conversions and the DataType error raised when one fails,
 * equality across number kinds, and Array's 1-based checked access.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

#include "host/Host.h"

using namespace host;

// Each case pairs a value with its kind and the kind's numeric code; the Int64 row compares with
// the enum's own number, so it checks the kind only, not a fixed code.
TEST(Usual, KindsAndTypeCodes) {
  struct Case {
    Usual value;
    UsualType type;
    int code;
  };
  const Case cases[] = {
      {Usual(), UsualType::Nil, 0},
      {Usual(int32_t(5)), UsualType::Long, 1},
      {Usual(Date::fromYMD(2024, 5, 1)), UsualType::Date, 2},
      {Usual(1.5), UsualType::Float, 3},
      {Usual(Array()), UsualType::Array, 5},
      {Usual(New<Error>()), UsualType::Object, 6},
      {Usual("text"), UsualType::String, 7},
      {Usual(true), UsualType::Logic, 8},
      {Usual(Symbol("x")), UsualType::Symbol, 10},
      {Usual(uint32_t(7)), UsualType::DWord, 14},
      {Usual(static_cast<void*>(nullptr)), UsualType::Ptr, 18},
      {Usual(int64_t(1) << 40), UsualType::Int64, int(UsualType::Int64)},
  };
  for (const Case& c : cases) {
    // TypeString of the expected code names the kind in the failure message.
    EXPECT_EQ(c.value.type(), c.type) << TypeString(uint32_t(c.code));
    EXPECT_EQ(int(c.value.type()), c.code);
  }
}

TEST(Usual, StringsAreSharedImmutableAndMayHoldZeroBytes) {
  // Longer than a value holds in itself: the bytes are a shared buffer.
  const std::string bytes("a\0b\0 and some more text", 24);
  Usual a(bytes);
  Usual b = a;
  EXPECT_EQ(b.asString(), bytes);
  // Equal data pointers show that the copy refers to the same buffer rather than to bytes of its
  // own.
  EXPECT_EQ(b.asStringView().data(), a.asStringView().data()) << "a copy shares the bytes";
  a = Usual("other");
  EXPECT_EQ(b.asString(), bytes) << "reassigning one value leaves its copy alone";
  EXPECT_EQ(Usual("").asString(), "");
}

// Texts up to 14 bytes live inside the value, longer ones in a buffer of their own: at either
// side of that boundary a string reads back byte for byte, with zero bytes anywhere, a NUL after
// its last byte, and through every copy, move and assignment between the two forms.
TEST(Usual, StringsOfEveryLengthAroundTheInlineBoundary) {
  // Zero bytes fall where i % 5 == 1 and the other bytes cycle through fill..fill+6; for n = 7 and
  // 'a' this gives "a\0cdef\0".
  auto text = [](std::size_t n, char fill) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(i % 5 == 1 ? '\0' : char(fill + i % 7));
    return s;
  };
  // The lengths 13, 14, 15 and 16 straddle the inline limit; 0 and 1000 cover the empty and the
  // large case.
  for (std::size_t n : {0u, 1u, 2u, 7u, 8u, 13u, 14u, 15u, 16u, 17u, 31u, 100u, 1000u}) {
    SCOPED_TRACE(n);
    const std::string bytes = text(n, 'a');
    const Usual value(bytes);
    EXPECT_EQ(value.type(), UsualType::String);
    EXPECT_EQ(value.asStringView(), bytes);
    // This reads one byte past the view, so every stored string must keep a NUL after its last
    // byte.
    EXPECT_EQ(value.asStringView().data()[n], '\0') << "followed by a NUL for C interfaces";
    EXPECT_EQ(value, Usual(bytes));
    // The generator depends only on the index, so text(n + 1) starts with the n bytes of this
    // string.
    EXPECT_FALSE(value == Usual(text(n + 1, 'a'))) << "a prefix is another string";
    // With n == 0 both fills give the empty string, which would compare equal.
    if (n > 0) {
      EXPECT_FALSE(value == Usual(text(n, 'b')));
    }

    Usual copy = value;
    EXPECT_EQ(copy.asStringView(), bytes);
    Usual moved = std::move(copy);
    EXPECT_EQ(moved.asStringView(), bytes);
    EXPECT_TRUE(copy.isNil()) << "a moved-from value is NIL";
    Usual& same = moved;
    moved = same;  // self-assignment, by copy and by move
    EXPECT_EQ(moved.asStringView(), bytes);
    moved = std::move(same);
    EXPECT_EQ(moved.asStringView(), bytes);

    // Each form assigned over the other, and swapped with it.
    for (std::size_t other : {3u, 40u}) {
      Usual target(text(other, 'x'));
      target = value;
      EXPECT_EQ(target.asStringView(), bytes);
      Usual source(text(other, 'x'));
      Usual mine = value;
      mine.swap(source);
      EXPECT_EQ(source.asStringView(), bytes);
      EXPECT_EQ(mine.asStringView(), text(other, 'x'));
      mine = Usual(int32_t(5));
      EXPECT_EQ(source.asStringView(), bytes) << "dropping one copy leaves the other";
    }
  }
}

// Joining 8 bytes and 7 bytes gives 15, one past the inline limit, and cutting back to 14 goes
// inline again; asSymbol upper-cases the text and keeps the zero byte.
TEST(Usual, TextJoinedAcrossTheInlineBoundaryReadsBackWhole) {
  // Two short strings whose join no longer fits in a value, and a long one cut back to fit.
  const Usual left(std::string("seven\0by", 8)), right(std::string("tes+7!!", 7));
  const Usual joined(left.asString() + right.asString());
  EXPECT_EQ(joined.asStringView(), std::string_view("seven\0bytes+7!!", 15));
  const Usual cut(joined.asStringView().substr(0, 14));
  EXPECT_EQ(cut.asStringView(), std::string_view("seven\0bytes+7!", 14));
  EXPECT_EQ(Usual(cut.asString() + "!"), joined);
  EXPECT_EQ(cut.asSymbol(), Symbol(std::string_view("SEVEN\0BYTES+7!", 14)));
}

TEST(Usual, ShortStringsInArraysSurviveTheArrayGrowing) {
  // Elements move when the array outgrows its room; a short string's bytes move with them.
  Array a = Array::WithRoom(2);
  // Odd i give short strings and even i get a tail of more than 14 bytes; a room of 2 makes the
  // array regrow several times.
  for (int i = 0; i < 100; ++i) a.push_back(Usual(std::to_string(i) + (i % 2 ? "" : " and a longer tail")));
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(a[std::size_t(i)].asString(), std::to_string(i) + (i % 2 ? "" : " and a longer tail"));
  // Erasing the first element shifts the others down, so "1" moves to index 0.
  a.erase(0);
  EXPECT_EQ(a[0].asString(), "1");
  a.resize(1);
  EXPECT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].asString(), "1");
}

TEST(Usual, ArraysAreReferences) {
  Array inner;
  Usual v(inner);
  // Copying the Usual gives a second reference to inner, so the push shows through inner; deepCopy
  // makes a separate array.
  Usual copy = v;
  copy.asArray().push_back(Usual(int32_t(1)));
  EXPECT_EQ(inner.size(), 1u) << "copying a Usual copies the reference, not the array";
  Array deep = v.asArray().deepCopy();
  deep.push_back(Usual(int32_t(2)));
  EXPECT_EQ(inner.size(), 1u);
}

TEST(Usual, FloatKeepsItsDisplayFormat) {
  Usual f = Usual::Float(12.5, 10, 2);
  EXPECT_EQ(f.floatLength(), 10);
  EXPECT_EQ(f.floatDecimals(), 2);
  Usual copy = f;
  EXPECT_EQ(copy.floatDecimals(), 2);
  // AsString uses the 2 decimals and pads nothing to the length of 10.
  EXPECT_EQ(AsString(f), "12.50");
}

TEST(Usual, ConversionsOfTheHost) {
  EXPECT_EQ(Usual().asLong(), 0);
  EXPECT_EQ(Usual().asString(), "");
  EXPECT_FALSE(Usual().asLogic());
  EXPECT_TRUE(Usual().asDate().isEmpty());
  // Converting keeps the 32 bits, so 4294967295 reads back as -1, and -1 the other way round.
  EXPECT_EQ(Usual(uint32_t(4294967295u)).asLong(), -1) << "DWORD to LONG keeps the 32 bits";
  EXPECT_EQ(Usual(int32_t(-1)).asDWord(), 4294967295u);
  // Conversion to LONG cuts 7.9 down to 7.
  EXPECT_EQ(Usual(7.9).asLong(), 7);
  EXPECT_EQ(Usual("abc").asSymbol(), Symbol("ABC"));
  EXPECT_EQ(Usual(Symbol("abc")).asString(), "ABC");
}

TEST(Usual, FailedConversionRaisesTheHostsError) {
  struct Case {
    const char* what;
    std::function<void()> convert;
    UsualType given, wanted;
  };
  // A numeric text, a FLOAT too large for LONG and a NaN all fail with DataType, the same as
  // mismatched kinds.
  const Case cases[] = {
      {"string to LONG", [] { (void)Usual("1").asLong(); }, UsualType::String, UsualType::Long},
      {"LONG to STRING", [] { (void)Usual(int32_t(1)).asString(); }, UsualType::Long, UsualType::String},
      {"FLOAT to LOGIC", [] { (void)Usual(1.0).asLogic(); }, UsualType::Float, UsualType::Logic},
      {"huge FLOAT to LONG", [] { (void)Usual(1e300).asLong(); }, UsualType::Float, UsualType::Long},
      {"NaN to INT64", [] { (void)Usual(std::nan("")).asInt64(); }, UsualType::Float, UsualType::Int64},
      {"NIL to ARRAY", [] { (void)Usual().asArray(); }, UsualType::Nil, UsualType::Array},
  };
  for (const Case& c : cases) {
    try {
      c.convert();
      // Reached only when nothing was thrown; an exception of another type ends the test.
      ADD_FAILURE() << c.what << " converted";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.details().GenCode, uint32_t(ErrorCode::DataType)) << c.what;
      EXPECT_EQ(e.details().ArgType, uint32_t(c.given)) << c.what;
      EXPECT_EQ(e.details().ArgTypeReq, uint32_t(c.wanted)) << c.what;
    }
  }
}

TEST(Usual, EqualityComparesNumbersByValue) {
  EXPECT_EQ(Usual(int32_t(3)), Usual(3.0));
  EXPECT_EQ(Usual(uint32_t(3)), Usual(int64_t(3)));
  // Equality compares numeric values, so these differ even though asLong maps 4294967295 to -1.
  EXPECT_NE(Usual(uint32_t(4294967295u)), Usual(int32_t(-1)));
  EXPECT_NE(Usual("1"), Usual(int32_t(1)));
  EXPECT_EQ(Usual(Symbol("a")), Usual(Symbol("A")));
}

TEST(Array, CheckedAccessRaisesTheBoundError) {
  Array a{Usual(int32_t(1)), Usual(int32_t(2))};
  // at1 counts from 1, so 2 is the last element; 0, -1 and 3 (size + 1) raise ErrorCode::Bound.
  EXPECT_EQ(a.at1(2).asLong(), 2);
  for (int64_t bad : {0, -1, 3}) {
    try {
      a.at1(bad);
      ADD_FAILURE() << bad;
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.details().GenCode, uint32_t(ErrorCode::Bound));
    }
  }
}
