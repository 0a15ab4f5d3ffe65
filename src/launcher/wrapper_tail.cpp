#include "wrapper_tail.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app_id.h"
#include "base64.h"
#include "chunked_field_reader.h"
#include "fs.h"
#include "locations.h"
#include "log.h"
#include "platform.h"
#include "scoped.h"
#include "signature.h"
#include "stages.h"
#include "text.h"
#include "wrapper_markers.h"
#include "wrapper_reader.h"

namespace {

const char kPlusLine[] = "++++++++++++++++++++++++++++++++++++++++++++++++\n";

bool Equal(const char* a, const char* b) {
    return strcmp(a, b) == 0;
}

// The JRE name becomes part of folder names and download URLs: what would leave the master
// folder, change the URL or break the folder name's fields, or be too long for a folder name, ends
// the run.
Result TakeJreName(const char* value, WrapperSettings* settings) {
    size_t length = Utf16Length(value);
    if (length > kMaxNameLength) {
        LogError("[DynProps] JRE name of %u characters is too long (at most %u)\n",
                 static_cast<unsigned>(length), static_cast<unsigned>(kMaxNameLength));
        return Result::Failed();
    }
    if (!IsSafeJreName(value)) {
        // It names folders that PickFolder splits at "-" and a download URL: nothing else fits.
        LogError(
            "[DynProps] Refusing JRE name '%s': a JRE name holds only letters, digits, ., _ and "
            "+\n",
            PrintableText(value).c_str());
        return Result::Failed();
    }
    // The App Name comes with the tail, read after the params: the tail checks the pair.
    const NameClash clash = FindNameClash("", value);
    if (clash != NameClash::kNone) {
        LogError("[DynProps] Refusing JRE name '%s': %s\n", value, NameClashReason(clash));
        return Result::Failed();
    }
    settings->jreName = value;
    LogMessage("[DynProps] JRE name from dynamic launch properties is %s\n", value);
    return Result::Ok();
}

void TakeSplashImage(const char* value, WrapperSettings* settings) {
    if (strlen(value) < 100)
        LogMessage("[DynProps] Splash Image is %s\n", value);
    else
        LogMessage("[DynProps] Splash Image is %.99s...\n", value);
    LogMessage("[DynProps] Base64 decoding image...\n");
    DecodedBytes decoded;
    const size_t length = strlen(value);
    switch (DecodeBase64(value, length, Base64Rules{}, &decoded)) {
        case Base64Result::kOk:
            settings->haveDynamicSplash = true;
            break;
        case Base64Result::kNoMemory:
            settings->haveDynamicSplash = false;
            LogMessage("[Extractor] Base64 deconding failed as malloc failed to init %d\n",
                       static_cast<int>(length / 4 * 3));
            break;
        default:  // the lenient rules refuse only a length that is not a multiple of 4
            settings->haveDynamicSplash = false;
            LogMessage("[Extractor] Base64 deconding failed as input_length is not aligned\n");
            break;
    }
    settings->dynamicSplash.assign(decoded.bytes.get(), decoded.bytes.get() + decoded.size);
    LogMessage("[DynProps] Decode complete [image size is %d]\n", decoded.size);
}

// The table of dynamic properties the launcher acts on, tested in this order. Names and the value
// "true" compare exactly.
Result ApplyDynamicProperty(const char* name, const char* value, WrapperSettings* settings) {
    if (Equal(name, "update_url")) {
        settings->haveDynamicUpdateUrl = true;
        settings->dynamicUpdateUrl = value;
        LogMessage("[DynProps] Dynamic Update URL: %s\n", UrlForLog(value).c_str());
    } else if (Equal(name, "match_versions")) {
        // Only handed on to the Java side.
    } else if (Equal(name, "wrapper_autotest")) {
        settings->testMode = true;
    } else if (Equal(name, "show_no_ui")) {
        if (Equal(value, "true"))
            settings->silent = true;
    } else if (Equal(name, "repair")) {
        if (Equal(value, "true"))
            settings->repair = true;
    } else if (Equal(name, "reinstall")) {
        if (Equal(value, "true"))
            settings->reinstall = true;
    } else if (Equal(name, "force_spawn")) {
        settings->forceSpawn = Equal(value, "true");
    } else if (Equal(name, "splash_buffer")) {
        if (value[0])
            settings->splashBuffer = LeadingNumber(value);
    } else if (Equal(name, "splash_image")) {
        TakeSplashImage(value, settings);
    } else if (Equal(name, "jre_name")) {
        return TakeJreName(value, settings);
    } else if (Equal(name, "windows_app_id")) {
        LogMessage("[DynProps] Windows APP ID is %s\n", value);
        LogMessage("[Extractor] Asked to set the Windows APP ID to '%s'\n", value);
        // The call goes into a system library: its lines are written as they come.
        const bool gathering = LogBatchEnd();
        SetProcessAppId(value);
        if (gathering)
            LogBatchBegin();
    }
    return Result::Ok();
}

// The fields of one area, read through its ring buffer. Counting the bytes left in the file
// tells the end of the area without waiting for the reader thread to reach the end of the file.
struct AreaReader {
    RingBuffer* source = nullptr;
    int64_t remaining = 0;  // bytes of the file not yet taken as fields

    Field next(const FieldSpec& field) {
        if (remaining <= 0)
            return Field();
        Field text = RingBuffer_readUntil(source, field.maxSize, field.label);
        if (text)
            remaining -= static_cast<int64_t>(strlen(text.get())) + 1;
        return text;
    }
};

// Starts the reader thread on the rest of `file` (positioned after a marker).
AreaReader OpenArea(platform::FileOwner file) {
    AreaReader area;
    area.remaining = INT64_MAX;  // unknown size: rely on the fields alone
    int64_t position = platform::Tell64(file.get());
    if (position >= 0 && platform::Seek64(file.get(), 0, SEEK_END) == 0) {
        int64_t end = platform::Tell64(file.get());
        if (end >= position)
            area.remaining = end - position;
        platform::Seek64(file.get(), position, SEEK_SET);
    }
    area.source = Streamer_openFileReader(std::move(file));
    return area;
}

// A source that is at its end already: what the flow reads from a tail without records. One for
// the process: closing it again or reading from it changes nothing.
RingBuffer* EmptySource() {
    static RingBuffer* empty = [] {
        RingBuffer* buffer = RingBuffer_create(0, 1).release();  // lives for the run
        RingBuffer_close(buffer);
        return buffer;
    }();
    return empty;
}

// Versions become part of folder names and URLs; an unsafe one is refused and left empty.
void CheckVersionField(WrapperSettings* settings, TailField field) {
    std::string& text = settings->tail[field];
    if (IsSafeNameText(text.c_str()))
        return;
    LogMessage(
        "[Extractor] Refusing %s '%s': a version must not hold \\, /, : or a .. component; "
        "treating it as empty\n",
        kTailFields[field].label, text.c_str());
    text.clear();
}

}  // namespace

InstallType InstallTypeOf(const std::string& text) {
    if (text == "perm_all")
        return InstallType::kPermanentAllUsers;
    if (text == "perm_user")
        return InstallType::kPermanentUser;
    return InstallType::kTemporary;
}

bool ArgumentPresent(const char* text, int argumentCount, char** arguments) {
    if (!text || !text[0])
        return false;
    for (int i = 0; i < argumentCount; ++i) {
        const char* a = arguments[i];
        const char* b = text;
        while (*a && *b &&
               tolower(static_cast<unsigned char>(*a)) == tolower(static_cast<unsigned char>(*b))) {
            ++a;
            ++b;
        }
        if (*a == '\0' && *b == '\0')
            return true;
    }
    return false;
}

Result ReadParamsBlock(const char* programPath, bool prepareOnly, WrapperSettings* settings) {
    platform::FileOwner file(platform::OpenFile(programPath, "rb"));
    if (!file) {
        LogMessage(
            "[Extractor] *********************** Failed to extract wrapper params - couldn't "
            "open file %s\n",
            programPath);
        return Result::Failed();
    }
    uint8_t marker[kParamsMarkerSize];
    AssembleParamsMarker(marker);
    if (FindMarker(file.get(), marker, kParamsMarkerSize, "Params") == -1)
        return Result::Failed();  // the search has logged
    AreaReader area = OpenArea(std::move(file));
    LogMessage("[Extractor] Found Params marker. Extracting now...\n");
    return ReadParamsFromSource(area.source, area.remaining, prepareOnly, settings);
}

Result ReadParamsFromSource(RingBuffer* source, int64_t size, bool prepareOnly,
                            WrapperSettings* settings) {
    ChunkedFieldReader area(source, size);
    settings->properties = PropertyList_create();
    const FieldPull next = [&area](const FieldSpec& wanted, std::string* text) {
        const char* field = area.next(wanted.maxSize, wanted.label);
        if (field)
            text->assign(field);
        return field != nullptr;
    };
    const auto onCount = [](int count) {
        LogMessage("\n");
        LogMessage("%s", kPlusLine);
        LogMessage("+++ Processing %d dynamic properties\n", count);
        LogMessage("%s", kPlusLine);
        // A line per pair: a block of many pairs would otherwise cost a write per line.
        LogBatchBegin();
    };
    Result applied = Result::Ok();
    const auto onPair = [&](int index, const std::string& name, const std::string& value) {
        // A password in the update URL stays out of the log.
        const std::string shown = name == "update_url" ? UrlForLog(value.c_str()) : value;
        if (shown.size() <= 100)
            LogMessage("[DynProps] Dynamic Param %d: %s=[%s]\n", index, name.c_str(),
                       shown.c_str());
        else
            LogMessage("[DynProps] Dynamic Param %d: %s=[%.99s...]\n", index, name.c_str(),
                       shown.c_str());
        PropertyList_addDynamic(settings->properties.get(), name.c_str(), value.c_str());
        applied = ApplyDynamicProperty(name.c_str(), value.c_str(), settings);
        return applied.ok();
    };
    ReadParamsBlockFields(next, onCount, onPair);
    LogBatchEnd();
    RingBuffer_close(source);
    if (!applied.ok())
        return applied;
    LogSectionEnd("Processing dynamic properties");
    if (prepareOnly)
        LogMessage(
            "[Extractor] This is an elevated run purely to prepare an installation. Will not "
            "show UI or launch an app\n");
    LogMessage("\n");
    return Result::Ok();
}

Result ReadTailProperties(const char* programPath, int argumentCount, char** arguments,
                          WrapperSettings* settings) {
    LogSectionStart("Extracting wrapper tail");
    platform::FileOwner file(platform::OpenFile(programPath, "rb"));
    if (!file) {
        LogMessage(
            "[Extractor] ************************* Failed to extract wrapper tail - couldn't "
            "open file %s\n",
            programPath);
        return Result::Failed();
    }
    std::unique_ptr<uint8_t[]> marker = AssembleTailMarker();
    if (FindMarker(file.get(), marker.get(), kTailMarkerSize, "Tail") == -1)
        return Result::Failed();  // the search has logged
    LogMessage("[Extractor] Found tail marker\n");
    AreaReader area = OpenArea(std::move(file));
    return ReadTailFromSource(area.source, area.remaining, argumentCount, arguments, settings);
}

Result ReadTailFromSource(RingBuffer* source, int64_t size, int argumentCount, char** arguments,
                          WrapperSettings* settings) {
    AreaReader area;
    area.source = source;
    area.remaining = size;
    settings->tailSource = area.source;

    const FieldPull next = [&area](const FieldSpec& wanted, std::string* text) {
        Field field = area.next(wanted);
        if (field)
            text->assign(field.get());
        return static_cast<bool>(field);
    };
    int endedAt = kTailFieldCount;
    const int fieldsRead = ReadTailFields(next, settings->tail, &endedAt);
    const bool complete = fieldsRead == kTailFieldCount;
    if (!complete)
        // Whatever follows is not where a record would start: end the tail here, and leave an
        // empty source so that no record is read from the wrong place.
        LogMessage("[Extractor] Wrapper tail field %s is missing or too long, the tail ends here\n",
                   kTailFields[endedAt].label);
    if (!complete || area.remaining <= 0) {
        RingBuffer_close(area.source);
        settings->tailSource = EmptySource();
    }
    settings->tailHasJreRecord = complete && !settings->tail[kJreVersion].empty();
    settings->tailHasAppGroup = complete && !settings->tail[kAppVersion].empty();
    // The App Name becomes the master folder's name: the params block can be edited without
    // breaking a signature, and the tail is only as trustworthy as the file it came in.
    if (!IsSafeAppName(settings->tail[kAppName].c_str())) {
        LogError(
            "[Extractor] Refusing App Name '%s': it cannot be a folder name (no \\ / : * ? \" < > "
            "|, control characters, device names, or leading or trailing spaces or dots) that "
            "Java can load classes from (no character outside Unicode's basic plane)\n",
            PrintableText(settings->tail[kAppName].c_str()).c_str());
        return Result::Failed();
    }
    const size_t appNameLength = Utf16Length(settings->tail[kAppName].c_str());
    if (appNameLength > kMaxNameLength) {
        LogError(
            "[Extractor] Refusing App Name '%s': it is %u characters long (UTF-16 code units), "
            "at most %u fit in a folder name\n",
            PrintableText(settings->tail[kAppName].c_str()).c_str(),
            static_cast<unsigned>(appNameLength), static_cast<unsigned>(kMaxNameLength));
        return Result::Failed();
    }
    const NameClash clash =
        FindNameClash(settings->tail[kAppName].c_str(), settings->jreName.c_str());
    if (clash != NameClash::kNone) {
        LogError("[Extractor] Refusing App Name '%s': %s\n",
                 PrintableText(settings->tail[kAppName].c_str()).c_str(), NameClashReason(clash));
        return Result::Failed();
    }
    CheckVersionField(settings, kAppVersion);
    CheckVersionField(settings, kJreVersion);
    CheckVersionField(settings, kGuVersion);

    const std::string* tail = settings->tail;
    settings->installType = InstallTypeOf(tail[kInstallType]);
    settings->skipSystemJre = !tail[kSkipSystemJre].empty();
    settings->canOverrideSplash = tail[kCanOverrideSplash] == "1";
    if (!tail[kRequiredJavaVersion].empty())
        LogMessage("[Extractor] Required Java version %s\n", tail[kRequiredJavaVersion].c_str());
    if (settings->skipSystemJre)
        LogMessage("[Extractor] Skipping System JRE\n");

    if (tail[kUpdateUrl] == "D") {
        // Without an update_url pair no URL is defined: the empty text is in effect.
        settings->updateUrlIsDynamic = true;
        settings->updateUrl = settings->dynamicUpdateUrl;
        LogMessage("[Extractor] Will use Dynamic Update URL: %s\n",
                   UrlForLog(settings->updateUrl).c_str());
    } else {
        settings->updateUrlIsDynamic = false;
        settings->updateUrl = tail[kUpdateUrl];
        LogMessage("[Extractor] Will use Static Update URL: %s\n",
                   UrlForLog(settings->updateUrl).c_str());
    }

    if (!settings->silent)
        settings->silent =
            ArgumentPresent(tail[kSilentParameter].c_str(), argumentCount, arguments);
    if (!settings->repair)
        settings->repair =
            ArgumentPresent(tail[kRepairParameter].c_str(), argumentCount, arguments);
    if (!settings->reinstall)
        settings->reinstall =
            ArgumentPresent(tail[kReinstallParameter].c_str(), argumentCount, arguments);
    LogMessage("[Extractor] Silent install is %d\n", settings->silent ? 1 : 0);
    LogMessage("[Extractor] Repair install is %d\n", settings->repair ? 1 : 0);
    LogMessage("[Extractor] Reinstall is %d\n", settings->reinstall ? 1 : 0);
    LogSectionEnd("Extracting tail");

    LogMessage("[Extractor] Setting up static properties\n");
    struct StaticProperty {
        const char* name;
        TailField field;
    };
    static const StaticProperty kStatic[] = {
        {"update_url", kUpdateUrl},
        {"install_type", kInstallType},
        {"min_splash_ms", kMinSplashMs},
        {"bvsig_public_key", kSignaturePublicKey},
        {"can_override_splash", kCanOverrideSplash},
        {"app_name", kAppName},
        {"wrapper_app_version", kAppVersion},
        {"wrapper_gu_version", kGuVersion},
        {"silent_parameter", kSilentParameter},
        {"java_version", kRequiredJavaVersion},
        {"skip_system_jre", kSkipSystemJre},
    };
    PropertyList* list = settings->properties.get();
    if (!list) {
        settings->properties = PropertyList_create();
        list = settings->properties.get();
    }
    for (const StaticProperty& p : kStatic)
        PropertyList_addStatic(list, p.name, tail[p.field].c_str());
    if (settings->silent)
        PropertyList_addStatic(list, "show_no_ui", "true");

    // A tail that ended before the key field has no key text at all.
    const char* key =
        fieldsRead > kSignaturePublicKey ? tail[kSignaturePublicKey].c_str() : nullptr;
    BV_RETURN_IF_FAILED(LoadSignatureKey(key, &settings->archiveKey));
    if (key && key[0])
        LogMessage("[Extractor] Public Key: %08X\n", settings->archiveKey.id);
    return Result::Ok();
}
