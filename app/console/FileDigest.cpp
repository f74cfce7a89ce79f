#include "console/FileDigest.h"

#include <openssl/evp.h>

#include <cstdio>
#include <vector>

namespace vexadaw::console
{
struct Sha256::Context
{
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free (md); }
};

Sha256::Sha256()
    : context (std::make_unique<Context>())
{
    ok = context->md != nullptr && EVP_DigestInit_ex (context->md, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

void Sha256::update (const void* data, size_t size)
{
    if (ok && size > 0)
        ok = EVP_DigestUpdate (context->md, data, size) == 1;
}

juce::String Sha256::finish()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done = ok && EVP_DigestFinal_ex (context->md, digest, &length) == 1 && length == 32;
    ok = false;
    return done ? juce::String::toHexString (digest, (int)length, 0) : juce::String();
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
