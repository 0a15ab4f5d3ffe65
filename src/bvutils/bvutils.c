/* The utility library every GU folder carries. The launcher's health check of an installed GU
 * loads it (a GU whose library does not load is moved aside and extracted again); the Java kit
 * asks it for its version through JNI. Plain C with no imports beyond the C runtime, so that it
 * loads wherever the GU runs. */
#include <stdint.h>

#ifndef BVUTILS_VERSION_TEXT
#error "the build gives BVUTILS_VERSION_TEXT, _MAJOR, _MINOR and _PATCH"
#endif
/* The build defines BVUTILS_EXPORT: what makes a function an export of the library. */

/* "MAJOR.MINOR.PATCH", the project's version; valid for as long as the library stays loaded. */
BVUTILS_EXPORT const char* bvutils_version(void) {
    return BVUTILS_VERSION_TEXT;
}

/* brimvale.kit.UtilsLibrary.versionNumber(): MAJOR * 10000 + MINOR * 100 + PATCH. The two JNI
 * arguments (the environment and the class) are not used, so they are taken as plain pointers;
 * on x64 the JNI calling convention is the platform's default one. */
BVUTILS_EXPORT int32_t Java_brimvale_kit_UtilsLibrary_versionNumber(void* env, void* cls) {
    (void)env;
    (void)cls;
    return BVUTILS_VERSION_MAJOR * 10000 + BVUTILS_VERSION_MINOR * 100 + BVUTILS_VERSION_PATCH;
}
