#include "console/FileDigest.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace vexadaw::console
{
juce::String sha256OfFile (const juce::File& file)
{
    const std::unique_ptr<std::FILE, int (*) (std::FILE*)> in (std::fopen (file.getFullPathName().toRawUTF8(), "rb"),
                                                               &std::fclose);
    const std::unique_ptr<EVP_MD_CTX, void (*) (EVP_MD_CTX*)> context (EVP_MD_CTX_new(), &EVP_MD_CTX_free);

    if (in == nullptr || context == nullptr || EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr) != 1)
        return {};

    std::vector<unsigned char> buffer ((size_t)1 << 20);

    for (;;)
    {
        const size_t n = std::fread (buffer.data(), 1, buffer.size(), in.get());

        if (n > 0 && EVP_DigestUpdate (context.get(), buffer.data(), n) != 1)
            return {};

        if (n < buffer.size())
            break;
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;

    if (std::ferror (in.get()) != 0 || EVP_DigestFinal_ex (context.get(), digest, &length) != 1 || length != 32)
        return {};

    return juce::String::toHexString (digest, (int)length, 0);
}
} // namespace vexadaw::console
