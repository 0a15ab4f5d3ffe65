/* Machine-dependent part of the JNI header for 64-bit Windows (LLP64): jint is 32 bits, jlong
 * 64 bits, and the JNI calling convention is the platform's one (x64 has a single convention,
 * so __stdcall is accepted and ignored). The JDK's own jni.h includes this file by name. */
#ifndef BV_JNI_MD_WIN64_H
#define BV_JNI_MD_WIN64_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef int jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
