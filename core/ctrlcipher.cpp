/*
 * Enciphers a text under a pass phrase into one line of Base64, and reads it back only if phrase
 * and content are right. The bytes behind the Base64 are the salt (16), the cipher text (whole
 * blocks of 16) and the check (16). Both directions derive the same keys from phrase and salt, so
 * nothing but the salt has to be stored for that. ParseKeyValue stands apart: it picks single
 * values out of a deciphered text.
 */
#include "core/ctrlcipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace lumen {

namespace {

// These sizes and the number of rounds are part of the stored format: after a change to one of
// them, texts written before can no longer be read.
constexpr size_t kSaltSize = 16;
constexpr size_t kBlockSize = 16;
constexpr size_t kCheckSize = 16;
constexpr int kRounds = 10000;

struct TKeys {
  uint8_t aes[32];
  uint8_t mac[32];
  uint8_t iv[16];
};

// One derivation of 80 bytes is cut into cipher key (32), check key (32) and IV (16). The IV thus
// depends on the salt and is not stored.
TKeys DeriveKeys(const std::string& passPhrase, const uint8_t* salt) {
  uint8_t out[80];
  if (PKCS5_PBKDF2_HMAC(passPhrase.data(), static_cast<int>(passPhrase.size()), salt,
                        static_cast<int>(kSaltSize), kRounds, EVP_sha256(), sizeof out, out) != 1) {
    throw std::runtime_error("key derivation failed");
  }
  TKeys keys;
  std::copy(out, out + 32, keys.aes);
  std::copy(out + 32, out + 64, keys.mac);
  std::copy(out + 64, out + 80, keys.iv);
  // OPENSSL_cleanse is used because a plain memset on a buffer about to go out of scope may be
  // optimised away.
  OPENSSL_cleanse(out, sizeof out);
  return keys;
}

// HMAC-SHA256 over salt + cipher text, first 16 bytes.
std::string Check(const TKeys& keys, const std::string& saltAndCipher) {
  uint8_t mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), keys.mac, sizeof keys.mac,
           reinterpret_cast<const uint8_t*>(saltAndCipher.data()), saltAndCipher.size(), mac,
           &length) == nullptr) {
    throw std::runtime_error("HMAC failed");
  }
  return std::string(reinterpret_cast<const char*>(mac), kCheckSize);
}

using TCipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// AES-256-CBC with PKCS#7; false when deciphering finds bad padding.
bool RunCipher(bool encrypt, const TKeys& keys, const std::string& in, std::string& out) {
  TCipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!context) throw std::bad_alloc();
  if (EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, keys.aes, keys.iv,
                        encrypt ? 1 : 0) != 1) {
    throw std::runtime_error("cipher set-up failed");
  }
  // Padding adds 1 to 16 bytes, so one more block is always room enough: 123 bytes become 128, and
  // 16 become 32.
  out.assign(in.size() + kBlockSize, '\0');
  int written = 0;
  int last = 0;
  auto* dest = reinterpret_cast<uint8_t*>(out.data());
  if (EVP_CipherUpdate(context.get(), dest, &written, reinterpret_cast<const uint8_t*>(in.data()),
                       static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(context.get(), dest + written, &last) != 1) {
    out.clear();
    return false;
  }
  out.resize(static_cast<size_t>(written + last));
  return true;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Each three bytes become four characters, a short last group being filled with zero bits and "=".
// The single byte "A" (65) gives the group 0x410000, whose first two six-bit values are both 16:
// "QQ==".
std::string Base64Encode(const std::string& bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k) {
      group = (group << 8) | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0u);
    }
    for (size_t k = 0; k < 4; ++k) {
      text += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return text;
}

// An empty text is valid and gives no bytes. After false, `bytes` may still hold the groups
// decoded before the error.
bool Base64Decode(const std::string& text, std::string& bytes) {
  bytes.clear();
  if (text.size() % 4 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool lastGroup = i + 4 == text.size();
    size_t padding = 0;
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      int value = 0;
      if (c == '=') {
        // Padding only at the end of the last group, never more than two.
        if (!lastGroup || k < 2) return false;
        ++padding;
      } else {
        if (padding > 0) return false;
        value = Base64Value(c);
        if (value < 0) return false;
      }
      group = (group << 6) | static_cast<uint32_t>(value);
    }
    // Each "=" takes one byte off the group: "QQ==" has a padding of 2 and gives one byte.
    for (size_t k = 0; k < 3 - padding; ++k) {
      bytes += static_cast<char>((group >> (16 - 8 * k)) & 0xFF);
    }
  }
  return true;
}

// With a fresh salt for each call, the same text and phrase give a different result every time.
std::string EncryptWithPassPhrase(const std::string& plain, const std::string& passPhrase) {
  TCipherSalt salt;
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
    throw std::runtime_error("no random bytes for the salt");
  }
  return EncryptWithPassPhrase(plain, passPhrase, salt);
}

std::string EncryptWithPassPhrase(const std::string& plain, const std::string& passPhrase,
                                  const TCipherSalt& salt) {
  const TKeys keys = DeriveKeys(passPhrase, salt.data());
  std::string cipher;
  RunCipher(true, keys, plain, cipher);
  std::string bytes(reinterpret_cast<const char*>(salt.data()), salt.size());
  bytes += cipher;
  // The check is taken while `bytes` holds salt and cipher text, the same range
  // DecryptWithPassPhrase computes it over.
  bytes += Check(keys, bytes);
  return Base64Encode(bytes);
}

// Bad Base64, a wrong length, a wrong phrase and changed content all give "", which an enciphered
// empty text gives too.
std::string DecryptWithPassPhrase(const std::string& text, const std::string& passPhrase) {
  std::string trimmed = text;
  while (!trimmed.empty() && (trimmed.back() == '\r' || trimmed.back() == '\n')) {
    trimmed.pop_back();
  }
  std::string bytes;
  if (!Base64Decode(trimmed, bytes)) return "";
  // The least possible is 48 bytes, since even an empty plain text is padded to one block.
  if (bytes.size() < kSaltSize + kBlockSize + kCheckSize) return "";
  const size_t cipherSize = bytes.size() - kSaltSize - kCheckSize;
  if (cipherSize % kBlockSize != 0) return "";

  const TKeys keys = DeriveKeys(passPhrase, reinterpret_cast<const uint8_t*>(bytes.data()));
  const std::string expected = Check(keys, bytes.substr(0, kSaltSize + cipherSize));
  // The check comes before deciphering, so altered bytes never reach the cipher; CRYPTO_memcmp
  // takes the same time wherever the difference lies.
  if (CRYPTO_memcmp(expected.data(), bytes.data() + kSaltSize + cipherSize, kCheckSize) != 0) {
    return "";
  }
  std::string plain;
  if (!RunCipher(false, keys, bytes.substr(kSaltSize, cipherSize), plain)) return "";
  return plain;
}

// Takes the first place where `key` occurs. With key "remotedb=", "remotedb=[a, b]" gives "a, b",
// but "remotedb=a, b" gives "a", since without a bracket a comma or blank ends the value. A
// missing end mark lets the value run to the end of the data.
std::string ParseKeyValue(const std::string& data, const std::string& key) {
  if (key.empty()) return "";
  const size_t at = data.find(key);
  if (at == std::string::npos) return "";
  std::string value;
  bool bracketed = false;
  for (size_t i = at + key.size(); i < data.size(); ++i) {
    const char c = data[i];
    if (c == '[') {
      bracketed = true;
      continue;
    }
    if (bracketed ? c == ']' : (c == ',' || c == ' ')) break;
    value += c;
  }
  return value;
}

}  // namespace lumen
