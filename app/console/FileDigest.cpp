#include "console/FileDigest.h"

// The direct SHA-256 functions, not the EVP interface: the same assembly
// hashes the bytes, but fetching a digest through EVP first loads the
// library's configuration file and provider, 2-3 ms before a render's first
// byte. They are marked deprecated in OpenSSL 3 and kept there.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstdio>
#include <vector>

namespace vexadaw::console
{
struct Sha256::Context
{
    SHA256_CTX state;
};

Sha256::Sha256()
    : context (std::make_unique<Context>())
{
    ok = SHA256_Init (&context->state) == 1;
}

Sha256::~Sha256() = default;

void Sha256::update (const void* data, size_t size)
{
    if (ok && size > 0)
        ok = SHA256_Update (&context->state, data, size) == 1;
}

juce::String Sha256::finish()
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    const bool done = ok && SHA256_Final (digest, &context->state) == 1;
    ok = false;
    return done ? juce::String::toHexString (digest, SHA256_DIGEST_LENGTH, 0) : juce::String();
}

juce::String sha256OfFile (const juce::File& file)
{
    const std::unique_ptr<std::FILE, int (*) (std::FILE*)> in (std::fopen (file.getFullPathName().toRawUTF8(), "rb"),
                                                               &std::fclose);
    if (in == nullptr)
        return {};

    Sha256 digest;
    std::vector<unsigned char> buffer ((size_t)1 << 20);

    for (;;)
    {
        const size_t n = std::fread (buffer.data(), 1, buffer.size(), in.get());
        digest.update (buffer.data(), n);

        if (n < buffer.size())
            break;
    }

    return std::ferror (in.get()) != 0 ? juce::String() : digest.finish();
}
} // namespace vexadaw::console
