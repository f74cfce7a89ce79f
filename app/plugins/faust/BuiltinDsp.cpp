/*
 * Holds the fixed list of sound ids and turns an id into a fresh dsp object. The list is the gate:
 * at the first creation request it is matched against the registry of generated classes, and the
 * ids found in both go into a table of creator functions kept for the rest of the run. Creating is
 * then one hash lookup and one call. An id missing from the table gives null, which
 * FaustDspHost::build takes as the cue to try run-time compilation. The effect test stands apart
 * from both and reads only the spelling of an id.
 */
#include "BuiltinDsp.h"

#include "FaustRegistry.h"

#include <faust/dsp/dsp.h>

#include <unordered_map>

namespace vexadaw
{
// The returned reference stays valid until the program's statics are destroyed, so callers can
// keep it without copying. An id added here becomes creatable only if the registry has a class
// under exactly the same spelling; until then createBuiltinDsp returns null for it.
const std::vector<std::string>& faustIds()
{
    // The order is not strict byte order: "clave" stands before "clav_funk" and "pluck2" before
    // "pluck". A binary search over this list could therefore miss entries; look ids up by a scan
    // or through a hash table.
    static const std::vector<std::string> ids{ "accordion",
                                               "acid303",
                                               "acid303_slide",
                                               "acid_devilfish",
                                               "additive_harm",
                                               "bagpipes",
                                               "bandoneon",
                                               "banjo",
                                               "bass_warm",
                                               "blast_kick",
                                               "brass_stab",
                                               "brush_snare",
                                               "chip_bass",
                                               "chip_noise",
                                               "chiptune_pulse",
                                               "cine_brass",
                                               "clap_909",
                                               "clave",
                                               "clav_funk",
                                               "clean_chime_guitar",
                                               "conga",
                                               "cowbell",
                                               "crash_noise",
                                               "darbuka",
                                               "dhol",
                                               "duduk",
                                               "ep_bright",
                                               "erhu",
                                               "fiddle",
                                               "flute_lead",
                                               "fm2op",
                                               "fm4_keys",
                                               "fmbell",
                                               "formant_vox",
                                               "fuzz_guitar",
                                               "fx_bass_grit",
                                               "fx_bell",
                                               "fx_brickwall",
                                               "fx_chorus",
                                               "fx_comp",
                                               "fx_crush",
                                               "fx_deess",
                                               "fx_delay",
                                               "fx_djfilter",
                                               "fx_dubdelay",
                                               "fx_filter",
                                               "fx_flanger",
                                               "fx_gate",
                                               "fx_hipass",
                                               "fx_match_eq",
                                               "fx_ms_eq",
                                               "fx_multiband",
                                               "fx_polarity",
                                               "fx_pump",
                                               "fx_reverb",
                                               "fx_saturate",
                                               "fx_softclip",
                                               "fx_transient",
                                               "fx_tremolo",
                                               "fx_trim",
                                               "fx_truepeak",
                                               "fx_widen",
                                               "gamelan_gong",
                                               "gamelan_saron",
                                               "guira",
                                               "guitar_grit",
                                               "hammond_organ",
                                               "hardkick",
                                               "harmonica",
                                               "harp",
                                               "harpsichord",
                                               "hat",
                                               "hat_metal",
                                               "highgain_guitar",
                                               "jazz_piano",
                                               "kalimba",
                                               "keys_dark",
                                               "kick_808",
                                               "kick_gabber",
                                               "kick_psy",
                                               "kick_punch",
                                               "kick_punch_tight",
                                               "lead_legato",
                                               "log_drum",
                                               "marimba",
                                               "master_limiter",
                                               "mbira",
                                               "ney",
                                               "organ_soul",
                                               "oud",
                                               "pad_evolve",
                                               "pad_motion",
                                               "pan_flute",
                                               "phase_distortion",
                                               "pluck2",
                                               "pluck",
                                               "pm_string",
                                               "reese",
                                               "rev_crash",
                                               "rhodes",
                                               "ride_cymbal",
                                               "riser",
                                               "sax_reed",
                                               "sax_section",
                                               "saz",
                                               "shaker",
                                               "shakuhachi",
                                               "sine_siren",
                                               "snare",
                                               "steel_pan",
                                               "strings_disco",
                                               "strings_stacc",
                                               "sub_808_slide",
                                               "sub_clean",
                                               "subdrop",
                                               "supersaw",
                                               "supersaw_fat",
                                               "supersaw_jp",
                                               "tanpura_drone",
                                               "test_sine",
                                               "timpani",
                                               "trumpet_lead",
                                               "tuba",
                                               "tumbi",
                                               "upright_bass",
                                               "vibraphone",
                                               "vox_pad",
                                               "wobble",
                                               "wt_morph",
                                               "zurna" };
    return ids;
}

// Judges the name alone and never consults faustIds(), so an unlisted id such as "fx_foo" also
// gives true. A true result therefore does not promise that createBuiltinDsp has a class for the
// id.
bool isBuiltinEffectId (const std::string& id)
{
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test: "fx_bell" gives 0, while "my_fx_bell" and an empty id give npos. The limiter
    // lacks the prefix and has to be named.
    return id.rfind ("fx_", 0) == 0 || id == "master_limiter";
}

namespace
{
using Creator = ::dsp* (*)();

// Only generated classes whose id is a built-in id; a source dropped into
// a section folder under another name stays a run-time-only sound.
const std::unordered_map<std::string, Creator>& builtinCreators()
{
    // Initialisation of a local static runs once even when several threads arrive together; the
    // others wait for it. Afterwards the map is const and only read, so lookups from any thread
    // need no lock.
    static const std::unordered_map<std::string, Creator> creators = []
    {
        // A temporary index of the registry by id, so that each listed id below costs one hash
        // lookup instead of a pass over all generated classes.
        std::unordered_map<std::string, Creator> generated;
        // emplace leaves an existing key alone, so if two classes carried the same id, the first
        // in registry order would be kept.
        for (const auto& c : generatedFaustClasses())
            generated.emplace (c.id, c.create);

        std::unordered_map<std::string, Creator> result;
        // The loop runs over the list rather than the index, so a listed id without a generated
        // class is skipped without an error, and the table can be smaller than the list.
        for (const auto& id : faustIds())
            if (auto it = generated.find (id); it != generated.end())
                result.emplace (id, it->second);
        // The index dies with the lambda; the table stays usable because it holds its own copies
        // of the id strings and plain function pointers.
        return result;
    }();
    return creators;
}
} // namespace

// Each successful call runs the creator again, and the caller owns what comes back.
// FaustDspHost::build reads the channel counts first, and calls init only once it has accepted
// them.
std::unique_ptr<::dsp> createBuiltinDsp (const std::string& id)
{
    const auto& creators = builtinCreators();
    // find, unlike operator[], never inserts, so asking for an unknown id leaves the shared table
    // as it was.
    auto it = creators.find (id);
    if (it == creators.end())
        return {};
    // Wrapped at once, so the raw pointer from the creator has an owner from the start. The full
    // dsp class must be visible here, since unique_ptr has to be able to delete it; the header
    // only forward-declares it.
    return std::unique_ptr<::dsp> (it->second());
}
} // namespace vexadaw
