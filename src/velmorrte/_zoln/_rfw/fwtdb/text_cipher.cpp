#include "velmorrte/_zoln/_rfw/fwtdb/text_cipher.hpp"

#include "velmorrte/support/thread_record.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

namespace velmor {
namespace {

struct _CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
using _CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, _CtxFree>;

// One decryption context per thread, keyed once: a lookup then only sets the nonce,
// and contexts are never shared between threads.
class _DecryptContext {
public:
    EVP_CIPHER_CTX* For(const _TextCipherKeys& keys_) {
        if (ctx_ == nullptr || keyed_ != &keys_) {
            ctx_.reset(EVP_CIPHER_CTX_new());
            keyed_ = nullptr;
            if (ctx_ == nullptr || EVP_DecryptInit_ex(ctx_.get(), EVP_aes_256_gcm(), nullptr, keys_.key.data(), nullptr) != 1)
                return nullptr;
            keyed_ = &keys_;
        }
        return ctx_.get();
    }

private:
    _CtxPtr ctx_;
    const _TextCipherKeys* keyed_ = nullptr;
};

int HexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// As the host's bytes.fromhex: pairs of digits in either case, white space between pairs skipped.
bool HexToBytes(std::string_view hex_, std::string& out_) {
    out_.clear();
    std::size_t i = 0;
    while (i < hex_.size()) {
        if (std::isspace(static_cast<unsigned char>(hex_[i])) != 0) {
            ++i;
            continue;
        }
        if (i + 1 >= hex_.size())
            return false;
        const int hi = HexDigit(hex_[i]);
        const int lo = HexDigit(hex_[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out_.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return true;
}

bool IsUtf8(std::string_view s_) noexcept {
    std::size_t i = 0;
    while (i < s_.size()) {
        const auto c = static_cast<unsigned char>(s_[i]);
        int extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
        else return false;
        if (i + extra >= s_.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s_[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        constexpr std::uint32_t kMinOf[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMinOf[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

}  // namespace

_TextNonce _MakeTextNonce(const _TextCipherKeys& keys_, int idValue_) noexcept {
    _TextNonce nonce{};
    for (std::size_t i = 0; i < kTextNonceBaseLen; ++i) nonce[i] = keys_.nonceBase[i];
    const auto counter = keys_.nonceOffset + static_cast<std::uint32_t>(idValue_);
    for (int i = 0; i < 4; ++i) nonce[kTextNonceBaseLen + i] = static_cast<std::uint8_t>(counter >> (8 * (3 - i)));
    return nonce;
}

bool _OpenSealed(const _TextCipherKeys& keys_, const _TextNonce& nonce_, std::string_view sealed_, std::string& out_,
                 std::string_view associatedData_) {
    thread_local constinit _ThreadRecord<_DecryptContext> context;
    if (sealed_.size() < kTextTagLen)
        return false;  // too short to hold a tag: it cannot authenticate
    EVP_CIPHER_CTX* ctx = context->For(keys_);
    const std::size_t textLen = sealed_.size() - kTextTagLen;
    out_.resize(textLen);
    std::array<std::uint8_t, kTextTagLen> tag{};
    std::copy_n(reinterpret_cast<const std::uint8_t*>(sealed_.data()) + textLen, kTextTagLen, tag.begin());
    int written = 0;
    return ctx != nullptr && EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce_.data()) == 1 &&
           (associatedData_.empty() ||
            EVP_DecryptUpdate(ctx, nullptr, &written, reinterpret_cast<const std::uint8_t*>(associatedData_.data()),
                              static_cast<int>(associatedData_.size())) == 1) &&
           EVP_DecryptUpdate(ctx, reinterpret_cast<std::uint8_t*>(out_.data()), &written,
                             reinterpret_cast<const std::uint8_t*>(sealed_.data()), static_cast<int>(textLen)) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTextTagLen), tag.data()) == 1 &&
           EVP_DecryptFinal_ex(ctx, nullptr, &written) == 1;
}

_ETextDecodeError _DecryptText(const _TextCipherKeys& keys_, int idValue_, std::string_view hex_, std::string& out_) {
    thread_local constinit _ThreadRecord<std::string> sealedBuffer;
    std::string& sealed = sealedBuffer.Get();
    if (!HexToBytes(hex_, sealed))
        return _ETextDecodeError::eBadHex;
    if (!_OpenSealed(keys_, _MakeTextNonce(keys_, idValue_), sealed, out_))
        return _ETextDecodeError::eBadTag;
    return IsUtf8(out_) ? _ETextDecodeError::eNone : _ETextDecodeError::eBadUtf8;
}

std::string _EncryptText(const _TextCipherKeys& keys_, int idValue_, std::string_view text_) {
    _CtxPtr ctx(EVP_CIPHER_CTX_new());
    const _TextNonce nonce = _MakeTextNonce(keys_, idValue_);
    std::string sealed(text_.size() + kTextTagLen, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(sealed.data());
    int written = 0;
    const bool ok = ctx != nullptr &&
                    EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, keys_.key.data(), nonce.data()) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), out, &written, reinterpret_cast<const std::uint8_t*>(text_.data()),
                                      static_cast<int>(text_.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx.get(), out + written, &written) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTextTagLen), out + text_.size()) == 1;
    if (!ok)
        throw std::runtime_error("libcrypto refused to encipher a text");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * sealed.size());
    for (unsigned char c : sealed) {
        hex.push_back(kDigits[c >> 4]);
        hex.push_back(kDigits[c & 15]);
    }
    return hex;
}

}  // namespace velmor
