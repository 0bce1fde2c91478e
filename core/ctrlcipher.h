// Enciphered texts of the installation: the company control string (the
// connection settings kept in conames.ctrl) and the main-office marker line.
// The pass phrases ship inside the program, so the cipher hides the settings
// from casual reading and detects damage; it is no protection against anyone
// who holds the program.
//
// An enciphered text is the Base64 form (RFC 4648 alphabet, "=" padding, no
// line breaks; trailing CR and LF are ignored when reading) of:
//
//   offset      size     content
//   0           16       salt (random when written)
//   16          n - 32   cipher text: AES-256-CBC of the plain text with
//                        PKCS#7 padding (a whole number of 16-byte blocks,
//                        at least one)
//   n - 16      16       check: HMAC-SHA256 over salt + cipher text, keyed
//                        with the HMAC key, cut to its first 16 bytes
//
// Keys: PBKDF2-HMAC-SHA256 over the pass phrase (its Windows-1252 bytes as
// the program holds them) and the salt, 10,000 rounds, 80 bytes of output:
// bytes 0..31 the AES key, 32..63 the HMAC key, 64..79 the IV.
// The check is compared in constant time before anything is deciphered.
// So the smallest valid text is 48 bytes (64 Base64 characters).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace lumen {

using TCipherSalt = std::array<uint8_t, 16>;

// The plain text, or "" when the text is not Base64, is shorter than salt,
// one block and check, is not a whole number of blocks, fails the check
// (wrong pass phrase, any changed bit) or has bad padding.
std::string DecryptWithPassPhrase(const std::string& text, const std::string& passPhrase);

// The enciphered text of `plain` with a fresh random salt, or with `salt`
// (fixed outputs for tests and reproducible files).
std::string EncryptWithPassPhrase(const std::string& plain, const std::string& passPhrase);
std::string EncryptWithPassPhrase(const std::string& plain, const std::string& passPhrase,
                                  const TCipherSalt& salt);

// The value of `key` in a list of key-value items such as "sessiontype=R,
// remotedb=[My Data]": the first occurrence of `key` (case-sensitive, a plain
// substring search), then its characters up to "," or a blank; "[" is dropped
// and starts a bracketed value that only "]" ends. "" when key is absent.
std::string ParseKeyValue(const std::string& data, const std::string& key);

// Base64 of bytes, and back; Base64Decode answers false for a character
// outside the alphabet, a length that is not a multiple of 4 or misplaced
// padding.
std::string Base64Encode(const std::string& bytes);
bool Base64Decode(const std::string& text, std::string& bytes);

}  // namespace lumen
