// The object map of the outside media module: four classes, each registered as an in-process
// apartment-threaded server.
#include "outside/media_classes.h"

namespace outside {

namespace {

// Each use defines one constant array whose name is pasted together, so MediaData gives
// kMediaDataScript with the description "MediaData Class". The class id must be a string literal,
// since it is joined to its neighbours at compile time. The CLSID key, common to all four scripts,
// carries kRegNoRemove, while kRegForceRemove is set on the class's own key.
#define OUTSIDE_CLASS_SCRIPT(name, clsid)                                                          \
    const platform::RegScriptKey k##name##Script[] = {                                             \
        {"CLSID", nullptr, platform::kRegNoRemove},                                                \
        {"CLSID\\" clsid, #name " Class", platform::kRegForceRemove},                              \
        {"CLSID\\" clsid "\\InprocServer32", "%MODULE%", platform::kRegPlain, "ThreadingModel",    \
         "Apartment"},                                                                             \
    }

// These ids repeat, as text, the CLSID constants of the interface headers; a change to one must be
// made in both, or the registered key and the object map would disagree.
OUTSIDE_CLASS_SCRIPT(MediaData, "{5AEC67A3-1E57-4D03-9961-C45F0DC15ED8}");
OUTSIDE_CLASS_SCRIPT(MediaInfo, "{C37E1DF6-C884-477C-834B-25E10D0662CC}");
OUTSIDE_CLASS_SCRIPT(AVIEncode, "{316B9560-4B4A-45B0-9B8A-4356C171AE95}");
OUTSIDE_CLASS_SCRIPT(PicShowObj, "{E6032E10-A669-4D74-9D80-0F93DF189681}");

#undef OUTSIDE_CLASS_SCRIPT

const platform::ClassEntry kClasses[] = {
    platform::classEntry<MediaData>(CLSID_MediaData, kMediaDataScript),
    platform::classEntry<MediaInfo>(CLSID_MediaInfo, kMediaInfoScript),
    platform::classEntry<AVIEncode>(CLSID_AVIEncode, kAVIEncodeScript),
    platform::classEntry<PicShowObj>(CLSID_PicShowObj, kPicShowObjScript),
};

} // namespace

platform::ComModule& outsideModule() {
    // Built on the first call, so it is ready even for callers that run during static
    // initialisation.
    static platform::ComModule module;
    return module;
}

std::span<const platform::ClassEntry> outsideClasses() {
    return kClasses;
}

} // namespace outside
