/* A utility library that reports version 1.2.3 through the export the kit's UtilsLibrary reads. */
#include <jni.h>

JNIEXPORT jint JNICALL Java_brimvale_kit_UtilsLibrary_versionNumber(JNIEnv* env, jclass type) {
    (void)env;
    (void)type;
    return 10203;
}
