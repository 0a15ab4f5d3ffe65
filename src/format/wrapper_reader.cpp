/*
 * Walks the params block and the wrapper tail through a caller's pull function, which holds the
 * reading position. Fields must therefore be pulled exactly in stored order, and the first failed
 * pull ends the area.
 */
#include "wrapper_reader.h"

#include "text.h"

int ParamsCountOf(const std::string* countField) {
    return countField ? LeadingNumber(countField->c_str()) : -1;
}

ParamsBlockRead ReadParamsBlockFields(const FieldPull& next,
                                      const std::function<void(int)>& onCount,
                                      const std::function<bool(int index, const std::string& name,
                                                               const std::string& value)>& onPair) {
    ParamsBlockRead read;
    read.haveCount = next(kParamsCountField, &read.countText);
    if (!read.haveCount)
        read.countText.clear();
    // Without a count field this is -1, so the loop below does not run and endedEarly stays false.
    read.count = ParamsCountOf(read.haveCount ? &read.countText : nullptr);
    if (onCount)
        onCount(read.count);
    std::string name, value;  // kept across pairs: one allocation for the whole block
    for (int i = 0; i < read.count; ++i) {
        // Counts "3" with the third value missing: pairs ends at 2 and endedEarly is set.
        if (!next(kParamNameField, &name) || !next(kParamValueField, &value)) {
            read.endedEarly = true;
            break;
        }
        // Counted before onPair is asked, so the pair that stops the reading is included.
        ++read.pairs;
        if (onPair && !onPair(i, name, value)) {
            read.stopped = true;
            break;
        }
    }
    return read;
}

int ReadTailFields(const FieldPull& next, std::string fields[kTailFieldCount], int* endedAt) {
    int read = 0;
    for (; read < kTailFieldCount; ++read) {
        if (!next(kTailFields[read], &fields[read])) {
            // A failed pull may have left text in its field, and the caller's array may hold older
            // values.
            for (int f = read; f < kTailFieldCount; ++f)
                fields[f].clear();
            break;
        }
    }
    if (endedAt)
        *endedAt = read;
    return read;
}

int TailRecordCount(const std::string fields[kTailFieldCount]) {
    return (fields[kGuVersion].empty() ? 0 : kGuGroupRecords) +
           (fields[kJreVersion].empty() ? 0 : 1) +
           (fields[kAppVersion].empty() ? 0 : kAppGroupRecords);
}
