/*
 * Computes and compares the tag of a token's content with OpenSSL's EVP_MAC interface. Two
 * HMAC-SHA256 passes are chained: the authentication key signs the token's name, and the 32 bytes
 * that come out are the key for the pass over the parts. Writer and reader must therefore agree on
 * key, name and order of the parts. No state is kept between calls, and a failure in either pass
 * gives no tag at all.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxstoken_mac.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>

namespace velmor {
namespace {

struct MacCtxFree {
    void operator()(EVP_MAC_CTX* ctx_) const { EVP_MAC_CTX_free(ctx_); }
};
struct MacFree {
    void operator()(EVP_MAC* mac_) const { EVP_MAC_free(mac_); }
};

// One HMAC-SHA256 over the parts; nothing when the library fails.
std::optional<_PxsTokenMac> Hmac(std::span<const std::uint8_t> key_,
                                 std::span<const std::span<const std::uint8_t>> parts_) {
    _PxsTokenMac tag{};
    const std::optional<_PxsTokenMac> failed;
    const std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac)
        return failed;
    const std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(mac.get()));
    if (!ctx)
        return failed;
    char digest[] = "SHA256";
    // A length of 0 lets OpenSSL measure the string itself.
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
    static const std::uint8_t kEmptyKey = 0;
    // A null key pointer would tell OpenSSL that no key is being supplied, so an empty key is
    // passed as a valid pointer with length 0.
    if (EVP_MAC_init(ctx.get(), key_.empty() ? &kEmptyKey : key_.data(), key_.size(), params) != 1)
        return failed;
    for (const std::span<const std::uint8_t> part : parts_) {
        if (!part.empty() && EVP_MAC_update(ctx.get(), part.data(), part.size()) != 1)
            return failed;
    }
    std::size_t written = 0;
    if (EVP_MAC_final(ctx.get(), tag.data(), &written, tag.size()) != 1 || written != tag.size())
        return failed;
    return tag;
}

}  // namespace

std::optional<_PxsTokenMac> _PxsComputeTokenMac(std::span<const std::uint8_t> authKey_, std::string_view tokenName_,
                                                std::span<const std::span<const std::uint8_t>> parts_) {
    const std::span<const std::uint8_t> name(reinterpret_cast<const std::uint8_t*>(tokenName_.data()), tokenName_.size());
    const std::span<const std::uint8_t> nameParts[] = {name};
    const std::optional<_PxsTokenMac> tokenKey = Hmac(authKey_, nameParts);
    return tokenKey ? Hmac(*tokenKey, parts_) : std::nullopt;
}

bool _PxsTokenMacEquals(const _PxsTokenMac& lhs_, std::span<const std::uint8_t> rhs_) {
    // The comparison below reads 32 bytes from both sides, so a shorter right side has to be
    // turned away first.
    if (rhs_.size() != lhs_.size())
        return false;
    return CRYPTO_memcmp(lhs_.data(), rhs_.data(), lhs_.size()) == 0;
}

}  // namespace velmor
