/*
 * Runs a Java program inside this process: it loads the runtime's JVM library, creates a VM
 * through that library's JNI_CreateJavaVM, and calls the static main of the given class with the
 * arguments as Java strings. LoadJvmLibrary supplies the library and puts the process's
 * directories back before the VM is created. JNILaunch then does the rest on the calling thread,
 * in a fixed order: environment, library, option table, VM, class, method, arguments, call.
 * Failures before main is called give kJniNotStarted, while an exception out of main gives
 * kJniMainThrew.
 */
#include "jni_launch.h"

#include <jni.h>

#include <cstring>

#include "fs.h"
#include "java_text.h"
#include "log.h"
#include "runtime_layout.h"
#include "spawner.h"

namespace {

using CreateJavaVMFn = jint(JNICALL*)(JavaVM**, void**, void*);

// A failed JNI call may leave an exception pending; the next JNI call would then be undefined.
void ClearPendingException(JNIEnv* env) {
    if (env->ExceptionCheck())
        env->ExceptionClear();
}

// FindClass wants slashes between packages, so com.example.Main becomes com/example/Main. A name
// without dots passes through unchanged.
std::string SlashedClassName(const char* mainClass) {
    std::string name = mainClass;
    for (char& c : name)
        if (c == '.')
            c = '/';
    return name;
}

// Gives null when the VM cannot make the string; an exception may then be pending, which the
// caller has to clear before its next JNI call.
jstring NewJavaString(JNIEnv* env, const char* text) {
    // The 8-bit text is the system's encoding, not UTF-8: convert it so that a file name with
    // accents reaches Java unchanged.
    std::vector<uint16_t> units = NativeToUtf16(text);
    static_assert(sizeof(jchar) == sizeof(uint16_t), "jchar is a UTF-16 code unit");
    return env->NewString(reinterpret_cast<const jchar*>(units.data()),
                          static_cast<jsize>(units.size()));
}

}  // namespace

// Gives null when neither library loads. The current directory and the library directory are
// changed for the whole process while this runs, so another thread that resolves relative paths
// meanwhile would be affected.
platform::Library* LoadJvmLibrary(const std::string& runtimeFolder) {
    std::string bin;
    JoinPath(bin, runtimeFolder, runtime_layout::kLibraryFolder);
    LogMessage("[JNILaunch] Bin folder is %s\n", bin.c_str());

    // Whole, however deep: a folder that is not restored would stay the process's for the run.
    const std::string saved = platform::CurrentDirectory();
    // The FileExists checks below use names relative to bin, so they depend on this change of
    // directory.
    platform::SetCurrentDirectoryPath(bin.c_str());
    platform::SetLibraryDirectory(bin.c_str());

    // Only informs the log: the loads below use full paths.
    if (FileExists(runtime_layout::kServerLibrary))
        LogMessage("[Utils] Located DLL (%s)\n", runtime_layout::kServerLibrary);
    else if (FileExists(runtime_layout::kClientLibrary))
        LogMessage("[Utils] Located DLL (%s)\n", runtime_layout::kClientLibrary);

    // The server VM comes first and the client VM is tried when that load fails. path is rewritten
    // for the second attempt, so the success message names the library that was really loaded.
    std::string path;
    JoinPath(path, bin, runtime_layout::kServerLibrary);
    platform::Library* library = platform::LibraryLoad(path.c_str());
    if (!library) {
        LogLastError("Utils", "LoadLibrary");
        JoinPath(path, bin, runtime_layout::kClientLibrary);
        library = platform::LibraryLoad(path.c_str());
        if (!library) {
            LogLastError("Utils", "LoadLibrary");
            LogMessage("[Extractor] [SEVERE] Unable to load existing JVM dll.\n");
        }
    }
    if (library)
        LogMessage("[Extractor] Successfully loaded DLL (%s). JVM looks good.\n", path.c_str());

    // Success and failure both come through here, because the loads above do not return early. An
    // empty saved path is skipped, which leaves the process in bin.
    platform::SetLibraryDirectory(nullptr);
    if (!saved.empty())
        platform::SetCurrentDirectoryPath(saved.c_str());
    return library;
}

// Blocks until main has returned and the VM has been destroyed, which can be long after main
// itself ends if the program has other threads.
int JNILaunch(const char* mainClass, const std::string& runtimeFolder,
              const std::vector<std::string>& jvmOptions, const std::vector<std::string>& classPath,
              const std::vector<std::string>& appArguments) {
    // Neither the VM nor a child started after a failed attempt may pick these up.
    platform::UnsetEnv("_JAVA_OPTIONS");
    platform::UnsetEnv("JAVA_TOOL_OPTIONS");

    platform::Library* library = LoadJvmLibrary(runtimeFolder);
    if (!library) {
        LogMessage("[JNILaunch] [ERROR] Unable to load JRE library!\n");
        return kJniNotStarted;
    }
    // The result is tested after the arguments are logged, so the log shows them even when the
    // entry point is missing.
    auto createJavaVM =
        reinterpret_cast<CreateJavaVMFn>(platform::LibrarySymbol(library, "JNI_CreateJavaVM"));

    LogMessage("[JNILaunch] ------- JNI Launch call -------\n");
    for (size_t i = 0; i < jvmOptions.size(); ++i)
        LogMessage("[JNILaunch] JVM Argument %d = %s\n", static_cast<int>(i),
                   jvmOptions[i].c_str());
    for (size_t i = 0; i < classPath.size(); ++i)
        LogMessage("[JNILaunch] CP Argument %d = %s\n", static_cast<int>(i), classPath[i].c_str());
    for (size_t i = 0; i < appArguments.size(); ++i)
        LogMessage("[JNILaunch] App Argument %d = %s\n", static_cast<int>(i),
                   appArguments[i].c_str());
    if (!createJavaVM) {
        LogMessage("[JNILaunch] [ERROR] The JRE library has no JNI_CreateJavaVM entry point\n");
        return kJniNotStarted;
    }

    // Private copies of the option texts: the table points into them until the VM exists.
    std::vector<std::string> texts;
    // The class path goes in first, so a full table can refuse JVM options but not this entry.
    // With a class path, kJniOptionTableSize - 1 places remain for the options.
    if (!classPath.empty())
        texts.push_back("-Djava.class.path=" + JoinClassPath(classPath));
    for (const std::string& option : jvmOptions) {
        if (texts.size() == static_cast<size_t>(kJniOptionTableSize)) {
            LogMessage("[JNILaunch] The JVM option table is full (%d entries), refusing %s\n",
                       kJniOptionTableSize, option.c_str());
            continue;
        }
        texts.push_back(option);
    }
    // Filled in after texts has its final size: a later push_back could move the strings and leave
    // optionString pointing at freed memory.
    std::vector<JavaVMOption> table(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        table[i].optionString = const_cast<char*>(texts[i].c_str());
        table[i].extraInfo = nullptr;
        LogMessage("[JNILaunch] JNI Option %d=%s\n", static_cast<int>(i), texts[i].c_str());
    }
    JavaVMInitArgs init;
    memset(&init, 0, sizeof init);
    init.version = JNI_VERSION_1_4;
    init.nOptions = static_cast<jint>(table.size());
    init.options = table.empty() ? nullptr : table.data();
    // Lets the VM start when this runtime does not know one of the -X options, instead of failing
    // the creation.
    init.ignoreUnrecognized = JNI_TRUE;

    LogMessage("[JNILaunch] Creating VM...\n");
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    // On success the calling thread is attached to the VM as its main thread, and env is valid on
    // this thread only.
    if (createJavaVM(&vm, reinterpret_cast<void**>(&env), &init) != 0 || !vm || !env) {
        LogMessage("[JNILauncher] Create Java VM Failed!\n");
        return kJniNotStarted;
    }
    LogMessage("[JNILaunch] Created VM.\n");

    std::string slashed = SlashedClassName(mainClass);
    LogMessage("[JNILauncher] Searching for clazz %s\n", slashed.c_str());
    jclass mainClassRef = env->FindClass(slashed.c_str());
    if (!mainClassRef) {
        LogMessage("[JNILauncher] Searching for clazz failed!\n");
        ClearPendingException(env);
        return kJniNotStarted;
    }
    LogMessage("[JNILauncher] Searching for main method %s\n", slashed.c_str());
    // The signature stands for a String array parameter and a void result. The lookup also
    // initializes the class, so an exception from its static initializer shows up here as a
    // missing method.
    jmethodID mainMethod = env->GetStaticMethodID(mainClassRef, "main", "([Ljava/lang/String;)V");
    if (!mainMethod) {
        LogMessage("[JNILauncher] Searching for main method failed!\n");
        ClearPendingException(env);
        return kJniNotStarted;
    }

    jclass stringClass = env->FindClass("java/lang/String");
    jobjectArray arguments =
        stringClass
            ? env->NewObjectArray(static_cast<jsize>(appArguments.size()), stringClass, nullptr)
            : nullptr;
    // Covers both failures: without stringClass no array is attempted, so no further JNI call is
    // made while the FindClass exception is pending.
    if (!arguments) {
        LogMessage("[JNILauncher] Creating the argument array failed!\n");
        ClearPendingException(env);
        return kJniNotStarted;
    }
    for (size_t i = 0; i < appArguments.size(); ++i) {
        LogMessage("[JNILauncher] Set argument %d to %s\n", static_cast<int>(i),
                   appArguments[i].c_str());
        jstring text = NewJavaString(env, appArguments[i].c_str());
        if (!text) {
            LogMessage("[JNILauncher] Creating argument %d failed!\n", static_cast<int>(i));
            ClearPendingException(env);
            return kJniNotStarted;
        }
        env->SetObjectArrayElement(arguments, static_cast<jsize>(i), text);
    }

    LogMessage("[JNILauncher] About to execute static void method.\n");
    CloseLogFile();  // the application may use or remove the log file
    // The call returns no status; an exception that main lets out stays pending and is looked for
    // below.
    env->CallStaticVoidMethod(mainClassRef, mainMethod, arguments);

    LogMessage("[JNILauncher] Run complete.\n");
    // As with the java program: an exception out of main is described, the VM is destroyed (it
    // waits for the program's other threads) and the start counts as failed.
    const bool threw = env->ExceptionOccurred() != nullptr;
    // ExceptionDescribe prints the stack trace and clears the exception, so the outcome has to be
    // kept in threw beforehand for the return value.
    if (threw)
        env->ExceptionDescribe();
    LogMessage("[JNILauncher] Destroying runtime.\n");
    vm->DestroyJavaVM();
    LogMessage("[JNILauncher] Done!\n");
    return threw ? kJniMainThrew : kJniRan;
}
