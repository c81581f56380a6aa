// The gnutls functions qpdf's crypto provider calls, for the command, which
// links qpdf's archive: each looks the real function up in libgnutls.so.30
// the first time it is called. gnutls, and the nine libraries it loads, are
// then mapped only when a PDF is encrypted, instead of in every run of every
// subcommand (their start-up alone costs about 4 MB of resident memory).
//
// Nothing else may define these symbols in the program: it must not link
// libgnutls itself.
#include <dlfcn.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

namespace {

// The library, loaded once; null when it cannot be.
void* Gnutls() {
    static void* const library = ::dlopen("libgnutls.so.30", RTLD_NOW | RTLD_LOCAL);
    return library;
}

template <typename Function>
Function* Real(const char* name) {
    void* library = Gnutls();
    return library != nullptr ? reinterpret_cast<Function*>(::dlsym(library, name)) : nullptr;
}

// What the calls return when the library cannot be loaded: qpdf then fails
// the encrypted file with gnutls_strerror's text.
constexpr int kUnavailable = GNUTLS_E_CRYPTO_INIT_FAILED;

}  // namespace

extern "C" {

int gnutls_cipher_init(gnutls_cipher_hd_t* handle, gnutls_cipher_algorithm_t cipher,
                       const gnutls_datum_t* key, const gnutls_datum_t* iv) {
    static auto* const real = Real<decltype(gnutls_cipher_init)>("gnutls_cipher_init");
    return real != nullptr ? real(handle, cipher, key, iv) : kUnavailable;
}

int gnutls_cipher_encrypt2(gnutls_cipher_hd_t handle, const void* text, size_t textLength,
                           void* cipherText, size_t cipherTextLength) {
    static auto* const real = Real<decltype(gnutls_cipher_encrypt2)>("gnutls_cipher_encrypt2");
    return real != nullptr ? real(handle, text, textLength, cipherText, cipherTextLength)
                           : kUnavailable;
}

int gnutls_cipher_decrypt2(gnutls_cipher_hd_t handle, const void* cipherText,
                           size_t cipherTextLength, void* text, size_t textLength) {
    static auto* const real = Real<decltype(gnutls_cipher_decrypt2)>("gnutls_cipher_decrypt2");
    return real != nullptr ? real(handle, cipherText, cipherTextLength, text, textLength)
                           : kUnavailable;
}

void gnutls_cipher_deinit(gnutls_cipher_hd_t handle) {
    static auto* const real = Real<decltype(gnutls_cipher_deinit)>("gnutls_cipher_deinit");
    if (real != nullptr) {
        real(handle);
    }
}

size_t gnutls_cipher_get_key_size(gnutls_cipher_algorithm_t algorithm) {
    static auto* const real =
        Real<decltype(gnutls_cipher_get_key_size)>("gnutls_cipher_get_key_size");
    return real != nullptr ? real(algorithm) : 0;
}

int gnutls_hash_init(gnutls_hash_hd_t* handle, gnutls_digest_algorithm_t algorithm) {
    static auto* const real = Real<decltype(gnutls_hash_init)>("gnutls_hash_init");
    return real != nullptr ? real(handle, algorithm) : kUnavailable;
}

int gnutls_hash(gnutls_hash_hd_t handle, const void* text, size_t textLength) {
    static auto* const real = Real<decltype(gnutls_hash)>("gnutls_hash");
    return real != nullptr ? real(handle, text, textLength) : kUnavailable;
}

void gnutls_hash_deinit(gnutls_hash_hd_t handle, void* digest) {
    static auto* const real = Real<decltype(gnutls_hash_deinit)>("gnutls_hash_deinit");
    if (real != nullptr) {
        real(handle, digest);
    }
}

int gnutls_rnd(gnutls_rnd_level_t level, void* data, size_t length) {
    static auto* const real = Real<decltype(gnutls_rnd)>("gnutls_rnd");
    return real != nullptr ? real(level, data, length) : kUnavailable;
}

const char* gnutls_strerror(int error) {
    static auto* const real = Real<decltype(gnutls_strerror)>("gnutls_strerror");
    return real != nullptr ? real(error) : "libgnutls.so.30 cannot be loaded";
}

}  // extern "C"
