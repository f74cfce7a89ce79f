#include "JitDsp.h"

#include "core/ProjectRoot.h"
#include "core/SafePaths.h"

#include <faust/dsp/dsp.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace vexadaw
{
namespace
{
std::mutex& jitMutex()
{
    static std::mutex m;
    return m;
}

// libfaust is loaded on the first compilation, not at start-up: mapping it
// and the LLVM it links takes most of a program's start-up, and only a .dsp
// compiled at run time needs it. Its C entry points hand out the same
// factory objects as the C++ ones; instances come from the factory's
// virtual createDSPInstance().
struct FaustLibrary
{
    using CreateFactory = dsp_factory* (*)(const char* name, const char* code, int argc, const char* argv[],
                                           char* errorMessage);
    using DeleteFactory = bool (*) (dsp_factory*);

    // libfaust's C interface fills an error buffer of this size.
    static constexpr size_t errorCapacity = 4096;

    CreateFactory createFactory = nullptr;
    DeleteFactory deleteFactory = nullptr;
    std::string loadError;
};

// Caller holds the JIT mutex. Loaded once; the library stays for the life
// of the process.
const FaustLibrary& faustLibrary()
{
    static const FaustLibrary library = []
    {
        FaustLibrary l;
        void* handle = ::dlopen ("libfaust.so.2", RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
        {
            const char* why = ::dlerror();
            l.loadError = "cannot load libfaust.so.2: " + std::string (why != nullptr ? why : "unknown error");
            return l;
        }

        l.createFactory =
            reinterpret_cast<FaustLibrary::CreateFactory> (::dlsym (handle, "createCInterpreterDSPFactoryFromString"));
        l.deleteFactory =
            reinterpret_cast<FaustLibrary::DeleteFactory> (::dlsym (handle, "deleteCInterpreterDSPFactory"));

        if (l.createFactory == nullptr || l.deleteFactory == nullptr)
            l.loadError = "libfaust.so.2 lacks the interpreter's entry points";

        return l;
    }();
    return library;
}

// Owns one compiled factory; shared by the cache and every instance made
// from it, so a replaced factory lives until its last instance is gone.
struct FactoryHandle
{
    explicit FactoryHandle (dsp_factory* f)
        : factory (f)
    {
    }

    ~FactoryHandle()
    {
        // libfaust's factory table is global: serialise with compilation.
        // Only ever destroyed with the JIT mutex released (see createJitDsp).
        std::lock_guard<std::mutex> lock (jitMutex());
        faustLibrary().deleteFactory (factory);
    }

    FactoryHandle (const FactoryHandle&) = delete;
    FactoryHandle& operator= (const FactoryHandle&) = delete;

    dsp_factory* factory;
};

// A dsp that forwards to an interpreter instance and keeps its factory.
class InterpretedDsp final : public ::dsp
{
public:
    InterpretedDsp (std::shared_ptr<FactoryHandle> f, ::dsp* instance)
        : factory (std::move (f))
        , impl (instance)
    {
    }

    ~InterpretedDsp() override
    {
        impl.reset(); // before the factory it came from
    }

    int getNumInputs() override { return impl->getNumInputs(); }
    int getNumOutputs() override { return impl->getNumOutputs(); }
    void buildUserInterface (UI* ui) override { impl->buildUserInterface (ui); }
    int getSampleRate() override { return impl->getSampleRate(); }
    void init (int rate) override { impl->init (rate); }
    void instanceInit (int rate) override { impl->instanceInit (rate); }
    void instanceConstants (int rate) override { impl->instanceConstants (rate); }
    void instanceResetUserInterface() override { impl->instanceResetUserInterface(); }
    void instanceClear() override { impl->instanceClear(); }
    void metadata (Meta* m) override { impl->metadata (m); }
    void compute (int count, FAUSTFLOAT** in, FAUSTFLOAT** out) override { impl->compute (count, in, out); }

    ::dsp* clone() override
    {
        auto* copy = impl->clone();
        return copy != nullptr ? new InterpretedDsp (factory, copy) : nullptr;
    }

private:
    std::shared_ptr<FactoryHandle> factory;
    std::unique_ptr<::dsp> impl;
};

struct CacheEntry
{
    std::shared_ptr<FactoryHandle> factory; // null: the source failed
    std::int64_t mtime = 0;
    std::string error;
};

std::map<std::string, CacheEntry>& jitCache()
{
    // Never destroyed: libfaust is loaded after this program's statics, so
    // its own static state is torn down before them at exit, and a factory
    // deleted then would reach freed memory. The process exit frees it.
    static auto* cache = new std::map<std::string, CacheEntry>();
    return *cache;
}

const std::string& faustLibPath()
{
    // Fixed at the first compilation; later changes are not seen.
    static const std::string path = []
    {
        const char* v = std::getenv ("VEXADAW_FAUST_LIB_PATH");
        return std::string (v != nullptr ? v : "/usr/share/faust");
    }();
    return path;
}

// Nanoseconds, so that an edit within the same second as the previous
// compilation (a quick fix of a broken source) is still seen.
std::int64_t modificationTime (const std::string& path)
{
    struct stat st
    {
    };
    if (::stat (path.c_str(), &st) != 0)
        return 0;
    return (std::int64_t)st.st_mtim.tv_sec * 1000000000 + (std::int64_t)st.st_mtim.tv_nsec;
}

// The largest Faust source read.
constexpr juce::int64 maxDspSourceBytes = (juce::int64)4 << 20;

juce::File fileAt (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

bool readable (const std::string& path)
{
    // Only a regular file holds source text; a FIFO or a device could not
    // even be opened without waiting.
    struct stat st
    {
    };
    return ::stat (path.c_str(), &st) == 0 && S_ISREG (st.st_mode) && ::access (path.c_str(), R_OK) == 0;
}

bool readText (const std::string& path, std::string& text, std::string& problem)
{
    juce::MemoryBlock content;
    if (auto read = readRegularFile (fileAt (path), maxDspSourceBytes, content); read.failed())
    {
        problem = read.getErrorMessage().toStdString();
        return false;
    }
    text.assign (static_cast<const char*> (content.getData()), content.getSize());
    return true;
}

std::string folderOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? std::string (".") : path.substr (0, slash);
}

// Caller holds the JIT mutex.
std::shared_ptr<FactoryHandle> compileLocked (const std::string& name, const std::string& text,
                                              const std::vector<std::string>& importDirs, std::string& error)
{
    std::vector<std::string> args{ "-I", faustLibPath(), "-I", faustBlocksDir() };
    for (const auto& dir : importDirs)
    {
        args.push_back ("-I");
        args.push_back (dir);
    }
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back (a.c_str());

    const auto& library = faustLibrary();
    if (! library.loadError.empty())
    {
        error = library.loadError;
        return {};
    }

    std::vector<char> message (FaustLibrary::errorCapacity, '\0');
    auto* factory = library.createFactory (name.c_str(), text.c_str(), (int)argv.size(), argv.data(), message.data());
    message.back() = '\0';
    error = message.data();
    if (factory == nullptr)
    {
        if (error.empty())
            error = "the Faust compiler gave no factory";
        while (! error.empty() && (error.back() == '\n' || error.back() == '\r'))
            error.pop_back();
        return {};
    }
    return std::make_shared<FactoryHandle> (factory);
}

std::unique_ptr<::dsp> instantiateLocked (const std::shared_ptr<FactoryHandle>& f)
{
    auto* instance = f->factory->createDSPInstance();
    if (instance == nullptr)
        return {};
    return std::make_unique<InterpretedDsp> (f, instance);
}
} // namespace

std::string faustBlocksDir()
{
    static const std::string dir = []
    {
        const auto candidate = projectRoot().getChildFile ("app/faust_generated");
        if (candidate.getChildFile ("vexa_voice.lib").existsAsFile())
            return candidate.getFullPathName().toStdString();
        return std::string (VEXADAW_FAUST_BLOCKS_DIR);
    }();
    return dir;
}

std::string findDspFile (const std::string& id)
{
    // The id comes from a song file: it names a file in the instruments
    // folders and must not lead out of them.
    if (id.find_first_of (std::string ("/\\\0", 3)) != std::string::npos)
        return {};

    const std::string name = id + ".dsp";
    if (const char* root = std::getenv ("VEXADAW_ROOT"))
    {
        const std::string p = std::string (root) + "/instruments/" + name;
        if (readable (p))
            return p;
    }
    {
        const std::string p = "instruments/" + name;
        if (readable (p))
            return p;
    }
    if (const char* appDir = std::getenv ("APPDIR"))
    {
        const std::string p = std::string (appDir) + "/usr/share/vexadaw-payload/instruments/" + name;
        if (readable (p))
            return p;
    }
    return {};
}

std::unique_ptr<::dsp> createJitDsp (const std::string& id, std::string& error)
{
    const std::string path = findDspFile (id);
    if (path.empty())
    {
        error = "no instruments/" + id + ".dsp found for JIT";
        return {};
    }
    const std::int64_t mtime = modificationTime (path);

    // Declared before the lock so that a replaced factory is released after
    // the lock (its handle takes the same mutex).
    std::shared_ptr<FactoryHandle> retired;
    std::lock_guard<std::mutex> lock (jitMutex());

    auto& cache = jitCache();
    auto it = cache.find (id);
    if (it != cache.end() && it->second.mtime != mtime)
    {
        retired = std::move (it->second.factory);
        cache.erase (it);
        it = cache.end();
    }

    if (it == cache.end())
    {
        // A failure is remembered with the source's time stamp: a broken file
        // is not compiled again (nor reported again) on every rebuild until
        // the user saves it anew.
        std::string text;
        std::string message;
        std::shared_ptr<FactoryHandle> factory;
        if (readText (path, text, message))
            factory = compileLocked (id, text, { folderOf (path) }, message);

        if (factory == nullptr)
            std::fprintf (stderr, "[fxdbg] JIT %s FAILED: %s\n", id.c_str(), message.c_str());

        it = cache.emplace (id, CacheEntry{ factory, mtime, message }).first;
    }

    if (it->second.factory == nullptr)
    {
        error = it->second.error;
        return {};
    }

    if (std::getenv ("VEXADAW_FX_DEBUG") != nullptr)
        std::fprintf (stderr, "[fxdbg] JIT %s (interpreter, %s)\n", id.c_str(), path.c_str());

    auto instance = instantiateLocked (it->second.factory);
    if (instance == nullptr)
        error = "the interpreter gave no instance for " + id;
    return instance;
}

std::unique_ptr<::dsp> compileFaustSource (const std::string& name, const std::string& text,
                                           const std::vector<std::string>& importDirs, std::string& error)
{
    std::shared_ptr<FactoryHandle> factory;
    std::unique_ptr<::dsp> instance;
    {
        std::lock_guard<std::mutex> lock (jitMutex());
        factory = compileLocked (name, text, importDirs, error);
        if (factory == nullptr)
            return {};
        instance = instantiateLocked (factory);
    }
    if (instance == nullptr)
        error = "the interpreter gave no instance for " + name;
    return instance; // `factory` is released here, outside the lock
}
} // namespace vexadaw
