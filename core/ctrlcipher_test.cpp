/*
 * Checks the control-string cipher, its Base64 layer and the key-value reader through their public
 * functions. A fixed salt makes an enciphered text reproducible to the byte, while round trips use
 * fresh salts. Two parameterized suites each run one body over a table of cases: unusable texts,
 * which must decipher to an empty string, and key-value lists with the value expected from each.
 */
#include "core/ctrlcipher.h"

#include <gtest/gtest.h>

namespace lumen {
namespace {

TCipherSalt CountingSalt() {
  TCipherSalt salt;
  for (size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<uint8_t>(i);
  return salt;
}

// Written once by this code; a change in the key derivation, the cipher, the
// check or the layout breaks every stored control string and marker.
constexpr const char* kFixedVector =
    "AAECAwQFBgcICQoLDA0OD7tVpGFMiqa94Pt+MwsAR/LNU3JU7iEqBASD+cD2AgA/";

// A round trip would still pass if both directions changed alike, so the output is also held
// against a stored text. The 15 characters pad to one block: 16 + 16 + 16 = 48 bytes, the 64
// characters of kFixedVector.
TEST(CtrlCipherTest, FixedVectorStaysByteEqual) {
  const std::string text = EncryptWithPassPhrase("sessiontype=[R]", "quilty", CountingSalt());
  EXPECT_EQ(text, kFixedVector);
  EXPECT_EQ(DecryptWithPassPhrase(kFixedVector, "quilty"), "sessiontype=[R]");
}

TEST(CtrlCipherTest, RoundTripsWithFreshSalts) {
  // Windows-1252 bytes in the phrase and the text, an empty text, and a text
  // of exactly one block (padding then adds a whole block).
  for (const std::string& plain : {std::string(), std::string("0123456789abcdef"),
                                   std::string("caf\xE9, remotedb=[My Data]")}) {
    const std::string a = EncryptWithPassPhrase(plain, "p\xE4ss");
    const std::string b = EncryptWithPassPhrase(plain, "p\xE4ss");
    EXPECT_NE(a, b) << "salts must differ";
    EXPECT_EQ(DecryptWithPassPhrase(a, "p\xE4ss"), plain);
    EXPECT_EQ(DecryptWithPassPhrase(b + "\r\n", "p\xE4ss"), plain) << "trailing CR LF";
  }
}

// GoogleTest takes `name` as the end of the test's name, so it must be unique within the suite and
// free of blanks and punctuation.
struct TBadText {
  const char* name;
  std::string text;
};

class CtrlCipherBadTextTest : public ::testing::TestWithParam<TBadText> {};

TEST_P(CtrlCipherBadTextTest, GivesEmptyText) {
  EXPECT_EQ(DecryptWithPassPhrase(GetParam().text, "quilty"), "");
}

// Filler in valid Base64, so a refusal comes from the size or the check, not from the alphabet.
std::string Bytes(size_t n) { return Base64Encode(std::string(n, '\x5A')); }

// Works on the decoded bytes and encodes again, so the result stays valid Base64 of the same
// length. `text` must be valid Base64 and `byte` less than its decoded size; bit 0 is the lowest.
std::string FlipBit(std::string text, size_t byte, int bit) {
  std::string bytes;
  Base64Decode(text, bytes);
  bytes[byte] = static_cast<char>(bytes[byte] ^ (1 << bit));
  return Base64Encode(bytes);
}

const std::string kGood = EncryptWithPassPhrase("remoteuser=[admin]", "quilty", CountingSalt());

// Of the filler sizes, 47 is one short of the minimum, 48 has a valid shape and fails at the
// check, and 57 leaves 57 - 32 = 25 cipher bytes, no multiple of 16. CutShort turns the 64 bytes
// of kGood into 63, which leaves 31 cipher bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, CtrlCipherBadTextTest,
    ::testing::Values(TBadText{"Empty", ""}, TBadText{"Bytes31", Bytes(31)},
                      TBadText{"Bytes47", Bytes(47)}, TBadText{"Bytes48Unchecked", Bytes(48)},
                      TBadText{"NotWholeBlocks", Bytes(57)},
                      TBadText{"WrongPhrase", EncryptWithPassPhrase("remoteuser=[admin]", "quilty2",
                                                                    CountingSalt())},
                      TBadText{"FlippedSaltBit", FlipBit(kGood, 3, 0)},
                      TBadText{"FlippedCipherBit", FlipBit(kGood, 20, 7)},
                      TBadText{"FlippedCheckBit", FlipBit(kGood, 47, 4)},
                      TBadText{"NonBase64Character", kGood.substr(0, 10) + "!" + kGood.substr(11)},
                      TBadText{"InnerLineBreak", kGood.substr(0, 32) + "\r\n" + kGood.substr(32)},
                      TBadText{"CutShort", kGood.substr(0, kGood.size() - 4)},
                      TBadText{"PaddingInside", "AA==" + kGood}),
    [](const ::testing::TestParamInfo<TBadText>& info) { return info.param.name; });

TEST(CtrlCipherTest, Base64KnownValuesAndRefusals) {
  EXPECT_EQ(Base64Encode("f"), "Zg==");
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");
  EXPECT_EQ(Base64Encode("foobar"), "Zm9vYmFy");
  std::string bytes;
  EXPECT_TRUE(Base64Decode("Zm8=", bytes));
  EXPECT_EQ(bytes, "fo");
  // In turn: a length of 3, too much padding, padding before a data character, a trailing blank,
  // and "-" from the URL-safe alphabet.
  for (const char* bad : {"Zm8", "Z===", "Zm=8", "Zm8 ", "Zm-8"}) {
    EXPECT_FALSE(Base64Decode(bad, bytes)) << bad;
  }
}

struct TKeyCase {
  const char* name;
  const char* data;
  const char* key;
  const char* value;
};

class ParseKeyValueTest : public ::testing::TestWithParam<TKeyCase> {};

TEST_P(ParseKeyValueTest, ReadsValue) {
  EXPECT_EQ(ParseKeyValue(GetParam().data, GetParam().key), GetParam().value);
}

// The blank in " remoteip=" is part of the key, so an item that opens the list is missed. In
// KeyInsideValueFoundFirst the match lies after the "[", so "]" counts as a plain character and
// the value runs to the comma: "x]".
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseKeyValueTest,
    ::testing::Values(
        TKeyCase{"Plain", "sessiontype=R, remotedb=x", "sessiontype=", "R"},
        TKeyCase{"Bracketed", "remotedb=[My Data], x=1", "remotedb=", "My Data"},
        TKeyCase{"BracketedComma", "remotedb=[a, b], x=1", "remotedb=", "a, b"},
        TKeyCase{"UnbracketedComma", "remotedb=a, b", "remotedb=", "a"},
        TKeyCase{"Missing", "sessiontype=R", "remotedb=", ""},
        TKeyCase{"RemoteIpFirstHasNoBlank", "remoteip=1.2.3.4, sessiontype=R", " remoteip=", ""},
        TKeyCase{"RemoteIpAfterComma", "sessiontype=R, remoteip=1.2.3.4", " remoteip=", "1.2.3.4"},
        TKeyCase{"KeyInsideValueFoundFirst", "remotedb=[remoteuser=x], remoteuser=y",
                 "remoteuser=", "x]"},
        TKeyCase{"CaseSensitive", "SESSIONTYPE=R", "sessiontype=", ""},
        TKeyCase{"ValueToEnd", "remotepass=secret", "remotepass=", "secret"}),
    [](const ::testing::TestParamInfo<TKeyCase>& info) { return info.param.name; });

}  // namespace
}  // namespace lumen
