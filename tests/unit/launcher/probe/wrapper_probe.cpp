// A launcher in miniature. Packed as a wrapper, it reads the params block and the tail of its own
// file with the launcher's code, as the launcher does (argv[0], arguments after it), then:
// - with BV_PROBE_OUT set, writes what it read to that file, one "key=value" line each;
// - with BV_PROBE_EXTRACT set, extracts the records the tail's versions call for into that folder.
// It exits with 0 when both areas were read and the records extracted, and, as the launcher's run
// ends, with 1 after a failure (logged).
#include <cstdio>
#include <string>

#include "log.h"
#include "platform.h"
#include "ring_buffer.h"
#include "unarchiver.h"
#include "wrapper_tail.h"

int main(int argc, char** argv) {
    WrapperSettings settings;
    if (!ReadParamsBlock(argv[0], false, &settings).ok() ||
        !ReadTailProperties(argv[0], argc - 1, argv + 1, &settings).ok())
        ExitRun(1);

    if (const char* outPath = platform::GetEnv("BV_PROBE_OUT")) {
        if (FILE* out = fopen(outPath, "wb")) {
            for (int f = 0; f < kTailFieldCount; ++f)
                fprintf(out, "%s=%s\n", kTailFields[f].label, settings.tail[f].c_str());
            fprintf(out, "jre_name=%s\n", settings.jreName.c_str());
            fprintf(out, "update_url=%s\n", settings.updateUrl.c_str());
            fprintf(out, "silent=%d\n", settings.silent ? 1 : 0);
            fprintf(out, "repair=%d\n", settings.repair ? 1 : 0);
            fprintf(out, "reinstall=%d\n", settings.reinstall ? 1 : 0);
            fprintf(out, "properties_size=%d\n", PropertyList_size(settings.properties.get()));
            fclose(out);
        }
    }
    if (const char* folder = platform::GetEnv("BV_PROBE_EXTRACT")) {
        int records = kGuGroupRecords + (settings.tailHasJreRecord ? 1 : 0) +
                      (settings.tailHasAppGroup ? kAppGroupRecords : 0);
        ExtractionSetup setup;
        setup.key = &settings.archiveKey;
        for (int i = 0; i < records; ++i)
            if (!Unarchiver_extractNext(settings.tailSource, folder, setup).ok())
                ExitRun(1);
    }
    RingBuffer_close(settings.tailSource);
    platform::ExitProcessNow(0);
}
