// What reading the params block and the wrapper tail leaves for the rest of the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "property_list.h"
#include "ring_buffer.h"
#include "signature.h"
#include "wrapper_layout.h"

// Where an installation goes, from the tail's "Install Type": "perm_all" and "perm_user"; any
// other text is a temporary install for the current user.
enum class InstallType { kTemporary, kPermanentUser, kPermanentAllUsers };

struct WrapperSettings {
    // The fourteen static fields in tail order (index with TailField). A version field whose
    // text was refused as unsafe holds the empty text.
    std::string tail[kTailFieldCount];
    // Whether the tail carries the JRE record and the App group: decided by the raw "JRE Version"
    // and "App Version" fields, so the records can still be stepped over when a refused version
    // left its field empty.
    bool tailHasJreRecord = false;
    bool tailHasAppGroup = false;
    // The tail fields the run acts on, read into their types once with the tail.
    InstallType installType = InstallType::kTemporary;
    bool skipSystemJre = false;      // "Skip System JRE" is not empty
    bool canOverrideSplash = false;  // "Can Override Splash" is "1"

    bool haveDynamicUpdateUrl = false;  // an `update_url` pair was seen
    std::string dynamicUpdateUrl;
    // The update URL in effect: the static field, or the dynamic one when the static field is
    // "D" (empty when no `update_url` pair was seen). SettleInstallLocation appends a "/" to it
    // and to the text it came from.
    std::string updateUrl;
    bool updateUrlIsDynamic = false;

    std::string jreName;  // empty until `jre_name` is seen; at most kMaxNameLength characters

    bool silent = false;
    bool repair = false;
    bool reinstall = false;
    bool testMode = false;
    // The force-spawn choice and the splash margin from the params block; the flow hands them
    // to the launch and splash code.
    bool forceSpawn = false;
    int splashBuffer = 0;

    bool haveDynamicSplash = false;  // `splash_image` decoded (possibly to 0 bytes)
    std::vector<uint8_t> dynamicSplash;

    std::unique_ptr<PropertyList> properties;
    // The tail's archive key: every archive of the run is verified with it.
    ArchiveKey archiveKey;
    // Positioned at the tail's first archive record; closed by the flow before the launch.
    RingBuffer* tailSource = nullptr;

    // Settled by SettleInstallLocation.
    std::string sharedDir;
    std::string masterFolder;
};
