#pragma once
// AES-256-GCM of the text table: each text enciphered on its own, stored as hex
// of ciphertext followed by the 16-byte tag, with a nonce per text id (an 8-byte
// base, then the nonce offset plus the id's value as a big-endian 32-bit number)
// and no associated data. Shared by the build step that enciphers and the
// runtime that decrypts. Any thread may call; each thread keeps its own context.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmor {

inline constexpr std::size_t kTextKeyLen = 32;
inline constexpr std::size_t kTextNonceBaseLen = 8;
inline constexpr std::size_t kTextTagLen = 16;
using _TextNonce = std::array<std::uint8_t, 12>;

struct _TextCipherKeys {
    std::array<std::uint8_t, kTextKeyLen> key;
    std::array<std::uint8_t, kTextNonceBaseLen> nonceBase;
    std::uint32_t nonceOffset;  // at most 16 bits, so offset plus id value fits the counter
};

[[nodiscard]] _TextNonce _MakeTextNonce(const _TextCipherKeys& keys_, int idValue_) noexcept;

// Why a stored entry did not give back its text.
enum class _ETextDecodeError { eNone, eBadHex, eBadTag, eBadUtf8 };

// Opens ciphertext-plus-tag sealed_ under the nonce into out_, authenticating
// associatedData_ with it; false when the tag does not authenticate both (out_ is then
// unspecified). The stored texts have no associated data.
[[nodiscard]] bool _OpenSealed(const _TextCipherKeys& keys_, const _TextNonce& nonce_, std::string_view sealed_,
                               std::string& out_, std::string_view associatedData_ = {});

// Decrypts one stored entry into out_ (reused, so a warm thread allocates only for
// the result); out_ is unspecified on failure.
[[nodiscard]] _ETextDecodeError _DecryptText(const _TextCipherKeys& keys_, int idValue_, std::string_view hex_,
                                             std::string& out_);

// Enciphers one text as a stored entry (lower-case hex). Throws std::runtime_error
// when libcrypto fails; used by the build step only.
[[nodiscard]] std::string _EncryptText(const _TextCipherKeys& keys_, int idValue_, std::string_view text_);

}  // namespace velmor
